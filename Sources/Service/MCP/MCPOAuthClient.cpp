#include "Service/MCP/MCPOAuthClient.h"

#include "Base/Async/Event.h"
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

// The query items as written, each value percent-decoded; a name without "=" has no value.
struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};

std::vector<QueryItem> queryItems(const QUrl& url)
{
    std::vector<QueryItem> items;
    if (!url.hasQuery())
        return items;
    const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray& part : query.split('&')) {
        const qsizetype equals = part.indexOf('=');
        QueryItem item;
        item.name = QByteArray::fromPercentEncoding(equals < 0 ? part : part.left(equals)).toStdString();
        if (equals >= 0)
            item.value = QByteArray::fromPercentEncoding(part.mid(equals + 1)).toStdString();
        items.push_back(std::move(item));
    }
    return items;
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
    holder->session = WebAuthenticationSession::make(
        authorizationURL, std::string(callbackScheme), [weak](std::optional<QUrl> callbackURL, std::exception_ptr error) {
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
    for (const auto& item : queryItems(callbackURL)) {
        if (item.name != "error")
            continue;
        if (!item.value)
            return;
        if (*item.value == "access_denied")
            throw Error::authorizationCancelled();
        throw Error::authorizationFailed(*item.value);
    }
}

Task<> authorize(QUrl authorizationURL, std::stop_token stop)
{
    const QUrl callbackURL = co_await runAuthSession(std::move(authorizationURL), std::move(stop));
    checkCallback(callbackURL);
}

} // namespace vorlix::MCPOAuthClient
