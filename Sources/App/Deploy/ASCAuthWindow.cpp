#include "App/Deploy/ASCAuthWindow.h"

#include "App/Deploy/DeployState.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vorlix {

ASCAuthView::ASCAuthView(VorlixClient::Session& session, DeployState& deployState, std::function<void()> dismissWindow, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_deployState(deployState)
    , m_dismissWindow(std::move(dismissWindow))
{
    setObjectName(QStringLiteral("asc-auth-view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ASCAuthWebView::Callbacks callbacks;
    callbacks.onURLChanged = [this](std::optional<QUrl> url) {
        m_currentURL = std::move(url);
        if (titleChanged)
            titleChanged();
    };
    callbacks.onLoginDetected = [this](std::vector<WebCookie> cookies) { loginDetected(std::move(cookies)); };
    m_webView = new ASCAuthWebView(std::move(callbacks), this);
    layout->addWidget(m_webView);
}

QString ASCAuthView::windowTitle(const std::optional<QUrl>& url)
{
    if (!url)
        return {};
    const QString path = url->path();
    if (path.isEmpty() || path == QLatin1String("/"))
        return url->host();
    return url->host() + path;
}

void ASCAuthView::loginDetected(std::vector<WebCookie> cookies)
{
    // The setup takes the cookies; this view keeps none.
    m_deployState.startAutomatedSetup(std::move(cookies), &m_session);
    if (m_dismissWindow)
        m_dismissWindow();
}

ASCAuthWindow::ASCAuthWindow(VorlixClient& client, DeployState& deployState, std::function<void()> dismissWindow, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_client(client)
    , m_deployState(deployState)
    , m_dismissWindow(std::move(dismissWindow))
{
    setObjectName(QString::fromLatin1(windowID.data(), qsizetype(windowID.size())));
    setWindowTitle(QString::fromLatin1(title));
    setAccessibleName(QString::fromLatin1(title));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content's fixed size, also while it is empty.
    setFixedSize(ASCAuthWebView::width, ASCAuthWebView::height);
    m_sessionWatch = m_client.sessionChanges().observe([this](VorlixClient::Session*) { rebuild(); });
    m_stateWatch = m_deployState.changes().observe([this](const auto&) {
        if (m_isOpen && m_client.session() && m_contentID != m_deployState.ascAuthWindowID())
            rebuild();
    });
}

ASCAuthWindow::~ASCAuthWindow()
{
    delete m_content.data();
}

void ASCAuthWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    m_isOpen = true;
    if (!m_content || m_contentID != m_deployState.ascAuthWindowID() || m_contentSession != m_client.session())
        rebuild();
}

void ASCAuthWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    m_isOpen = false;
    // The poll ends and the private session goes with the content.
    dropContent();
}

void ASCAuthWindow::rebuild()
{
    dropContent();
    VorlixClient::Session* session = m_client.session();
    if (!m_isOpen || !session) {
        updateTitle();
        return;
    }
    auto* content = new ASCAuthView(*session, m_deployState, m_dismissWindow, this);
    content->titleChanged = [this] { updateTitle(); };
    m_content = content;
    m_contentID = m_deployState.ascAuthWindowID();
    m_contentSession = session;
    layout()->addWidget(content);
    content->show();
    updateTitle();
}

void ASCAuthWindow::dropContent()
{
    m_contentID.reset();
    m_contentSession = nullptr;
    if (ASCAuthView* content = m_content.data()) {
        m_content = nullptr;
        content->titleChanged = nullptr;
        content->hide();
        // Not at once: the sign-in that closes the window is told from inside the content.
        content->setParent(nullptr);
        content->deleteLater();
    }
}

void ASCAuthWindow::updateTitle()
{
    const QString page = m_content ? m_content->title() : QString();
    setWindowTitle(page.isEmpty() ? QString::fromLatin1(title) : page);
}

} // namespace vorlix
