#include "AppServer/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnectionState.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Event.h"
#include "Base/Async/PostTo.h"

#include <QPointer>

namespace vorlix {

namespace {

using EventContinuation = AsyncStream<AppServerEvent>::Continuation;

// Pulls the connection's events one at a time: the next is taken from the fair queue only once
// the connection has taken this one, so the queue, not a buffer behind it, decides the order.
Task<> pumpEvents(QPointer<AppServer> server, AppServer::ConnectionID connectionID, EventContinuation out, std::stop_token stop)
{
    auto taken = std::make_shared<Event>();
    out.setOnConsumed([taken](const AppServerEvent&) { taken->set(); });
    while (server) {
        std::optional<AppServerEvent> event;
        try {
            event = co_await server->nextEvent(connectionID, stop);
        } catch (...) {
            break;
        }
        if (!event)
            break;
        *taken = Event();
        if (out.yield(std::move(*event)) != AsyncStream<AppServerEvent>::YieldResult::Enqueued)
            break;
        try {
            co_await taken->wait(stop);
        } catch (...) {
            break;
        }
    }
    out.finish();
}

Task<> sendToServer(QPointer<AppServer> server, AppServer::ConnectionID connectionID, AppServerClientMessage message, std::stop_token)
{
    if (!server)
        co_return;
    auto handling = server->receive(std::move(message), connectionID);
    if (!handling)
        co_return; // the connection is closed: dropped without a report
    co_await std::move(*handling);
}

Task<> disconnectFromServer(QPointer<AppServer> server, AppServer::ConnectionID connectionID)
{
    if (!server)
        co_return;
    if (auto found = server->connections.find(connectionID); found != server->connections.end())
        found->second->stream->finish();
    co_await server->closeConnection(connectionID);
}

Task<> runHandler(QPointer<AppServer> server, AppServerClientMessage message, AppServer::ConnectionID connectionID, std::string name, Logger logger)
{
    if (!server)
        co_return;
    std::exception_ptr failure;
    try {
        co_await server->handle(std::move(message), connectionID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (!isCancellation(failure))
        logger.error("Handler [{}] failed: {}", name, describeFailure(failure));
    std::rethrow_exception(failure);
}

} // namespace

Task<std::shared_ptr<AppServerConnection>> AppServer::openConnection(AppServerConnectionSource source, std::stop_token)
{
    const ConnectionID connectionID { UUID::random() };
    auto state = std::make_shared<ConnectionState>();
    state->connectedAt = Clock::current().wallNow();
    state->source = std::move(source);
    QPointer<AppServer> server(this);
    // A client that stops reading must not grow the server without end; closed later, not
    // inside the publisher that noticed.
    state->stream->setPendingByteBudget(FairEventStream::defaultPendingByteBudget, [server, connectionID] {
        postTo(server, [server, connectionID] {
            if (!server)
                return;
            server->logger().error("Closing connection {}: its client is not reading its events", connectionID.rawValue.uuidString());
            detach(server->closeConnection(connectionID), server->logger());
        });
    });
    connections.insert_or_assign(connectionID, state);

    auto [events, continuation] = AsyncStream<AppServerEvent>::makeStream();
    auto pumpStop = std::make_shared<std::stop_source>();
    // A reader that stops listening ends only its stream; the connection stays until disconnect.
    continuation.setOnTermination([pumpStop](auto) { pumpStop->request_stop(); });
    detach(pumpEvents(server, connectionID, continuation, pumpStop->get_token()), m_logger);
    co_return AppServerConnection::make(
        std::move(events),
        [server, connectionID](AppServerClientMessage message, std::stop_token stop) {
            return sendToServer(server, connectionID, std::move(message), std::move(stop));
        },
        [server, connectionID] { return disconnectFromServer(server, connectionID); });
}

Task<std::optional<AppServerEvent>> AppServer::nextEvent(ConnectionID connectionID, std::stop_token stop)
{
    auto found = connections.find(connectionID);
    if (found == connections.end())
        co_return std::nullopt;
    // Held here: the wait touches only the queue, which the state shares.
    std::shared_ptr<FairEventStream> stream = found->second->stream;
    co_return co_await stream->nextEvent(std::move(stop));
}

void AppServer::finishConnectionStream(const ConnectionID& connectionID)
{
    if (auto found = connections.find(connectionID); found != connections.end())
        found->second->stream->cancelWaiter();
}

Task<> AppServer::closeConnection(ConnectionID connectionID, std::stop_token)
{
    if (auto found = connections.find(connectionID); found != connections.end())
        found->second->stream->finish();
    // Simulator streams and subscribers, icon transfers and project sessions are released by
    // their own subsystems when they exist; here the connection's state goes.
    connections.erase(connectionID);
    co_return;
}

std::optional<Task<>> AppServer::receive(AppServerClientMessage message, const ConnectionID& connectionID)
{
    auto found = connections.find(connectionID);
    if (found == connections.end())
        return std::nullopt;
    std::string name = message.handlerName();
    QPointer<AppServer> server(this);
    Logger logger = m_logger;
    return found->second->pendingTaskChain.run(
        [server, message = std::move(message), connectionID, name = std::move(name), logger]() mutable {
            return runHandler(server, std::move(message), connectionID, std::move(name), std::move(logger));
        });
}

Task<> AppServer::handle(AppServerClientMessage message, ConnectionID connectionID, std::stop_token)
{
    auto found = connections.find(connectionID);
    if (const auto* subscribe = std::get_if<AppServerClientMessage::SubscribeResource>(&message.value)) {
        if (found == connections.end())
            co_return;
        JSON parameters;
        try {
            parameters = JSONDecoder::parse(stringFromData(subscribe->payload));
        } catch (const std::exception&) {
            // Kept without parameters: no publisher that matches on them will reach it.
        }
        found->second->subscriptions.insert_or_assign(subscribe->subscriptionID, ConnectionState::SubscriptionRecord { subscribe->kind, std::move(parameters) });
        found->second->stream->addSubscription(subscribe->subscriptionID);
        co_return;
    }
    if (const auto* unsubscribe = std::get_if<AppServerClientMessage::UnsubscribeResource>(&message.value)) {
        if (found == connections.end())
            co_return;
        found->second->subscriptions.erase(unsubscribe->subscriptionID);
        found->second->stream->removeSubscription(unsubscribe->subscriptionID);
        co_return;
    }
    throw GenericError("No handler for " + message.handlerName() + " yet");
}

} // namespace vorlix
