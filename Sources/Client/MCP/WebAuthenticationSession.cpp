#include "Client/MCP/WebAuthenticationSession.h"

#include "Base/Logging/Logger.h"
#include "Client/MCP/AuthenticationCallbackChannel.h"
#include "Client/MCP/MCPDownload.h"

#include <QDesktopServices>

namespace vorlix {

namespace {

const Logger& sessionLogger()
{
    static const Logger logger("app.vorlix.vorlixapp", "WebAuthenticationSession");
    return logger;
}

WebAuthenticationSession::BrowserLauncher& launcher()
{
    static WebAuthenticationSession::BrowserLauncher current = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return current;
}

// The session that waits for its callback; sessions live on the main thread.
std::weak_ptr<WebAuthenticationSession>& waitingSession()
{
    static std::weak_ptr<WebAuthenticationSession> session;
    return session;
}

} // namespace

std::string WebAuthenticationSession::Error::description() const
{
    return "The operation couldn't be completed. (com.apple.AuthenticationServices.WebAuthenticationSession error "
        + std::to_string(int(m_case)) + ".)";
}

std::shared_ptr<WebAuthenticationSession> WebAuthenticationSession::make(QUrl url, std::string callbackScheme, CompletionHandler completion)
{
    return std::shared_ptr<WebAuthenticationSession>(new WebAuthenticationSession(std::move(url), std::move(callbackScheme), std::move(completion)));
}

WebAuthenticationSession::WebAuthenticationSession(QUrl url, std::string callbackScheme, CompletionHandler completion)
    : m_url(std::move(url))
    , m_callbackScheme(std::move(callbackScheme))
    , m_completion(std::move(completion))
{ }

WebAuthenticationSession::~WebAuthenticationSession() = default;

bool WebAuthenticationSession::start()
{
    if (m_waiting || !m_completion)
        return false;
    // Only a web page is opened for the user, never whatever else the address could name.
    if (!MCPDownload::isHTTPURL(m_url)) {
        sessionLogger().error("Refusing to open a sign-in address that is not http(s)");
        return false;
    }
    if (const auto other = waitingSession().lock(); other && other->m_waiting)
        return false;
    if (!AuthenticationCallbackChannel::listen())
        return false;
    m_waiting = true;
    waitingSession() = weak_from_this();
    if (!launcher() || !launcher()(m_url)) {
        m_waiting = false;
        waitingSession().reset();
        return false;
    }
    return true;
}

void WebAuthenticationSession::cancel()
{
    if (m_waiting)
        complete(std::nullopt, std::make_exception_ptr(Error(Error::Case::canceledLogin)));
}

WebAuthenticationSession::BrowserLauncher WebAuthenticationSession::setBrowserLauncher(BrowserLauncher replacement)
{
    return std::exchange(launcher(), std::move(replacement));
}

void WebAuthenticationSession::deliverCallback(const std::optional<QUrl>& url)
{
    const auto session = waitingSession().lock();
    if (!session || !session->m_waiting) {
        sessionLogger().info("Ignoring a sign-in callback while no sign-in is waiting");
        return;
    }
    if (url && url->scheme().compare(QString::fromStdString(session->m_callbackScheme), Qt::CaseInsensitive) != 0) {
        sessionLogger().info("Ignoring a sign-in callback of another scheme");
        return;
    }
    session->complete(url, nullptr);
}

void WebAuthenticationSession::complete(std::optional<QUrl> callbackURL, std::exception_ptr error)
{
    m_waiting = false;
    if (waitingSession().lock().get() == this)
        waitingSession().reset();
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(std::move(callbackURL), std::move(error));
}

} // namespace vorlix
