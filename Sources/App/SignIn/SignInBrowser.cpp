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
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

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

// Stops every request for the callback, whatever asked for it (the page itself, an image, a
// script): the callback carries the code and is never sent anywhere.
class CallbackInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    CallbackInterceptor(WebAuthenticationSession::Callback callback, std::function<void(const QUrl&)> onMainFrame, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_callback(std::move(callback))
        , m_onMainFrame(std::move(onMainFrame))
    { }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        if (!m_callback.matchesURL(url))
            return;
        info.block(true);
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            m_onMainFrame(url);
    }

private:
    WebAuthenticationSession::Callback m_callback;
    std::function<void(const QUrl&)> m_onMainFrame;
};

// The scheme of the local service's callback. Known to the engine, a navigation to it is an
// ordinary one, seen by the page before anything happens, rather than an external protocol
// handed to the desktop (and only after a user's gesture).
QString callbackScheme()
{
    return VorlixClientEnvironment::local.authCallbackURL().scheme();
}

// Answers every request of the callback scheme with a refusal; the page's own checks stop
// navigations to it before they get here.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

} // namespace

// One sign-in page: it watches every navigation of its own frames.
class SignInPage : public QWebEnginePage {
public:
    SignInPage(QWebEngineProfile* profile, WebAuthenticationSession::Callback callback, std::function<void(const QUrl&)> onCallback, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_callback(std::move(callback))
        , m_onCallback(std::move(onCallback))
    {
        setUrlRequestInterceptor(new CallbackInterceptor(m_callback, m_onCallback, this));
        settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // Matched before anything is loaded: the callback ends the sign-in and is never fetched.
        if (m_callback.matchesURL(url)) {
            if (isMainFrame)
                m_onCallback(url);
            return false;
        }
        if (!isWebPage(url)) {
            browserLogger().info("Refusing to open a page that is not http(s) in the sign-in browser");
            return false;
        }
        return true;
    }

    // The sign-in happens in this one page: no pop-ups, tabs or windows.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    WebAuthenticationSession::Callback m_callback;
    std::function<void(const QUrl&)> m_onCallback;
};

class SignInBrowserWindow : public QWidget {
public:
    SignInBrowserWindow(QWebEngineProfile* profile, const QUrl& url, const WebAuthenticationSession::Callback& callback,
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
        m_view = new QWebEngineView(this);
        m_page = new SignInPage(profile, callback, [this](const QUrl& matched) { report(matched, nullptr); }, m_view);
        m_view->setPage(m_page);
        layout->addWidget(m_view);
        connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
            if (!title.isEmpty())
                setWindowTitle(title);
        });
        m_page->load(url);
        if (anchor)
            moveWithinScreen(*this, anchor->geometry().center() - rect().center());
    }

    ~SignInBrowserWindow() override
    {
        // The page goes before its profile can.
        delete m_page;
    }

    QWebEnginePage* page() const { return m_page; }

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
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr;
};

std::filesystem::path SignInBrowser::defaultStorage()
{
    return AppPaths::applicationSupport() / "app.vorlix.vorlix" / "SignInBrowser";
}

void SignInBrowser::prepareProcess()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QWebEngineUrlScheme scheme(callbackScheme().toUtf8());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(scheme);
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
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

QWebEngineProfile* SignInBrowser::makeProfile()
{
    if (m_profile)
        return m_profile.get();
    // Cookies and site data stay between sign-ins, as the user's own browser keeps them, in a
    // folder that is private from the moment it exists.
    PrivateDirectory::create(m_storage);
    auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("SignIn"));
    profile->setPersistentStoragePath(QString::fromStdString((m_storage / "Storage").string()));
    profile->setCachePath(QString::fromStdString((m_storage / "Cache").string()));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->installUrlSchemeHandler(callbackScheme().toUtf8(), new RefusingSchemeHandler(profile.get()));
    QObject::connect(profile.get(), &QWebEngineProfile::downloadRequested, profile.get(), [](QWebEngineDownloadRequest* download) {
        browserLogger().info("Refusing a download in the sign-in browser");
        download->cancel();
    });
    m_profile = std::move(profile);
    return m_profile.get();
}

bool SignInBrowser::present(const QUrl& url, const WebAuthenticationSession::Callback& callback, WebAuthenticationSession::CompletionHandler finished)
{
    if (!isWebPage(url) || !finished)
        return false;
    // One page at a time: a newer session's page replaces an older one's, whose session ends
    // as if the user had closed it.
    if (m_window)
        m_window->close();
    QWebEngineProfile* profile = nullptr;
    try {
        profile = makeProfile();
    } catch (const std::exception& error) {
        browserLogger().error("The sign-in browser's folder cannot be made: {}", error.what());
        // Told from the event loop: the session has not finished starting yet.
        QTimer::singleShot(0, qApp, [finished = std::move(finished)] {
            finished(std::nullopt, std::make_exception_ptr(WebAuthenticationSession::Error(WebAuthenticationSession::Error::Case::presentationContextInvalid)));
        });
        return true;
    }
    auto* window = new SignInBrowserWindow(profile, url, callback, std::move(finished), anchorWindow());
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
