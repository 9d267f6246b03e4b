// The web engine's pages, built as libvorlix-web-engine.so and loaded by the program when the
// first page is shown (App/WebEngine/WebEngineViews.h). It links Qt WebEngine and nothing of
// the program's: everything it is told or asks goes through the hooks.

#include "App/WebEngine/WebEngineViews.h"

#include <QNetworkCookie>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWidget>

#include <map>
#include <tuple>

// The engine's own start, which it runs before the application object when it is linked into
// the program: a graphics context every page shares with the windows. Loaded later, the library
// runs it itself before the first page; without it the engine's first page crashes.
namespace QtWebEngineCore {
// Declared by hand, so name and signature must stay those of the engine's own function.
void initialize();
}

namespace vorlix {

namespace {

// Stops the requests the owner names, whatever asked for them.
class HookedInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    // The parent owns the interceptor, since the page that uses it does not take ownership.
    HookedInterceptor(std::function<bool(const QUrl&, bool)> blocks, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_blocks(std::move(blocks))
    { }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // Without a hook nothing is blocked. The flag is true only for the page's own document: a
        // frame inside it, an image or a script gives false.
        if (m_blocks && m_blocks(info.requestUrl(), info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame))
            info.block(true);
    }

private:
    std::function<bool(const QUrl&, bool)> m_blocks;
};

// Answers every request of its scheme with a refusal.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    // Settles the job within the call and without looking at its URL.
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

// Puts two gates before a sign-in page, both answered by the owner: a navigation is asked about
// first, and the requests that follow pass the interceptor one by one.
class SignInPage : public QWebEnginePage {
public:
    SignInPage(QWebEngineProfile* profile, WebEngineViews::SignInPageHooks hooks, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_hooks(std::move(hooks))
    {
        // Takes the hook from the member, because the parameter has been moved from by now. The
        // interceptor gets a copy of its own.
        setUrlRequestInterceptor(new HookedInterceptor(m_hooks.blocksRequest, this));
        settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        // With the viewer off, the engine treats a PDF as a download, and the profile cancels
        // downloads.
        settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        connect(this, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
            if (m_hooks.titleChanged)
                m_hooks.titleChanged(title);
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // A missing hook refuses every navigation, including the first load, so an owner has to
        // supply one for the page to show anything.
        return m_hooks.acceptsNavigation && m_hooks.acceptsNavigation(url, isMainFrame);
    }

    // One page: no pop-ups, tabs or windows.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    WebEngineViews::SignInPageHooks m_hooks;
};

// The view owns its page: the page goes with it, before the profile.
class SignInPageView : public QWebEngineView {
public:
    SignInPageView(QWebEngineProfile* profile, const QUrl& url, WebEngineViews::SignInPageHooks hooks, QWidget* parent)
        : QWebEngineView(parent)
        , m_page(new SignInPage(profile, std::move(hooks), this))
    {
        // The page is attached before it loads, so the view shows the load from its start.
        setPage(m_page);
        m_page->load(url);
    }

    // Deletes the page while the view is still whole, instead of leaving it to the child clean-up
    // in the base classes. A page deleted here leaves the view's children, so it is not deleted
    // twice.
    ~SignInPageView() override { delete m_page.data(); }

private:
    QPointer<SignInPage> m_page;
};

class EngineSignInProfile : public WebEngineViews::SignInProfile {
public:
    // The storage name is what makes this profile a persistent one; the session further down
    // passes none and stays in memory.
    explicit EngineSignInProfile(WebEngineViews::SignInProfileSetup setup) : m_profile(std::make_unique<QWebEngineProfile>(setup.name))
    {
        // Both folders are set before the profile has a page, so the first load already uses them.
        m_profile->setPersistentStoragePath(setup.storagePath);
        m_profile->setCachePath(setup.cachePath);
        // Cookies with an expiry date go to disk and outlast the program; session cookies stay in
        // memory.
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        m_profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        // The profile does not take over a handler installed on it, so the handler is made its
        // child to be freed with it.
        if (!setup.refusedScheme.isEmpty())
            m_profile->installUrlSchemeHandler(setup.refusedScheme, new RefusingSchemeHandler(m_profile.get()));
        QObject::connect(m_profile.get(), &QWebEngineProfile::downloadRequested, m_profile.get(),
            [told = std::move(setup.downloadRefused)](QWebEngineDownloadRequest* download) {
                // Cancelled before the owner is told, so the download is already refused when the
                // callback runs.
                download->cancel();
                if (told)
                    told();
            });
    }

    QWebEngineProfile* profile() const override { return m_profile.get(); }

    QWidget* makePageView(const QUrl& url, WebEngineViews::SignInPageHooks hooks, QWidget* parent) override
    {
        // The parent widget owns the view. It uses this profile by plain pointer, which is why it
        // has to go first.
        return new SignInPageView(m_profile.get(), url, std::move(hooks), parent);
    }

private:
    std::unique_ptr<QWebEngineProfile> m_profile;
};

// Lets the owner decide where the main frame goes and leaves the frames inside it alone. Unlike
// the sign-in page, it lets everything through when there is no hook.
class ASCAuthEnginePage : public QWebEnginePage {
public:
    // The page gets no parent, so the session's unique_ptr is its only owner.
    ASCAuthEnginePage(QWebEngineProfile* profile, std::function<bool(const QUrl&)> acceptsMainFrame)
        : QWebEnginePage(profile)
        , m_acceptsMainFrame(std::move(acceptsMainFrame))
    {
        settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame || !m_acceptsMainFrame)
            return true;
        return m_acceptsMainFrame(url);
    }

private:
    std::function<bool(const QUrl&)> m_acceptsMainFrame;
};

// Joins a profile, its one page and the view into a session, and mirrors the cookie store into a
// map that can be read at once. It is a QObject so that it can be the context of its connections,
// which then end with it.
class EngineASCAuthSession : public QObject, public WebEngineViews::ASCAuthSession {
public:
    EngineASCAuthSession(WebEngineViews::ASCAuthHooks hooks, QWidget* parent)
        : m_hooks(std::move(hooks))
        , m_profile(std::make_unique<QWebEngineProfile>())
    {
        // A profile without a storage name is off the record: cookies, cache and site data stay
        // in memory and go with it.
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_page = std::make_unique<ASCAuthEnginePage>(m_profile.get(), m_hooks.acceptsMainFrameNavigation);
        QWebEngineCookieStore* store = m_profile->cookieStore();
        // A cookie set again under the same key replaces the earlier one, so the map holds the
        // latest value.
        connect(
            store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& cookie) { m_cookies[key(cookie)] = cookie; });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) { m_cookies.erase(key(cookie)); });
        // The stored cookies are reported through cookieAdded, so the connections above must
        // already stand.
        store->loadAllCookies();
        connect(m_page.get(), &QWebEnginePage::loadStarted, this, [this] {
            if (m_hooks.loadStarted)
                m_hooks.loadStarted();
        });
        connect(m_page.get(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (m_hooks.loadFinished)
                m_hooks.loadFinished(ok);
        });
        m_view = new QWebEngineView(parent);
        // The view only shows the page; ownership stays with m_page.
        m_view->setPage(m_page.get());
    }

    ~EngineASCAuthSession() override
    {
        // Nothing is told from here on; the view lets go of the page, and the page goes before
        // the profile it lives in.
        QObject::disconnect(m_page.get(), nullptr, this, nullptr);
        QObject::disconnect(m_profile->cookieStore(), nullptr, this, nullptr);
        // Null if the parent widget has already deleted the view, and the delete then does
        // nothing.
        delete m_view.data();
        m_cookies.clear();
        m_page.reset();
        m_profile.reset();
    }

    QWebEngineProfile* profile() const override { return m_profile.get(); }
    // Null once the parent has taken the view with it, though the page and its cookies live on
    // until the session ends.
    QWebEngineView* view() const override { return m_view.data(); }
    QWidget* widget() const override { return m_view.data(); }
    QUrl url() const override { return m_page->url(); }
    void load(const QUrl& url) override { m_page->load(QWebEngineHttpRequest(url)); }

    std::vector<WebCookie> cookies() const override
    {
        // A copy of the moment, sorted by name, then domain, then path; later changes do not reach
        // it. A cookie with no path is handed on with "/", the default of WebCookie.
        std::vector<WebCookie> cookies;
        cookies.reserve(m_cookies.size());
        for (const auto& [_, cookie] : m_cookies)
            cookies.push_back(WebCookie { cookie.name().toStdString(), cookie.value().toStdString(), cookie.domain().toStdString(),
                cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString(), cookie.isSecure() });
        return cookies;
    }

    // Empties the mirror only. The engine's store keeps its cookies, and one comes back here when
    // it is next reported as added.
    void forgetCookies() override { m_cookies.clear(); }

    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) override
    {
        // Returns before the script has run, so the callback is moved into the engine's and lives
        // until the result arrives. With an empty callback the script still runs and its value is
        // dropped.
        m_page->runJavaScript(script, [done = std::move(done)](const QVariant& result) {
            if (done)
                done(result);
        });
    }

