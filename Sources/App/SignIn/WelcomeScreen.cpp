#include "App/SignIn/WelcomeScreen.h"

#include "Base/Async/Detach.h"
#include "Base/Core/UUID.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "UIShared/Controls/StandardButtons.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QUrlQuery>
#include <QVBoxLayout>

static void initSignInResources()
{
    // A static library's resources register only once something of it asks.
    Q_INIT_RESOURCE(SignIn);
}

namespace vorlix {

namespace {

constexpr int iconSize = 180;
constexpr int edgePadding = 24;
constexpr int signInLabelWidth = 200;
constexpr std::size_t handoffCodeLength = 32;

const Logger& screenLogger()
{
    static const Logger logger("app.vorlix.vorlix", "WelcomeScreen");
    return logger;
}

QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(symbol, size, color, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The first value of a query item; none when the item is missing. ("code" written without "="
// reads as an empty value, which no check below accepts.)
std::optional<std::string> firstQueryValue(const QUrlQuery& query, const QString& name)
{
    const QStringList values = query.allQueryItemValues(name, QUrl::FullyDecoded);
    if (values.isEmpty())
        return std::nullopt;
    return values.first().toStdString();
}

} // namespace

std::string WelcomeScreen::AuthError::description() const
{
    switch (m_case) {
    case Case::stateMismatch: return "Authentication state mismatch. Please try again.";
    case Case::missingPKCE: return "Security verification failed. Please try again.";
    case Case::invalidCallback: return "Invalid authentication response. Please try again.";
    case Case::authSessionError: break;
    }
    return "Authentication session error. If you have any old copies of Vorlix installed, please move them to the trash and try again.";
}

// The panel that takes the sign-in controls' place while a failure is on show.
class AuthenticationErrorView : public QWidget {
public:
    AuthenticationErrorView(std::function<void()> onTryAgain, QWidget* parent) : QWidget(parent)
    {
        const Theme theme(palette());
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(12);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 34, theme.color(Theme::Role::Warning), this));
        auto* title = new QLabel(QStringLiteral("Authentication Failed"), this);
        QFont headline = theme.font(Theme::TypeSize::Body);
        headline.setBold(true);
        title->setFont(headline);
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        m_description = new QLabel(this);
        m_description->setObjectName(QStringLiteral("authentication-error-description"));
        m_description->setFont(theme.font(Theme::TypeSize::Callout));
        m_description->setAlignment(Qt::AlignCenter);
        m_description->setWordWrap(true);
        QPalette secondary = m_description->palette();
        secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
        m_description->setPalette(secondary);
        layout->addWidget(m_description);
        layout->addSpacing(8);
        auto* tryAgain = new QPushButton(QStringLiteral("Try Again"), this);
        tryAgain->setObjectName(QStringLiteral("try-again-button"));
        tryAgain->setAccessibleName(tryAgain->text());
        prominentButtonStyleByOS(tryAgain);
        connect(tryAgain, &QPushButton::clicked, this, [onTryAgain = std::move(onTryAgain)] { onTryAgain(); });
        layout->addWidget(tryAgain, 0, Qt::AlignHCenter);
    }

