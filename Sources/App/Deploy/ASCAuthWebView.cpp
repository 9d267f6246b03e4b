#include "App/Deploy/ASCAuthWebView.h"

#include "App/Deploy/AppStoreConnectSite.h"
#include "Base/Async/Event.h"
#include "Base/Async/Sleep.h"

#include <QNetworkCookie>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <map>
#include <tuple>

namespace vorlix {

namespace {

constexpr auto pollInterval = std::chrono::seconds(1);

std::optional<QUrl> present(const QUrl& url)
{
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

// The web engine's page of the view. Navigations go to the coordinator; cookies are taken
// from the profile's store as they arrive, since the store cannot be read on demand.
class ASCAuthPage : public ASCAuthWebView::Page {
public:
    ASCAuthPage(QWebEngineProfile* profile, ASCAuthWebView::Coordinator* coordinator) : m_engine(new EnginePage(profile, coordinator))
    {
        QWebEngineCookieStore* store = profile->cookieStore();
        connect(
            store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& cookie) { m_cookies[key(cookie)] = cookie; });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) { m_cookies.erase(key(cookie)); });
        store->loadAllCookies();
        connect(m_engine.get(), &QWebEnginePage::loadStarted, this,
            [this, coordinator] { coordinator->didStartProvisionalNavigation(currentURL()); });
        connect(m_engine.get(), &QWebEnginePage::loadFinished, this, [this, coordinator](bool ok) {
            // A page that failed to load is not a finished navigation.
            if (ok)
                coordinator->didFinishNavigation(currentURL());
        });
    }

    ~ASCAuthPage() override
    {
        m_cookies.clear();
        m_engine.reset();
    }

    QWebEnginePage* engine() const { return m_engine.get(); }
    // Forgets every cookie it has seen: after the hand-over nothing of the session stays here.
    void forgetCookies() { m_cookies.clear(); }

    std::optional<QUrl> currentURL() const override { return present(m_engine->url()); }

    Task<std::vector<WebCookie>> allCookies(std::stop_token stop = {}) override
    {
        checkCancellation(stop);
        std::vector<WebCookie> cookies;
        cookies.reserve(m_cookies.size());
        for (const auto& [_, cookie] : m_cookies)
            cookies.push_back(WebCookie { cookie.name().toStdString(), cookie.value().toStdString(), cookie.domain().toStdString(),
                cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString(), cookie.isSecure() });
        co_return cookies;
    }

    Task<QVariant> evaluate(QString script, std::stop_token stop = {}) override
    {
        auto value = std::make_shared<QVariant>();
        Event done;
        m_engine->runJavaScript(script, [value, done](const QVariant& result) mutable {
            *value = result;
            done.set();
        });
        co_await done.wait(stop);
        QVariant result = *value;
        co_return result;
    }

private:
    class EnginePage : public QWebEnginePage {
    public:
        EnginePage(QWebEngineProfile* profile, ASCAuthWebView::Coordinator* coordinator)
            : QWebEnginePage(profile)
            , m_coordinator(coordinator)
        {
            settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
            settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        }

    protected:
        bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
        {
            if (!isMainFrame)
                return true;
            return m_coordinator->decidePolicyForNavigationAction(present(url));
        }

    private:
        ASCAuthWebView::Coordinator* m_coordinator;
    };

    using Key = std::tuple<QByteArray, QString, QString>;
    static Key key(const QNetworkCookie& cookie) { return { cookie.name(), cookie.domain(), cookie.path() }; }

    std::unique_ptr<QWebEnginePage> m_engine;
    std::map<Key, QNetworkCookie> m_cookies;
};

ASCAuthWebView::Coordinator::Coordinator(Callbacks parent, Clock& clock) : m_parent(std::move(parent)), m_clock(clock)
{ }

ASCAuthWebView::Coordinator::~Coordinator()
{
    if (m_cookiePollingTask)
        m_cookiePollingTask->cancel();
}

void ASCAuthWebView::Coordinator::didStartProvisionalNavigation(std::optional<QUrl> url)
{
    if (m_parent.onURLChanged)
        m_parent.onURLChanged(std::move(url));
}

