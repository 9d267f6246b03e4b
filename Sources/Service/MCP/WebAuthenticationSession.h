#pragma once

#include "Base/Core/Error.h"

#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// Stands in for the platform's web-authentication sheet. By default the sign-in page opens in
// the user's own browser, and the flow ends when the browser is sent to a URL of the callback
// scheme. The desktop's scheme handler (see AuthenticationCallbackChannel) hands that URL to
// this process, which completes the session waiting for that scheme. One such session waits at
// a time; a callback while none waits is ignored. The browser keeps its own cookies: there is
// no ephemeral mode.
//
// A session given a Presenter shows the page there instead (an in-app browser), and the
// presenter reports the first navigation that matches the callback. Only such a session can
// wait for an https callback: the user's browser would simply load that page.
class WebAuthenticationSession : public std::enable_shared_from_this<WebAuthenticationSession> {
public:
    // Where the sign-in ends: any URL of a custom scheme, or one https address given as host and
    // path, matched exactly (scheme, host, port 443 and path; any query or fragment).
    class Callback {
    public:
        static Callback customScheme(std::string scheme);
        static Callback https(std::string host, std::string path);
        // The same callback, answering only a URL whose first "state" query item holds this
        // value: the one the request was sent with, which no other page knows.
        Callback carryingState(std::string state) const;

        bool matchesURL(const QUrl& url) const;
        bool isCustomScheme() const { return m_host.empty(); }
        // Lower-case: "https" for an https callback.
        const std::string& scheme() const { return m_scheme; }
        const std::string& host() const { return m_host; }
        const std::string& path() const { return m_path; }

    private:
        Callback(std::string scheme, std::string host, std::string path);

        std::string m_scheme;
        std::string m_host;
        std::string m_path;
        std::optional<std::string> m_state;
    };

    // The percent-decoded value of the URL's first query item of that name, as written ("+"
    // stays a plus); an empty optional inside for an item without "=", none without the item.
    static std::optional<std::optional<std::string>> queryValue(const QUrl& url, std::string_view name);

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

    // Shows one session's page and tells how it ended, through `finished`, at most once: with the
    // first URL matching the callback (which it must not load), with Error canceledLogin when
    // the user closed it, or with Error presentationContextInvalid when it could not be shown
    // after all. Main thread.
    class Presenter {
    public:
        virtual ~Presenter() = default;
        // False (and no report) when it cannot show anything at all.
        virtual bool present(const QUrl& url, const Callback& callback, CompletionHandler finished) = 0;
        // Takes the page away without a report; the session reports the cancellation itself.
        virtual void dismiss() = 0;
    };

    static std::shared_ptr<WebAuthenticationSession> make(QUrl url, std::string callbackScheme, CompletionHandler completion);
    static std::shared_ptr<WebAuthenticationSession> make(QUrl url, Callback callback, CompletionHandler completion);
    ~WebAuthenticationSession();

    void setPrefersEphemeralWebBrowserSession(bool prefers) { m_prefersEphemeral = prefers; }
    // This session's own presenter in place of the user's browser; set before start().
    void setPresenter(std::shared_ptr<Presenter> presenter) { m_presenter = std::move(presenter); }
    // Opens the page and waits for the callback. False (and no completion) when the address is
    // not http(s), the session is waiting or has completed, or what shows it cannot start: another
    // browser session is waiting, the callback channel cannot listen, the browser cannot be
    // started, an https callback has no presenter, or the presenter refuses.
    bool start();
    // Ends a waiting session as cancelled by the user (the completion is told so).
    void cancel();

    // The desktop's default browser unless a test replaces it; returns the one it replaced.
    static BrowserLauncher setBrowserLauncher(BrowserLauncher launcher);

    // Called by the callback channel with each URL the scheme handler delivered (none when the
    // handler was started without one).
    static void deliverCallback(const std::optional<QUrl>& url);

private:
    WebAuthenticationSession(QUrl url, Callback callback, CompletionHandler completion);
    bool startInBrowser();
    bool startInPresenter();
    void complete(std::optional<QUrl> callbackURL, std::exception_ptr error);

    QUrl m_url;
    Callback m_callback;
    CompletionHandler m_completion;
    std::shared_ptr<Presenter> m_presenter;
    bool m_prefersEphemeral = false;
    bool m_waiting = false;
};

} // namespace vorlix