    void setError(const std::string& text)
    {
        m_description->setText(QString::fromStdString(text));
        m_description->setAccessibleName(m_description->text());
    }

private:
    QLabel* m_description;
};

WelcomeScreen::WelcomeScreen(VorlixClient& client, std::shared_ptr<WebAuthenticationSession::Presenter> contextProvider, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_contextProvider(std::move(contextProvider))
{
    setObjectName(QStringLiteral("welcome-screen"));
    setFixedSize(width, height);
    // Dark whatever the system's scheme: the background below is dark in every appearance.
    setPalette(Theme::darkPalette());
    setFocusPolicy(Qt::StrongFocus);
    initSignInResources();
    m_icon = new QSvgRenderer(QStringLiteral(":/signin/welcome-icon.svg"), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(edgePadding, edgePadding, edgePadding, edgePadding);
    layout->addStretch(1);
    m_bottom = new QStackedWidget(this);
    layout->addWidget(m_bottom);

    auto* controls = new QWidget(m_bottom);
    auto* controlsLayout = new QVBoxLayout(controls);
    controlsLayout->setContentsMargins(0, 0, 0, 0);
    // At the bottom, however tall the error panel makes the space they share.
    controlsLayout->addStretch(1);
    m_signInButton = new QPushButton(controls);
    m_signInButton->setObjectName(QStringLiteral("sign-in-button"));
    m_signInButton->setAutoDefault(false);
    prominentButtonStyleByOS(m_signInButton);
    auto* row = new QHBoxLayout(m_signInButton);
    row->setSpacing(8);
    row->setContentsMargins(12, 8, 12, 8);
    row->addStretch(1);
    m_progress = new QProgressBar(m_signInButton);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(16, 16);
    row->addWidget(m_progress);
    m_signInLabel = new QLabel(m_signInButton);
    m_signInLabel->setAlignment(Qt::AlignCenter);
    m_signInLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_signInLabel);
    row->addStretch(1);
    m_signInButton->setFixedWidth(signInLabelWidth + 24);
    m_signInButton->setMinimumHeight(40);
    connect(m_signInButton, &QPushButton::clicked, this, [this] { startAuthentication(); });
    controlsLayout->addWidget(m_signInButton, 0, Qt::AlignHCenter);

    m_cancelButton = new QPushButton(QStringLiteral("Cancel and start over"), controls);
    m_cancelButton->setObjectName(QStringLiteral("cancel-sign-in-button"));
    m_cancelButton->setAccessibleName(m_cancelButton->text());
    m_cancelButton->setFlat(true);
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    QPalette link = m_cancelButton->palette();
    link.setColor(QPalette::ButtonText, Theme(palette()).color(Theme::Role::Accent));
    m_cancelButton->setPalette(link);
    m_cancelButton->setFont(Theme(palette()).font(Theme::TypeSize::Footnote));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelAuthentication(); });
    controlsLayout->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
    m_bottom->addWidget(controls);

    // "Try Again" only takes the failure away: nothing starts until the next click.
    m_errorView = new AuthenticationErrorView([this] {
        m_error = nullptr;
        refresh();
    }, m_bottom);
    m_bottom->addWidget(m_errorView);
    refresh();
}

WelcomeScreen::~WelcomeScreen() = default;

std::optional<std::string> WelcomeScreen::errorText() const
{
    if (!m_error)
        return std::nullopt;
    return displayDescription(m_error);
}

QUrl WelcomeScreen::authorizationURL(const std::string& state, const PKCEChallenge& challenge) const
{
    const VorlixClient::Environment environment = m_client.environment();
    QUrl url = environment.webBaseURL();
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("authenticate"));
    // The query's own legal characters stay as they are, so the redirect URI reads unescaped.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), QStringLiteral("mac"));
    query.addQueryItem(QStringLiteral("redirect_uri"), environment.authCallbackURL().toString(QUrl::FullyEncoded));
    query.addQueryItem(QStringLiteral("state"), QString::fromStdString(state));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromStdString(challenge.challenge()));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QString::fromStdString(challenge.method()));
    url.setQuery(query);
    return url;
}

void WelcomeScreen::startAuthentication()
{
    if (m_isWaitingForBrowser || m_isAuthenticating)
        return;
    m_authState = UUID::random().uuidString();
    try {
        m_pkceChallenge.emplace();
    } catch (...) {
        // No secure verifier, no sign-in: the failure is shown instead.
        m_pkceChallenge.reset();
        showError(std::current_exception());
        return;
    }
    const QUrl url = authorizationURL(*m_authState, *m_pkceChallenge);

    const VorlixClient::Environment environment = m_client.environment();
    const std::optional<std::string> callbackHost = environment.webHost();
    auto callback = callbackHost ? WebAuthenticationSession::Callback::https(*callbackHost, std::string(callbackPath))
                                 : WebAuthenticationSession::Callback::customScheme(environment.authCallbackURL().scheme().toStdString());
    auto session = WebAuthenticationSession::make(url, std::move(callback),
        [screen = QPointer<WelcomeScreen>(this)](std::optional<QUrl> callbackURL, std::exception_ptr error) {
            if (screen)
                screen->handleAuthCallback(std::move(callbackURL), std::move(error));
        });
    session->setPresenter(m_contextProvider);
    session->setPrefersEphemeralWebBrowserSession(false);
    // An earlier session is replaced, not cancelled.
    m_authSession = session;
    // A refused start leaves the screen at "Sign in with browser", without a failure.
    m_isWaitingForBrowser = session->start();
    refresh();
}