void ASCAuthWebView::Coordinator::didFinishNavigation(std::optional<QUrl> url)
{
    if (m_parent.onURLChanged)
        m_parent.onURLChanged(std::move(url));
    startCookiePollingIfNeeded(m_webView);
}

bool ASCAuthWebView::Coordinator::decidePolicyForNavigationAction(std::optional<QUrl> url)
{
    if (m_parent.onURLChanged)
        m_parent.onURLChanged(std::move(url));
    return true;
}

void ASCAuthWebView::Coordinator::startCookiePollingIfNeeded(Page* page)
{
    if (m_hasDetectedLogin || m_cookiePollingTask || !page)
        return;
    const std::optional<QUrl> url = page->currentURL();
    // Only the configured site's own pages, over https (http only for a loopback site in tests),
    // start the watch: a look-alike host or a plain-text page of the same name does not.
    if (!url || url->host().isEmpty() || !AppStoreConnectSite::isSitePage(*url))
        return;
    m_webView = page;
    m_cookiePollingTask = std::make_unique<TaskHandle>(
        this, [self = QPointer<Coordinator>(this), clock = &m_clock](std::stop_token stop) { return poll(self, clock, stop); });
}

Task<> ASCAuthWebView::Coordinator::poll(QPointer<Coordinator> self, Clock* clock, std::stop_token stop)
{
    while (!stop.stop_requested()) {
        try {
            co_await sleep(pollInterval, stop, *clock);
        } catch (...) {
            // A stopped sleep ends the loop at the next test.
        }
        if (stop.stop_requested() || !self || !self->m_webView)
            co_return;
        QPointer<Page> page = self->m_webView;
        std::vector<WebCookie> cookies;
        try {
            cookies = co_await page->allCookies(stop);
        } catch (...) {
            continue;
        }
        if (stop.stop_requested() || !self || !page)
            co_return;
        const bool signedInCookie
            = std::any_of(cookies.begin(), cookies.end(), [](const WebCookie& cookie) { return cookie.name == sessionCookieName; });
        if (!signedInCookie)
            continue;
        QVariant result;
        try {
            result = co_await page->evaluate(QString::fromLatin1(signInFrameGoneScript), stop);
        } catch (...) {
            continue;
        }
        if (stop.stop_requested() || !self)
            co_return;
        if (result.typeId() != QMetaType::Bool || !result.toBool() || self->m_hasDetectedLogin)
            continue;
        self->m_hasDetectedLogin = true;
        // Taken out of the coordinator, which the hand-over may destroy; it ends with this call.
        std::unique_ptr<TaskHandle> ending = std::move(self->m_cookiePollingTask);
        auto onLoginDetected = self->m_parent.onLoginDetected;
        if (auto* enginePage = dynamic_cast<ASCAuthPage*>(page.data()))
            enginePage->forgetCookies();
        if (onLoginDetected)
            onLoginDetected(std::move(cookies));
        co_return;
    }
}

ASCAuthWebView::ASCAuthWebView(Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_coordinator(std::make_unique<Coordinator>(std::move(callbacks)))
    , m_profile(std::make_unique<QWebEngineProfile>())
{
    setObjectName(QStringLiteral("asc-auth-web-view"));
    setFixedSize(width, height);
    // A profile without a storage name is off the record: cookies, cache and site data stay in
    // memory and go with it.
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(this);
    m_page = std::make_unique<ASCAuthPage>(m_profile.get(), m_coordinator.get());
    m_coordinator->setPage(m_page.get());
    m_view->setPage(m_page->engine());
    layout->addWidget(m_view);
    QWebEngineHttpRequest request(AppStoreConnectSite::base());
    m_page->engine()->load(request);
}

ASCAuthWebView::~ASCAuthWebView()
{
    // The view lets go of the page, the page goes before the profile it lives in, and the
    // poll ends with the coordinator.
    delete m_view;
    m_view = nullptr;
    m_page.reset();
    m_coordinator.reset();
    m_profile.reset();
}

} // namespace vorlix
