#pragma once

#include "Base/Core/Error.h"

#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlix {

// Stands in for the platform's web-authentication sheet: the sign-in page opens in the user's
// own browser, and the flow ends when the browser is sent to a URL of the callback scheme. The
// desktop's scheme handler (see AuthenticationCallbackChannel) hands that URL to this process,
// which completes the session waiting for that scheme. One session waits at a time; a callback
// while none waits is ignored. The browser keeps its own cookies: there is no ephemeral mode.
class WebAuthenticationSession : public std::enable_shared_from_this<WebAuthenticationSession> {
public:
    // The platform's error domain, as far as it is used: 1 is a sign-in the user cancelled.
    class Error : public vorlix::Error {
    public:
        enum class Case { canceledLogin = 1, presentationContextInvalid = 3 };
        explicit Error(Case errorCase) : m_case(errorCase) { }
        Case errorCase() const { return m_case; }
        std::string description() const override;

    private:
        Case m_case;
    };

    // Called once, with the callback URL or with the failure.
    using CompletionHandler = std::function<void(std::optional<QUrl> callbackURL, std::exception_ptr error)>;
    // Opens an http(s) address for the user; false when nothing could be started.
    using BrowserLauncher = std::function<bool(const QUrl&)>;

    static std::shared_ptr<WebAuthenticationSession> make(QUrl url, std::string callbackScheme, CompletionHandler completion);
    ~WebAuthenticationSession();

    void setPrefersEphemeralWebBrowserSession(bool prefers) { m_prefersEphemeral = prefers; }
    // Opens the page and waits for the callback. False (and no completion) when the address is
    // not http(s), another session is waiting, the callback channel cannot listen or the
    // browser cannot be started.
    bool start();
    // Ends a waiting session as cancelled by the user.
    void cancel();

    // The desktop's default browser unless a test replaces it; returns the one it replaced.
    static BrowserLauncher setBrowserLauncher(BrowserLauncher launcher);

    // Called by the callback channel with each URL the scheme handler delivered (none when the
    // handler was started without one).
    static void deliverCallback(const std::optional<QUrl>& url);

private:
    WebAuthenticationSession(QUrl url, std::string callbackScheme, CompletionHandler completion);
    void complete(std::optional<QUrl> callbackURL, std::exception_ptr error);

    QUrl m_url;
    std::string m_callbackScheme;
    CompletionHandler m_completion;
    bool m_prefersEphemeral = false;
    bool m_waiting = false;
};

} // namespace vorlix
