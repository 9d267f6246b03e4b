#pragma once

#include "App/WebEngine/WebCookie.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QWebEngineProfile;
class QWebEngineView;

namespace vorlix {

class ASCAuthPage;

// The App Store Connect site in a private browser session of its own: a web engine view in an
// off-the-record profile (nothing of it reaches the disk) that watches the session's cookies
// until the user is fully signed in, then hands every cookie over once. The page goes before
// its profile, and no cookie is kept after the hand-over. The page is the web engine's
// library's (WebEngineViews), loaded with the first page; without it the view stays empty.
// Main thread.
class ASCAuthWebView : public QWidget {
public:
    struct Callbacks {
        // The address the view is about to show or shows; none when it has none.
        std::function<void(std::optional<QUrl>)> onURLChanged;
        // Every cookie of the session at the moment the sign-in was recognised; at most once.
        std::function<void(std::vector<WebCookie>)> onLoginDetected;
    };

    // The session cookie whose presence starts the sign-in check.
    static constexpr const char* sessionCookieName = "myacinfo";
    // True when the page holds no frame of the site's sign-in.
    static constexpr const char* signInFrameGoneScript = R"(document.querySelector('iframe[id^="aid-auth"]') === null)";
    static constexpr int width = 720;
    static constexpr int height = 600;

    // What the view reads of its page: the address, the cookies and the sign-in check. The
    // web engine's page here; a scripted one in tests of the polling rules.
    class Page : public QObject {
    public:
        ~Page() override = default;
        virtual std::optional<QUrl> currentURL() const = 0;
        virtual Task<std::vector<WebCookie>> allCookies(std::stop_token stop = {}) = 0;
        // The script's value; an invalid one when it yields nothing usable. Throws when the
        // evaluation fails.
        virtual Task<QVariant> evaluate(QString script, std::stop_token stop = {}) = 0;
    };

    // Takes the page's navigations and decides when the user is signed in: it polls once a
    // second from the first page of the App Store Connect site that finished loading, and the
    // user counts as signed in when the session cookie is there and the sign-in frame is gone,
    // both in one pass. Its destruction ends the poll.
    class Coordinator : public QObject {
    public:
        explicit Coordinator(Callbacks parent, Clock& clock = Clock::current());
        ~Coordinator() override;

        void setPage(Page* page) { m_webView = page; }
        void didStartProvisionalNavigation(std::optional<QUrl> url);
        void didFinishNavigation(std::optional<QUrl> url);
        // Every navigation is allowed, after its address has been told.
        bool decidePolicyForNavigationAction(std::optional<QUrl> url);
        void startCookiePollingIfNeeded(Page* page);

        bool hasDetectedLogin() const { return m_hasDetectedLogin; }
        bool isPolling() const { return m_cookiePollingTask != nullptr; }

    private:
        static Task<> poll(QPointer<Coordinator> self, Clock* clock, std::stop_token stop);

        Callbacks m_parent;
        Clock& m_clock;
        QPointer<Page> m_webView;
        bool m_hasDetectedLogin = false;
        std::unique_ptr<TaskHandle> m_cookiePollingTask;
    };

    // Makes the view and loads the site's root.
    explicit ASCAuthWebView(Callbacks callbacks, QWidget* parent = nullptr);
    ~ASCAuthWebView() override;

    // None when the web engine's library cannot be loaded.
    QWebEngineView* webView() const;
    QWebEngineProfile* profile() const;
    const Coordinator& coordinator() const { return *m_coordinator; }

private:
    std::unique_ptr<Coordinator> m_coordinator;
    // The engine's view, page and profile, which go with it in that order.
    std::unique_ptr<ASCAuthPage> m_page;
};

} // namespace vorlix