private:
    using Key = std::tuple<QByteArray, QString, QString>;
    // What makes two cookies the same; the value is no part of it. One name under "/" and under
    // "/auth" on the same domain gives two entries, while a new value under "/" replaces the
    // first.
    static Key key(const QNetworkCookie& cookie) { return { cookie.name(), cookie.domain(), cookie.path() }; }

    WebEngineViews::ASCAuthHooks m_hooks;
    // Declared before the page, so that even the automatic destruction, which runs in reverse
    // order, takes the page before its profile.
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<ASCAuthEnginePage> m_page;
    QPointer<QWebEngineView> m_view;
    std::map<Key, QNetworkCookie> m_cookies;
};

class EngineViews : public WebEngineViews {
public:
    void registerHostScheme(const QByteArray& scheme) override
    {
        QWebEngineUrlScheme definition(scheme);
        // Such URLs have a host but no port or user name, so the engine can tell host and path
        // apart in them.
        definition.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        QWebEngineUrlScheme::registerScheme(definition);
    }

    std::unique_ptr<SignInProfile> makeSignInProfile(SignInProfileSetup setup) override
    {
        return std::make_unique<EngineSignInProfile>(std::move(setup));
    }

    std::unique_ptr<ASCAuthSession> makeASCAuthSession(ASCAuthHooks hooks, QWidget* parent) override
    {
        return std::make_unique<EngineASCAuthSession>(std::move(hooks), parent);
    }
};

} // namespace

} // namespace vorlix

// C linkage keeps the name unmangled and the visibility keeps it exported, so the program can find
// it by the text in WebEngineViews::entryPoint. The two names must change together.
extern "C" __attribute__((visibility("default"))) vorlix::WebEngineViews* vorlixWebEngineViews()
{
    // The engine starts once, at the first call, before any object exists that could make a page.
    // The instance is never deleted: callers share the pointer and do not own it.
    static vorlix::WebEngineViews* const views = [] {
        QtWebEngineCore::initialize();
        return new vorlix::EngineViews;
    }();
    return views;
}
