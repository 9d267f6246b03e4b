#include "AppServer/Connection/AppServerConnections.h"

#include "AppServer/Connection/AppServerConnection.h"
#include "AppServer/Subscriptions/SubscriptionRefusal.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Event.h"
#include "Base/Async/PostTo.h"
#include "Base/Async/Sleep.h"

#include <QPointer>

#include <algorithm>
#include <unordered_set>

namespace vorlix {

namespace {

using EventContinuation = AsyncStream<AppServerEvent>::Continuation;
using ConnectionID = AppServerConnections::ConnectionID;
using ConnectionState = AppServerConnections::ConnectionState;

// Pulls the connection's events one at a time: the next is taken from the fair queue only once
// the connection has taken this one, so the queue, not a buffer behind it, decides the order.
// While the queue holds more, the next is handed over as the connection takes one, without a
// round through the event loop; only an empty queue is waited on.
struct PumpRelay {
    std::optional<EventContinuation> out;
    Event taken;
};

// Breaks the cycle between the stream's consumption handler and the relay that holds the
// stream's producer end, however the pump ends.
struct PumpRelayRelease {
    std::shared_ptr<PumpRelay> relay;
    ~PumpRelayRelease()
    {
        if (!relay->out)
            return;
        relay->out->setOnConsumed({});
        relay->out->finish();
        relay->out.reset();
    }
};

Task<> pumpEvents(QPointer<AppServerConnections> server, ConnectionID connectionID, EventContinuation out, std::stop_token stop)
{
    auto relay = std::make_shared<PumpRelay>();
    relay->out.emplace(out);
    const PumpRelayRelease release { relay };
    out.setOnConsumed([server, connectionID, weakRelay = std::weak_ptr<PumpRelay>(relay)](const AppServerEvent&) {
        auto alive = weakRelay.lock();
        if (!alive)
            return;
        if (server && alive->out) {
            if (auto state = server->state(connectionID)) {
                if (auto next = state->stream->dequeueNext()) {
                    if (alive->out->yield(std::move(*next)) == AsyncStream<AppServerEvent>::YieldResult::Enqueued)
                        return;
                }
            }
        }
        alive->taken.set();
    });
    while (server) {
        std::optional<AppServerEvent> event;
        try {
            event = co_await server->nextEvent(connectionID, stop);
        } catch (...) {
            break;
        }
        if (!event)
            break;
        relay->taken = Event();
        if (out.yield(std::move(*event)) != AsyncStream<AppServerEvent>::YieldResult::Enqueued)
            break;
        try {
            co_await relay->taken.wait(stop);
        } catch (...) {
            break;
        }
    }
}

Task<> sendToServer(QPointer<AppServerConnections> server, ConnectionID connectionID, AppServerClientMessage message, std::stop_token stop)
{
    if (!server)
        co_return;
    auto handling = server->receive(std::move(message), connectionID, std::move(stop));
    if (!handling)
        co_return; // the connection is closed: dropped without a report
    co_await std::move(*handling);
}

Task<> disconnectFromServer(QPointer<AppServerConnections> server, ConnectionID connectionID)
{
    if (!server)
        co_return;
    if (auto state = server->state(connectionID))
        state->stream->finish();
    co_await server->closeConnection(connectionID);
}

using Handler = std::function<Task<>(AppServerClientMessage, ConnectionID, std::stop_token)>;

Task<> runHandler(QPointer<AppServerConnections> server, Handler handler, AppServerClientMessage message, ConnectionID connectionID,
    std::string name, Logger logger, std::stop_token stop)
{
    if (!server)
        co_return;
    std::exception_ptr failure;
    try {
        co_await handler(std::move(message), connectionID, std::move(stop));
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

AppServerConnections::AppServerConnections(Host host, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
{
}

AppServerConnections::~AppServerConnections() = default;

Task<std::shared_ptr<AppServerConnection>> AppServerConnections::openConnection(AppServerConnectionSource source, std::stop_token stop)
{
    checkCancellation(stop);
    const ConnectionID connectionID { UUID::random() };
    auto state = std::make_shared<ConnectionState>();
    state->connectedAt = Clock::current().wallNow();
    state->source = std::move(source);
    QPointer<AppServerConnections> server(this);
    // A client that stops reading must not grow the server without end; closed later, not
    // inside the publisher that noticed.
    state->stream->setPendingByteBudget(FairEventStream::defaultPendingByteBudget, [server, connectionID] {
        postTo(server, [server, connectionID] {
            if (!server)
                return;
            server->m_logger.error("Closing connection {}: its client is not reading its events", connectionID.rawValue.uuidString());
            detach(server->closeConnection(connectionID), server->m_logger);
        });
    });
    m_connections.insert_or_assign(connectionID, state);

    auto [events, continuation] = AsyncStream<AppServerEvent>::makeStream();
    auto pumpStop = std::make_shared<std::stop_source>();
    // A reader that stops listening ends only its stream; the connection stays until disconnect.
    continuation.setOnTermination([pumpStop](auto) { pumpStop->request_stop(); });
    detach(pumpEvents(server, connectionID, continuation, pumpStop->get_token()), m_logger);
    co_return AppServerConnection::make(
        std::move(events),
        [server, connectionID](AppServerClientMessage message, std::stop_token sendStop) {
            return sendToServer(server, connectionID, std::move(message), std::move(sendStop));
        },
        [server, connectionID] { return disconnectFromServer(server, connectionID); });
}

Task<std::optional<AppServerEvent>> AppServerConnections::nextEvent(ConnectionID connectionID, std::stop_token stop)
{
    auto found = m_connections.find(connectionID);
    if (found == m_connections.end())
        co_return std::nullopt;
    // Held here: the wait touches only the queue, which the state shares.
    std::shared_ptr<FairEventStream> stream = found->second->stream;
    co_return co_await stream->nextEvent(std::move(stop));
}

void AppServerConnections::finishConnectionStream(const ConnectionID& connectionID)
{
    if (auto found = m_connections.find(connectionID); found != m_connections.end())
        found->second->stream->cancelWaiter();
}

namespace {

// The kinds whose subscriptions keep a project's session in use.
constexpr std::string_view projectSessionKinds[] = { "simulator", "fileText", "fileData", "restoreTimeline", "projectContent", "transcript" };

std::optional<AgentProject::ID> projectNamedBy(const ConnectionState::SubscriptionRecord& record)
{
    const auto found = record.parameters.is_object() ? record.parameters.find("projectID") : record.parameters.end();
    if (found == record.parameters.end() || !found->is_string())
        return std::nullopt;
    return AgentProject::ID(found->get<std::string>());
}

// The project whose session the subscription keeps in use, if it keeps one.
std::optional<AgentProject::ID> sessionProjectOf(const ConnectionState::SubscriptionRecord& record)
{
    if (std::find(std::begin(projectSessionKinds), std::end(projectSessionKinds), record.kind) == std::end(projectSessionKinds))
        return std::nullopt;
    return projectNamedBy(record);
}

using SubscriberCounts = std::unordered_map<AgentProject::ID, std::size_t>;

void countSubscriber(SubscriberCounts& counts, const ConnectionState::SubscriptionRecord& record)
{
    if (auto project = sessionProjectOf(record))
        ++counts[*project];
}

// The project the subscription kept in use when it was the last to; none otherwise.
std::optional<AgentProject::ID> forgetSubscriber(SubscriberCounts& counts, const ConnectionState::SubscriptionRecord& record)
{
    auto project = sessionProjectOf(record);
    if (!project)
        return std::nullopt;
    const auto found = counts.find(*project);
    if (found == counts.end())
        return std::nullopt;
    if (--found->second > 0)
        return std::nullopt;
    counts.erase(found);
    return project;
}

// The projects of the connection's simulator subscriptions, in the order of its table.
std::vector<AgentProject::ID> simulatorProjects(const ConnectionState& state)
{
    std::vector<AgentProject::ID> projects;
    for (const auto& [id, record] : state.subscriptions) {
        if (record.kind != "simulator")
            continue;
        if (auto project = projectNamedBy(record))
            projects.push_back(std::move(*project));
    }
    return projects;
}

// A step of closing that fails must not keep the rest of the connection alive.
Task<> closingStep(Task<> step, Logger log, const char* what)
{
    try {
        co_await std::move(step);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        log.error("Closing a connection: {} failed: {}", what, describeFailure(std::current_exception()));
    }
}

} // namespace

Task<> AppServerConnections::closeConnection(ConnectionID connectionID, std::stop_token stop)
{
    QPointer<AppServerConnections> self(this);
    // Each step looks the connection up afresh: the one before may have let other work run.
    if (auto found = m_connections.find(connectionID); found != m_connections.end())
        found->second->stream->finish();

    if (auto found = m_connections.find(connectionID); found != m_connections.end()) {
        for (const auto& projectID : simulatorProjects(*found->second)) {
            if (!self || !self->m_host.hasProjectSession(projectID))
                continue;
            auto slotIDs = self->m_host.activeStreamSlotIDs(projectID);
            std::sort(slotIDs.begin(), slotIDs.end(), [](const auto& a, const auto& b) { return a.rawValue < b.rawValue; });
            for (const auto& slotID : slotIDs) {
                if (!self)
                    co_return;
                co_await closingStep(self->m_host.stopSimulatorStream(projectID, slotID, connectionID, stop), m_logger, "stopping a simulator stream");
            }
        }
    }
    if (!self)
        co_return;

    if (auto found = m_connections.find(connectionID); found != m_connections.end()) {
        for (const auto& projectID : simulatorProjects(*found->second)) {
            if (!self)
                co_return;
            co_await closingStep(self->m_host.removeSimulatorSubscriber(projectID, stop), m_logger, "removing a simulator subscriber");
        }
    }
    if (!self)
        co_return;

    if (auto found = m_connections.find(connectionID); found != m_connections.end()) {
        for (auto& [id, icon] : found->second->iconSubscriptions) {
            if (icon.sendTask)
                icon.sendTask->cancel();
        }
    }

    // The projects this connection was the last to use: the counts tell, without looking at the
    // other connections.
    std::vector<AgentProject::ID> projects;
    if (auto found = m_connections.find(connectionID); found != m_connections.end()) {
        for (const auto& [id, record] : found->second->subscriptions) {
            if (auto released = forgetSubscriber(m_projectSubscriberCounts, record))
                projects.push_back(std::move(*released));
        }
        m_connections.erase(found);
    }
    for (const auto& projectID : projects) {
        if (!self)
            co_return;
        co_await closingStep(self->m_host.releaseProjectSessionIfUnused(projectID, stop), m_logger, "releasing a project session");
    }
}

std::vector<AgentProject::ID> AppServerConnections::fileSubscriptions(const ConnectionID& connectionID) const
{
    std::vector<AgentProject::ID> projects;
    const auto found = m_connections.find(connectionID);
    if (found == m_connections.end())
        return projects;
    std::unordered_set<AgentProject::ID> seen;
    for (const auto& [id, record] : found->second->subscriptions) {
        auto project = sessionProjectOf(record);
        if (project && seen.insert(*project).second)
            projects.push_back(std::move(*project));
    }
    return projects;
}

void AppServerConnections::refuseSubscription(ConnectionState& state, const AppServerClientMessage::SubscribeResource& subscribe, std::string_view reason)
{
    m_logger.error("Refusing subscription {} ({}): {}", subscribe.subscriptionID.rawValue, subscribe.kind, reason);
    // The refusal needs a place in the queue until the client lets the subscription go; a
    // client that keeps asking past the caps is told no more than this.
    if (state.refusedSubscriptions.size() >= ConnectionState::maximumRefusedSubscriptions)
        return;
    auto payload = subscriptionRefusal(subscribe.kind, std::string(reason), state.stream->encoder());
    if (!payload)
        return;
    state.refusedSubscriptions.insert(subscribe.subscriptionID);
    state.stream->addSubscription(subscribe.subscriptionID);
    state.stream->enqueue(
        AppServerWireEvent { subscribe.subscriptionID, AppServerWireEvent::EventType::message, std::move(*payload) }, subscribe.subscriptionID);
}

std::optional<Task<>> AppServerConnections::receive(AppServerClientMessage message, const ConnectionID& connectionID, std::stop_token stop)
{
    auto found = m_connections.find(connectionID);
    if (found == m_connections.end())
        return std::nullopt;
    std::string name = message.handlerName();
    QPointer<AppServerConnections> server(this);
    return found->second->pendingTaskChain.run(
        [server, handler = m_host.handle, message = std::move(message), connectionID, name = std::move(name), logger = m_logger, stop]() mutable {
            return runHandler(server, handler, std::move(message), connectionID, std::move(name), std::move(logger), stop);
        },
        stop);
}

Task<> AppServerConnections::handle(AppServerClientMessage message, ConnectionID connectionID, std::stop_token stop)
{
    checkCancellation(stop);
    auto found = m_connections.find(connectionID);
    if (const auto* subscribe = std::get_if<AppServerClientMessage::SubscribeResource>(&message.value)) {
        if (found == m_connections.end())
            co_return;
        ConnectionState& state = *found->second;
        const auto replaced = state.subscriptions.find(subscribe->subscriptionID);
        const std::size_t count = state.subscriptions.size() + (replaced == state.subscriptions.end() ? 1 : 0);
        const std::size_t parameterBytes = state.subscriptionParameterBytes + subscribe->payload.size()
            - (replaced == state.subscriptions.end() ? 0 : replaced->second.parameterBytes);
        if (count > ConnectionState::maximumSubscriptions) {
            refuseSubscription(state, *subscribe, fmt::format("A connection holds at most {} subscriptions.", ConnectionState::maximumSubscriptions));
            co_return;
        }
        if (parameterBytes > ConnectionState::maximumParameterBytes) {
            refuseSubscription(state, *subscribe,
                fmt::format("A connection's subscriptions hold at most {} bytes of parameters.", ConnectionState::maximumParameterBytes));
            co_return;
        }
        JSON parameters;
        try {
            parameters = JSONDecoder::parse(stringFromData(subscribe->payload));
        } catch (const std::exception&) {
            // Kept without parameters: no publisher that matches on them will reach it.
        }
        if (subscribe->kind == "projectIcon") {
            const auto project = parameters.is_object() ? parameters.find("projectID") : parameters.end();
            const auto compressed = parameters.is_object() ? parameters.find("preferCompressed") : parameters.end();
            if (project != parameters.end() && project->is_string()) {
                found->second->iconSubscriptions.insert_or_assign(subscribe->subscriptionID,
                    ConnectionState::IconSubscriptionState {
                        AgentProject::ID(project->get<std::string>()), compressed != parameters.end() && compressed->is_boolean() && compressed->get<bool>() });
            }
        }
        ConnectionState::SubscriptionRecord record { subscribe->kind, std::move(parameters), subscribe->payload.size() };
        if (replaced != state.subscriptions.end())
            forgetSubscriber(m_projectSubscriberCounts, replaced->second);
        countSubscriber(m_projectSubscriberCounts, record);
        state.subscriptions.insert_or_assign(subscribe->subscriptionID, std::move(record));
        state.subscriptionParameterBytes = parameterBytes;
        state.refusedSubscriptions.erase(subscribe->subscriptionID);
        state.stream->addSubscription(subscribe->subscriptionID);
        co_return;
    }
    if (const auto* unsubscribe = std::get_if<AppServerClientMessage::UnsubscribeResource>(&message.value)) {
        if (found == m_connections.end())
            co_return;
        ConnectionState& state = *found->second;
        if (auto existing = state.subscriptions.find(unsubscribe->subscriptionID); existing != state.subscriptions.end()) {
            forgetSubscriber(m_projectSubscriberCounts, existing->second);
            state.subscriptionParameterBytes -= existing->second.parameterBytes;
            state.subscriptions.erase(existing);
        }
        state.refusedSubscriptions.erase(unsubscribe->subscriptionID);
        found->second->iconSubscriptions.erase(unsubscribe->subscriptionID);
        found->second->stream->removeSubscription(unsubscribe->subscriptionID);
        co_return;
    }
    throw GenericError("No handler for " + message.handlerName() + " yet");
}

void AppServerConnections::finishAll()
{
    for (auto& [connectionID, state] : m_connections)
        state->stream->finish();
    m_connections.clear();
    m_projectSubscriberCounts.clear();
}

bool AppServerConnections::setIconTransfer(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, TaskHandle transfer)
{
    const auto found = m_connections.find(connectionID);
    if (found == m_connections.end())
        return false;
    const auto icon = found->second->iconSubscriptions.find(subscriptionID);
    if (icon == found->second->iconSubscriptions.end())
        return false;
    icon->second.sendTask.emplace(std::move(transfer));
    return true;
}

std::vector<AppServerConnections::ConnectionID> AppServerConnections::connectionIDs() const
{
    std::vector<ConnectionID> ids;
    ids.reserve(m_connections.size());
    for (const auto& [connectionID, state] : m_connections)
        ids.push_back(connectionID);
    return ids;
}

std::shared_ptr<const AppServerConnections::ConnectionState> AppServerConnections::state(const ConnectionID& connectionID) const
{
    const auto found = m_connections.find(connectionID);
    return found == m_connections.end() ? nullptr : found->second;
}

} // namespace vorlix
