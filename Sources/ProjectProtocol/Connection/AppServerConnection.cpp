#include "ProjectProtocol/Connection/AppServerConnection.h"

#include "Base/Async/Detach.h"
#include "Base/Async/PostTo.h"
#include "Base/Async/Race.h"

namespace vorlix {

struct AppServerConnection::Forwarding {
    AsyncStream<AppServerEvent> incoming;
    AsyncStream<AppServerEvent>::Continuation out;
    std::shared_ptr<SubscriptionRouter> router;
    std::stop_source stop;
};

namespace {
std::pair<AsyncStream<AppServerEvent>, AsyncStream<AppServerEvent>::Continuation> makeEventStream()
{
    return AsyncStream<AppServerEvent>::makeStream();
}
} // namespace

AppServerConnection::AppServerConnection(SendOperation send, DisconnectOperation disconnect)
    : m_send(std::move(send))
    , m_disconnect(std::move(disconnect))
    , m_events(makeEventStream().first)
{
}

std::shared_ptr<AppServerConnection> AppServerConnection::make(
    AsyncStream<AppServerEvent> incoming, SendOperation send, DisconnectOperation disconnect)
{
    std::shared_ptr<AppServerConnection> connection(new AppServerConnection(std::move(send), std::move(disconnect)));
    auto [events, continuation] = AsyncStream<AppServerEvent>::makeStream();
    connection->m_events = std::move(events);
    connection->m_eventsContinuation.emplace(continuation);
    connection->m_isConnected.set(true);
    connection->m_forwarding = std::make_shared<Forwarding>(
        Forwarding { std::move(incoming), std::move(continuation), connection->m_router, std::stop_source() });
    detach(forward(connection->m_forwarding, connection), asyncLogger());
    return connection;
}

Task<> AppServerConnection::forward(std::shared_ptr<Forwarding> forwarding, std::weak_ptr<AppServerConnection> connection)
{
    const std::stop_token stop = forwarding->stop.get_token();
    for (;;) {
        std::optional<AppServerEvent> event;
        try {
            event = co_await forwarding->incoming.next(stop);
        } catch (...) {
            // A stop, or the other side failing its stream: either way nothing more comes in.
            break;
        }
        if (!event || stop.stop_requested())
            break;
        // A subscription's event handler that throws must not end the connection's forwarding.
        callGuarded("a subscription's event sink", [&] { forwarding->router->route(event->wireEvent()); });
        forwarding->out.yield(std::move(*event));
    }
    if (auto alive = connection.lock())
        alive->m_isConnected.set(false);
    forwarding->out.finish();
}

Task<> AppServerConnection::send(AppServerClientMessage message, std::stop_token stop)
{
    // The operation is copied so the call does not depend on this object outliving it.
    auto operation = m_send;
    co_await operation(std::move(message), std::move(stop));
}

Task<> AppServerConnection::disconnect(std::stop_token stop)
{
    if (!isConnected())
        co_return;
    // Set before anything is awaited, so a second call meanwhile returns here.
    m_isConnected.set(false);
    auto done = runDisconnect(shared_from_this());
    co_await race(std::move(done), std::nullopt, std::move(stop));
}

Task<> AppServerConnection::runDisconnect(std::shared_ptr<AppServerConnection> self)
{
    if (self->m_disconnect) {
        auto operation = self->m_disconnect;
        try {
            co_await operation();
        } catch (...) {
            // The other side's close cannot fail; if one does, the connection still closes.
            logDetachedFailure(asyncLogger(), "a connection's disconnect operation", std::current_exception());
        }
    }
    if (self->m_forwarding) {
        self->m_forwarding->stop.request_stop();
        self->m_forwarding.reset();
    }
    if (self->m_eventsContinuation)
        self->m_eventsContinuation->finish();
}

void AppServerConnection::disconnectInBackground()
{
    detach(disconnect(), asyncLogger());
}

Task<> AppServerConnection::sendUnsubscribe(SendOperation send, AppServerSubscriptionID id, std::stop_token stop)
{
    AppServerClientMessage request = AppServerClientMessage::UnsubscribeResource { std::move(id) };
    try {
        co_await send(std::move(request), stop);
    } catch (...) {
        // The sink is gone either way; only a stop of the caller's own is news to the caller.
        if (stop.stop_requested())
            throw;
    }
}

} // namespace vorlix
