#include "App/SignIn/SignInBrowser.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Logging/Logger.h"
#include "Net/Environment/VorlixClientEnvironment.h"
#include "UIShared/Geometry/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <unistd.h>

namespace vorlix {

namespace {

const Logger& browserLogger()
{
    static const Logger logger("app.vorlix.vorlix", "SignInBrowser");
    return logger;
}

bool isWebPage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The window the page opens over: the active one, else the first one shown, else none.
QWidget* anchorWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            return window;
    return nullptr;
}

} // namespace

// The page watches every navigation of its own frames: the callback ends the sign-in before
// anything of it is loaded and is never fetched, whatever asked for it (the page itself, an
// image, a script), and only web pages open.
class SignInBrowserWindow : public QWidget {
public:
    SignInBrowserWindow(WebEngineViews::SignInProfile& profile, const QUrl& url, const WebAuthenticationSession::Callback& callback,
        WebAuthenticationSession::CompletionHandler finished, QWidget* anchor)
        : QWidget(anchor, Qt::Window)
        , m_finished(std::move(finished))
    {
        setObjectName(QStringLiteral("sign-in-browser"));
        setWindowTitle(QStringLiteral("Sign In"));
        setAccessibleName(windowTitle());
        setAttribute(Qt::WA_DeleteOnClose);
        resize(520, 720);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        WebEngineViews::SignInPageHooks hooks;
        hooks.blocksRequest = [this, callback](const QUrl& requested, bool isMainFrame) {
            if (!callback.matchesURL(requested))
                return false;
            if (isMainFrame)
                report(requested, nullptr);
            return true;
        };
        hooks.acceptsNavigation = [this, callback](const QUrl& requested, bool isMainFrame) {
            if (callback.matchesURL(requested)) {
                if (isMainFrame)
                    report(requested, nullptr);
                return false;
            }
            if (!isWebPage(requested)) {
                browserLogger().info("Refusing to open a page that is not http(s) in the sign-in browser");
                return false;
            }
            return true;
        };
        hooks.titleChanged = [this](const QString& title) {
            if (!title.isEmpty())
                setWindowTitle(title);
        };
        m_view = profile.makePageView(url, std::move(hooks), this);
        layout->addWidget(m_view);
        if (anchor)
            moveWithinScreen(*this, anchor->geometry().center() - rect().center());
    }

    ~SignInBrowserWindow() override
    {
        // The page, which goes with its view, goes before its profile can.
        delete m_view;
    }

    // Taken away by the session: no report, and gone from the event loop, since the request
    // may come from inside one of the page's own calls.
    void dismiss()
    {
        m_finished = nullptr;
        hide();
        deleteLater();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        report(std::nullopt, std::make_exception_ptr(WebAuthenticationSession::Error(WebAuthenticationSession::Error::Case::canceledLogin)));
        QWidget::closeEvent(event);
    }

private:
    void report(std::optional<QUrl> url, std::exception_ptr error)
    {
        if (auto finished = std::exchange(m_finished, nullptr))
            finished(std::move(url), std::move(error));
    }

    WebAuthenticationSession::CompletionHandler m_finished;
    QWidget* m_view = nullptr;
};

std::filesystem::path SignInBrowser::defaultStorage()
{
    return AppPaths::applicationSupport() / "app.vorlix.vorlix" / "SignInBrowser";
}

void SignInBrowser::prepareProcess()
{
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
}

QString SignInBrowser::callbackScheme()
{
    return VorlixClientEnvironment::local.authCallbackURL().scheme();
}

SignInBrowser::SignInBrowser(std::filesystem::path storage) : m_storage(std::move(storage)) { }

SignInBrowser::~SignInBrowser()
{
    for (auto& window : m_windows)
        delete window.data();
    m_profile.reset();
}

QWidget* SignInBrowser::window() const
{
    return m_window.data();
}

WebEngineViews::SignInProfile* SignInBrowser::makeProfile(WebEngineViews& views)
{
    if (m_profile)
        return m_profile.get();
    // Cookies and site data stay between sign-ins, as the user's own browser keeps them, in a
    // folder that is private from the moment it exists.
    PrivateDirectory::create(m_storage);
    WebEngineViews::SignInProfileSetup setup;
    setup.name = QStringLiteral("SignIn");
    setup.storagePath = QString::fromStdString((m_storage / "Storage").string());
    setup.cachePath = QString::fromStdString((m_storage / "Cache").string());
    // The page's own checks stop navigations to the callback before they get to the engine.
    setup.refusedScheme = callbackScheme().toUtf8();
    setup.downloadRefused = [] { browserLogger().info("Refusing a download in the sign-in browser"); };
    m_profile = views.makeSignInProfile(std::move(setup));
    return m_profile.get();
}

bool SignInBrowser::present(const QUrl& url, const WebAuthenticationSession::Callback& callback, WebAuthenticationSession::CompletionHandler finished)
{
    if (!isWebPage(url) || !finished)
        return false;
    WebEngineViews* views = WebEngineViews::shared();
    if (!views)
        return false;
    // One page at a time: a newer session's page replaces an older one's, whose session ends
    // as if the user had closed it.
    if (m_window)
        m_window->close();
    WebEngineViews::SignInProfile* profile = nullptr;
    try {
        profile = makeProfile(*views);
    } catch (const std::exception& error) {
        browserLogger().error("The sign-in browser's folder cannot be made: {}", error.what());
        // Told from the event loop: the session has not finished starting yet.
        QTimer::singleShot(0, qApp, [finished = std::move(finished)] {
            finished(std::nullopt, std::make_exception_ptr(WebAuthenticationSession::Error(WebAuthenticationSession::Error::Case::presentationContextInvalid)));
        });
        return true;
    }
    auto* window = new SignInBrowserWindow(*profile, url, callback, std::move(finished), anchorWindow());
    m_window = window;
    std::erase_if(m_windows, [](const auto& w) { return w.isNull(); });
    m_windows.emplace_back(window);
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

void SignInBrowser::dismiss()
{
    if (m_window)
        m_window->dismiss();
    m_window = nullptr;
}

} // namespace vorlix
