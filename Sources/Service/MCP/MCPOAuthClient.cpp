#include "Service/MCP/MCPOAuthClient.h"

#include "Base/Async/Event.h"
#include "Base/Core/Crypto.h"
#include "Service/MCP/WebAuthenticationSession.h"

#include <memory>
#include <optional>

namespace vorlix::MCPOAuthClient {

namespace {

// Keeps the session alive until its completion has run.
struct Holder {
    std::shared_ptr<WebAuthenticationSession> session;
    Event done;
    std::optional<QUrl> callbackURL;
    std::exception_ptr error;
};

// A state of our own: as many random bytes as the service's own requests carry.
constexpr std::size_t stateBytes = 16;

// The address with `state` as its only "state" item, after the others, which keep their
// encoding exactly as the service wrote it.
QUrl withState(const QUrl& url, const std::string& state)
{
    QByteArray query;
    for (const QByteArray& part : url.query(QUrl::FullyEncoded).toUtf8().split('&')) {
        const qsizetype equals = part.indexOf('=');
        if (part.isEmpty() || QByteArray::fromPercentEncoding(equals < 0 ? part : part.left(equals)) == "state")
            continue;
        query += part + '&';
    }
    query += "state=" + QByteArray::fromStdString(state);
    QUrl stated = url;
    stated.setQuery(QString::fromUtf8(query), QUrl::StrictMode);
    return stated;
}

} // namespace

std::string Error::description() const
{
    switch (m_case) {
    case Case::authorizationFailed: return "authorizationFailed(" + m_message + ")";
    case Case::authorizationCancelled: break;
    }
    return "authorizationCancelled";
}

Task<QUrl> runAuthSession(QUrl authorizationURL, std::stop_token stop)
{
    auto holder = std::make_shared<Holder>();
    std::weak_ptr<Holder> weak = holder;
    // The flow ends on the callback that carries the request's own state: a page that sends
    // the browser to our scheme by itself knows none, and ends nothing. An address that brings
    // none is given one of ours, so that no sign-in waits for just any link of our scheme.
    auto state = WebAuthenticationSession::queryValue(authorizationURL, "state");
    if (!state || !*state || (*state)->empty()) {
        state = randomHex(stateBytes);
        authorizationURL = withState(authorizationURL, **state);
    }
    const auto callback = WebAuthenticationSession::Callback::customScheme(std::string(callbackScheme)).carryingState(std::move(**state));
    holder->session = WebAuthenticationSession::make(
        authorizationURL, std::move(callback), [weak](std::optional<QUrl> callbackURL, std::exception_ptr error) {
            const auto current = weak.lock();
            if (!current)
                return;
            current->callbackURL = std::move(callbackURL);
            current->error = std::move(error);
            current->done.set();
        });
    holder->session->setPrefersEphemeralWebBrowserSession(false);
    if (!holder->session->start()) {
        holder->session.reset();
        throw Error::authorizationFailed("Could not start session");
    }
    try {
        co_await holder->done.wait(stop);
    } catch (const std::exception& error) {
        if (!isCancellation(error))
            throw;
        // The caller gave up: the waiting session ends like one the user cancelled.
        const auto stopped = std::current_exception();
        holder->session->cancel();
        holder->session.reset();
        throw Error::authorizationCancelled(stopped);
    }
    holder->session.reset();
    if (holder->error) {
        try {
            std::rethrow_exception(holder->error);
        } catch (const WebAuthenticationSession::Error& error) {
            if (error.errorCase() == WebAuthenticationSession::Error::Case::canceledLogin)
                throw Error::authorizationCancelled();
            throw Error::authorizationFailed(error.description());
        } catch (const std::exception& error) {
            throw Error::authorizationFailed(error.what());
        }
    }
    if (!holder->callbackURL)
        throw Error::authorizationFailed("Empty callback");
    QUrl callbackURL = *holder->callbackURL;
    co_return callbackURL;
}

void checkCallback(const QUrl& callbackURL)
{
    const auto error = WebAuthenticationSession::queryValue(callbackURL, "error");
    if (!error || !*error)
        return;
    if (**error == "access_denied")
        throw Error::authorizationCancelled();
    throw Error::authorizationFailed(**error);
}

Task<> authorize(QUrl authorizationURL, std::stop_token stop)
{
    const QUrl callbackURL = co_await runAuthSession(std::move(authorizationURL), std::move(stop));
    checkCallback(callbackURL);
}

} // namespace vorlix::MCPOAuthClient
