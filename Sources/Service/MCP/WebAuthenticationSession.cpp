/*
 * Runs a web sign-in: start() shows the address in a presenter or in the user's browser, and the
 * session then waits until a matching callback URL, an error or cancel() ends it. A presenter
 * reports to its own session through a closure, while browser callbacks enter through the static
 * deliverCallback(), which finds the session in one process-wide slot. Both routes, and cancel(),
 * end in complete(), which hands the result to the completion handler. The shared launcher and
 * slot have no lock, so the calls belong on the main thread.
 */
#include "Service/MCP/WebAuthenticationSession.h"

#include "Base/Logging/Logger.h"
#include "Service/MCP/AuthenticationCallbackChannel.h"
#include "Service/MCP/MCPDownload.h"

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
    // Returned by reference, so setBrowserLauncher() can swap the function that later starts will
    // use.
    static WebAuthenticationSession::BrowserLauncher current = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return current;
}

// The session that waits for its callback; sessions live on the main thread.
std::weak_ptr<WebAuthenticationSession>& waitingSession()
{
    // Weak, so waiting does not keep a session alive: whoever called make() must hold the pointer
    // until the completion has run.
    static std::weak_ptr<WebAuthenticationSession> session;
    return session;
}

} // namespace

std::string WebAuthenticationSession::Error::description() const
{
    // The number is the enum's own value, so canceledLogin reads "error 1.)".
    return "The operation couldn't be completed. (com.apple.AuthenticationServices.WebAuthenticationSession error "
        + std::to_string(int(m_case)) + ".)";
}

WebAuthenticationSession::Callback::Callback(std::string scheme, std::string host, std::string path)
    : m_scheme(std::move(scheme))
    , m_host(std::move(host))
    , m_path(std::move(path))
{ }

WebAuthenticationSession::Callback WebAuthenticationSession::Callback::customScheme(std::string scheme)
{
    // The host stays empty, and that is what isCustomScheme() goes by.
    return Callback(QString::fromStdString(scheme).toLower().toStdString(), {}, {});
}

WebAuthenticationSession::Callback WebAuthenticationSession::Callback::https(std::string host, std::string path)
{
    return Callback("https", QString::fromStdString(host).toLower().toStdString(), std::move(path));
}

WebAuthenticationSession::Callback WebAuthenticationSession::Callback::carryingState(std::string state) const
{
    auto callback = *this;
    callback.m_state = std::move(state);
    return callback;
}

// The outer optional says whether the item exists, the inner one whether it has a value: "?state"
// gives an empty inner optional, "?state=" an empty string.
std::optional<std::optional<std::string>> WebAuthenticationSession::queryValue(const QUrl& url, std::string_view name)
{
    if (!url.hasQuery())
        return std::nullopt;
    // Split while still encoded, so an escaped separator stays inside its value: "state=a%26b&x=1"
    // gives "a&b" for state.
    const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray& part : query.split('&')) {
        const qsizetype equals = part.indexOf('=');
        if (QByteArray::fromPercentEncoding(equals < 0 ? part : part.left(equals)).toStdString() != name)
            continue;
        if (equals < 0)
            return std::optional<std::string> {};
        // Only the first "=" separates name from value, so "state=a=b" gives "a=b".
        return std::optional<std::string>(QByteArray::fromPercentEncoding(part.mid(equals + 1)).toStdString());
    }
    return std::nullopt;
}

bool WebAuthenticationSession::Callback::matchesURL(const QUrl& url) const
{
    if (!url.isValid() || url.scheme().compare(QString::fromStdString(m_scheme), Qt::CaseInsensitive) != 0)
        return false;
    // A missing item fails, and so does one without "=", since its empty optional never equals the
    // state that is set here.
    if (m_state) {
        const auto state = queryValue(url, "state");
        if (!state || *state != m_state)
            return false;
    }
    if (isCustomScheme())
        return true;
    // The whole authority and the whole path: a longer path, another port, credentials in front
    // of the host or a host that only begins or ends like ours are another page.
    return url.userInfo().isEmpty() && url.host(QUrl::FullyEncoded).compare(QString::fromStdString(m_host), Qt::CaseInsensitive) == 0
        && url.port(443) == 443 && url.path(QUrl::FullyEncoded) == QString::fromStdString(m_path);
}

std::shared_ptr<WebAuthenticationSession> WebAuthenticationSession::make(QUrl url, std::string callbackScheme, CompletionHandler completion)
{
    return make(std::move(url), Callback::customScheme(std::move(callbackScheme)), std::move(completion));
}

std::shared_ptr<WebAuthenticationSession> WebAuthenticationSession::make(QUrl url, Callback callback, CompletionHandler completion)
{
    // The constructor is private, which rules out make_shared. The session must be owned by a
    // shared_ptr, because both ways of starting rely on weak_from_this().
    return std::shared_ptr<WebAuthenticationSession>(new WebAuthenticationSession(std::move(url), std::move(callback), std::move(completion)));
}