void WelcomeScreen::handleAuthCallback(std::optional<QUrl> callbackURL, std::exception_ptr error)
{
    if (error) {
        m_isWaitingForBrowser = false;
        try {
            std::rethrow_exception(error);
        } catch (const WebAuthenticationSession::Error& failure) {
            // Closing the browser is the user's own choice: back to the start, nothing to show.
            if (failure.errorCase() != WebAuthenticationSession::Error::Case::canceledLogin)
                m_error = std::make_exception_ptr(AuthError(AuthError::Case::authSessionError));
        } catch (...) {
            m_error = error;
        }
        refresh();
        return;
    }
    std::optional<std::string> code;
    std::optional<std::string> state;
    if (callbackURL && callbackURL->isValid() && callbackURL->hasQuery()) {
        const QUrlQuery query(*callbackURL);
        code = firstQueryValue(query, QStringLiteral("code"));
        state = firstQueryValue(query, QStringLiteral("state"));
    }
    if (!code || code->empty() || !state || state->empty() || code->size() != handoffCodeLength) {
        m_isWaitingForBrowser = false;
        showError(std::make_exception_ptr(AuthError(AuthError::Case::invalidCallback)));
        return;
    }
    if (!m_authState || *state != *m_authState) {
        m_isWaitingForBrowser = false;
        showError(std::make_exception_ptr(AuthError(AuthError::Case::stateMismatch)));
        return;
    }
    m_authState.reset();
    m_isWaitingForBrowser = false;
    exchangeCode(*code);
}

void WelcomeScreen::exchangeCode(const std::string& code)
{
    // A second callback cannot start a second exchange.
    if (m_isAuthenticating)
        return;
    if (!m_pkceChallenge) {
        showError(std::make_exception_ptr(AuthError(AuthError::Case::missingPKCE)));
        return;
    }
    std::string verifier = m_pkceChallenge->verifier();
    m_pkceChallenge.reset();
    m_isAuthenticating = true;
    m_error = nullptr;
    refresh();
    detach(exchange(QPointer<WelcomeScreen>(this), QPointer<VorlixClient>(&m_client), code, std::move(verifier)), screenLogger());
}

// Not kept and not stopped: "Cancel and start over" leaves it running, and its result still
// lands here. The screen may be gone by then (a session replaces it), and so may the client.
Task<> WelcomeScreen::exchange(QPointer<WelcomeScreen> screen, QPointer<VorlixClient> client, std::string code, std::string verifier)
{
    if (!client)
        co_return;
    std::exception_ptr failure;
    try {
        co_await client->exchangeHandoffCode(std::move(code), std::move(verifier));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!screen)
        co_return;
    screen->m_isAuthenticating = false;
    if (failure)
        screen->m_error = failure;
    screen->refresh();
}

void WelcomeScreen::cancelAuthentication()
{
    if (m_authSession)
        m_authSession->cancel();
    m_isWaitingForBrowser = false;
    m_isAuthenticating = false;
    refresh();
}

void WelcomeScreen::showError(std::exception_ptr error)
{
    m_error = std::move(error);
    refresh();
}

void WelcomeScreen::refresh()
{
    const bool busy = m_isWaitingForBrowser || m_isAuthenticating;
    if (m_error) {
        m_errorView->setError(displayDescription(m_error));
        m_bottom->setCurrentWidget(m_errorView);
    } else {
        m_bottom->setCurrentIndex(0);
    }
    const QString label = m_isAuthenticating       ? QStringLiteral("Signing in…")
        : m_isWaitingForBrowser                    ? QStringLiteral("Waiting for browser…")
                                                   : QStringLiteral("Sign in with browser");
    m_signInLabel->setText(label);
    m_signInButton->setAccessibleName(label);
    m_signInButton->setEnabled(!busy);
    m_progress->setVisible(busy);
    m_cancelButton->setVisible(busy);
}

void WelcomeScreen::keyPressEvent(QKeyEvent* event)
{
    // Return is the default action: "Try Again" over a failure, else signing in while it can.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_error) {
        m_error = nullptr;
        refresh();
    } else if (m_signInButton->isEnabled()) {
        startAuthentication();
    }
    event->accept();
}

void WelcomeScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // From the bottom-leading corner to the top-trailing one: warm dark grey into deep magenta.
    QLinearGradient gradient(rect().bottomLeft(), rect().topRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.188f, 0.184f, 0.176f));
    gradient.setColorAt(1, QColor::fromRgbF(0.557f, 0.0f, 0.4f));
    painter.fillRect(rect(), gradient);
    QRectF iconRect(0, 0, iconSize, iconSize);
    iconRect.moveCenter(QRectF(rect()).center());
    m_icon->render(&painter, iconRect);
}

} // namespace vorlix
