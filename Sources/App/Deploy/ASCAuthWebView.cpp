#include "App/Deploy/ASCAuthWebView.h"

#include "App/Deploy/AppStoreConnectSite.h"
#include "App/WebEngine/WebEngineViews.h"
#include "Base/Async/Event.h"
#include "Base/Async/Sleep.h"

#include <QVBoxLayout>

#include <algorithm>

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

// The web engine's page of the view, in its session. Navigations go to the coordinator.
class ASCAuthPage : public ASCAuthWebView::Page {
public:
    ASCAuthPage(WebEngineViews& views, ASCAuthWebView::Coordinator* coordinator, QWidget* parent)
    {
        WebEngineViews::ASCAuthHooks hooks;
        hooks.loadStarted = [this, coordinator] { coordinator->didStartProvisionalNavigation(currentURL()); };
        // A page that failed to load is not a finished navigation.
        hooks.loadFinished = [this, coordinator](bool ok) {
            if (ok)
                coordinator->didFinishNavigation(currentURL());
        };
        hooks.acceptsMainFrameNavigation
            = [coordinator](const QUrl& url) { return coordinator->decidePolicyForNavigationAction(present(url)); };
        m_session = views.makeASCAuthSession(std::move(hooks), parent);
    }

    ~ASCAuthPage() override { m_session.reset(); }

    WebEngineViews::ASCAuthSession& session() const { return *m_session; }
    // Forgets every cookie it has seen: after the hand-over nothing of the session stays here.
    void forgetCookies() { m_session->forgetCookies(); }

    std::optional<QUrl> currentURL() const override { return present(m_session->url()); }

    Task<std::vector<WebCookie>> allCookies(std::stop_token stop = {}) override
    {
        checkCancellation(stop);
        co_return m_session->cookies();
    }

    Task<QVariant> evaluate(QString script, std::stop_token stop = {}) override
    {
        auto value = std::make_shared<QVariant>();
        Event done;
        m_session->runJavaScript(script, [value, done](const QVariant& result) mutable {
            *value = result;
            done.set();
        });
        co_await done.wait(stop);
        QVariant result = *value;
        co_return result;
    }

private:
    std::unique_ptr<WebEngineViews::ASCAuthSession> m_session;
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
{
    setObjectName(QStringLiteral("asc-auth-web-view"));
    setFixedSize(width, height);
    WebEngineViews* views = WebEngineViews::shared();
    if (!views)
        return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = std::make_unique<ASCAuthPage>(*views, m_coordinator.get(), this);
    m_coordinator->setPage(m_page.get());
    layout->addWidget(m_page->session().widget());
    m_page->session().load(AppStoreConnectSite::base());
}

ASCAuthWebView::~ASCAuthWebView()
{
    // The view lets go of the page and the page goes before the profile it lives in (all with
    // the engine's session), and the poll ends with the coordinator.
    m_page.reset();
    m_coordinator.reset();
}

QWebEngineView* ASCAuthWebView::webView() const
{
    return m_page ? m_page->session().view() : nullptr;
}

QWebEngineProfile* ASCAuthWebView::profile() const
{
    return m_page ? m_page->session().profile() : nullptr;
}

} // namespace vorlix