WebAuthenticationSession::WebAuthenticationSession(QUrl url, Callback callback, CompletionHandler completion)
    : m_url(std::move(url))
    , m_callback(std::move(callback))
    , m_completion(std::move(completion))
{ }

// Destroying a waiting session does not call its completion.
WebAuthenticationSession::~WebAuthenticationSession()
{
    // A page still on show belongs to nobody once its session is gone.
    if (m_waiting && m_presenter)
        m_presenter->dismiss();
}

bool WebAuthenticationSession::start()
{
    // complete() empties the handler, so a finished session cannot start again, while one whose
    // start was refused still has it and may be retried.
    if (m_waiting || !m_completion)
        return false;
    // Only a web page is opened for the user, never whatever else the address could name.
    if (!MCPDownload::isHTTPURL(m_url)) {
        sessionLogger().error("Refusing to open a sign-in address that is not http(s)");
        return false;
    }
    return m_presenter ? startInPresenter() : startInBrowser();
}

bool WebAuthenticationSession::startInPresenter()
{
    m_waiting = true;
    // The presenter may report before it returns; the report reaches this session only while
    // it waits and lives.
    const bool shown = m_presenter->present(m_url, m_callback, [weak = weak_from_this()](std::optional<QUrl> callbackURL, std::exception_ptr error) {
        // The closure holds a weak pointer because the session owns the presenter, and a strong
        // one kept there would form a cycle. The locked pointer keeps the session alive while
        // complete() runs, even if the handler drops the last outside reference.
        const auto self = weak.lock();
        if (!self || !self->m_waiting)
            return;
        // Without an error, a missing or foreign URL is ignored and the session goes on waiting;
        // an error ends it whatever the URL.
        if (!error && (!callbackURL || !self->m_callback.matchesURL(*callbackURL)))
            return;
        self->complete(std::move(callbackURL), std::move(error));
    });
    if (!shown)
        m_waiting = false;
    return shown;
}

bool WebAuthenticationSession::startInBrowser()
{
    // The user's browser loads an https callback like any other page: it never comes back here.
    if (!m_callback.isCustomScheme()) {
        sessionLogger().error("An https sign-in callback needs a presenter of its own");
        return false;
    }
    // A session left in the slot that no longer waits does not block a new one.
    if (const auto other = waitingSession().lock(); other && other->m_waiting)
        return false;
    // Listening comes before the browser opens, so that the callback has somewhere to arrive.
    if (!AuthenticationCallbackChannel::listen())
        return false;
    m_waiting = true;
    waitingSession() = weak_from_this();
    // An empty launcher counts as a failed start. Either way the slot is freed again, so that this
    // or another session can start later.
    if (!launcher() || !launcher()(m_url)) {
        m_waiting = false;
        waitingSession().reset();
        return false;
    }
    return true;
}

void WebAuthenticationSession::cancel()
{
    if (!m_waiting)
        return;
    // complete() dismisses the page only when there is no error, so a cancellation has to do it
    // here.
    if (m_presenter)
        m_presenter->dismiss();
    complete(std::nullopt, std::make_exception_ptr(Error(Error::Case::canceledLogin)));
}

WebAuthenticationSession::BrowserLauncher WebAuthenticationSession::setBrowserLauncher(BrowserLauncher replacement)
{
    return std::exchange(launcher(), std::move(replacement));
}

void WebAuthenticationSession::deliverCallback(const std::optional<QUrl>& url)
{
    // The lock holds the session until complete() has returned.
    const auto session = waitingSession().lock();
    if (!session || !session->m_waiting) {
        sessionLogger().info("Ignoring a sign-in callback while no sign-in is waiting");
        return;
    }
    // A URL that does not match leaves the session waiting for its own.
    if (url && !session->m_callback.matchesURL(*url)) {
        sessionLogger().info("Ignoring a sign-in callback that is not the waiting sign-in's");
        return;
    }
    session->complete(url, nullptr);
}

void WebAuthenticationSession::complete(std::optional<QUrl> callbackURL, std::exception_ptr error)
{
    // Cleared first, so that a report the presenter makes while being dismissed is dropped, and
    // cancel() called from the handler does nothing.
    m_waiting = false;
    // Whatever ended the session, the page goes with it.
    if (m_presenter && !error)
        m_presenter->dismiss();
    // A session with a presenter never enters the slot, so another session's entry must be left
    // alone.
    if (waitingSession().lock().get() == this)
        waitingSession().reset();
    // Moved out before the call, so the handler runs at most once even if it calls back into this
    // session. The explicit reset is needed because a moved-from std::function is not guaranteed
    // to be empty.
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(std::move(callbackURL), std::move(error));
}

} // namespace vorlix
