/*
 * Keeps the server's open connections: it creates them, carries requests in and events out,
 * records what each one subscribes to, and takes them down. A request goes from the connection
 * handle through receive() into that connection's serial chain and on to the handler. An event
 * goes from the connection's fair queue through a detached pump into the handle's stream.
 * Project-bound subscriptions also claim their project in a count shared by all connections, so
 * each table entry must be matched by one claim, or the last user of a project is not recognised.
 * Work can suspend while a connection closes, so code looks connections up by identifier and
 * checks the server again after waiting.
 */
#include "AppServer/Connection/AppServerConnections.h"

#include "AppServer/Registry/ProjectSessions.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "ProjectProtocol/Subscriptions/SubscriptionRefusal.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Event.h"
#include "Base/Async/LoggingFailure.h"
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
    // Engaged while the pump runs; PumpRelayRelease empties it, which tells the consumption
    // handler to hand over nothing more.
    std::optional<EventContinuation> out;
    // Set when the handler had nothing to hand over, so that the pump goes back to waiting on the
    // queue. Replaced by a fresh event for each wait.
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
        // The handler goes first, so that nothing is pulled from the queue any more while the
        // stream is being finished.
        relay->out->setOnConsumed({});
        relay->out->finish();
        relay->out.reset();
    }
};

// With A, B and C queued, the loop yields A and waits on the relay; as the connection takes A, the
// handler yields B, then C in the same way. Taking C finds the queue empty, which sets the event
// and sends the loop back to nextEvent(). The loop ends when the server is gone, the queue has
// ended, the stop is requested or the stream accepts no more.
Task<> pumpEvents(QPointer<AppServerConnections> server, ConnectionID connectionID, EventContinuation out, std::stop_token stop)
{
    auto relay = std::make_shared<PumpRelay>();
    relay->out.emplace(out);
    const PumpRelayRelease release { relay };
    // The relay is captured weakly because it owns the producer end that stores this handler; a
    // strong reference would keep both alive for ever.
    out.setOnConsumed([server, connectionID, weakRelay = std::weak_ptr<PumpRelay>(relay)](const AppServerEvent&) {
        auto alive = weakRelay.lock();
        if (!alive)
            return;
        if (server && alive->out) {
            // Looked up for each event: the connection may have been closed since the last one,
            // and its state is then no longer found.
            if (auto state = server->state(connectionID)) {
                if (auto next = state->stream->dequeueNext()) {
                    if (alive->out->yield(std::move(*next)) == AsyncStream<AppServerEvent>::YieldResult::Enqueued)
                        return;
                }
            }
        }
        // Also reached when the server or the connection is gone or the stream refused the event:
        // the loop is woken in each case and finds out itself whether to go on.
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
        // Replaced before the yield, not after it: the connection may take the event before the
        // wait below begins, and that signal must land on the event being waited on.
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

// Waits until the request has been carried out, which is what lets a bridged client's requests run
// one at a time. A server that is gone swallows the request, just as a closed connection does.
Task<> sendToServer(QPointer<AppServerConnections> server, ConnectionID connectionID, AppServerClientMessage message, std::stop_token stop)
{
    if (!server)
        co_return;
    auto handling = server->receive(std::move(message), connectionID, std::move(stop));
    if (!handling)
        co_return; // the connection is closed: dropped without a report
    co_await std::move(*handling);
}

// May run for a connection that is already closed: the state is then not found, and
// closeConnection() finds nothing to do in any of its steps.
Task<> disconnectFromServer(QPointer<AppServerConnections> server, ConnectionID connectionID)
{
    if (!server)
        co_return;
    if (auto state = server->state(connectionID))
        state->stream->finish();
    co_await server->closeConnection(connectionID);
}

// One link of a connection's request chain. The request may have waited behind others, so the
// server and the handler are checked when it starts, not when it was queued. The handler is a
// plain pointer that cannot tell whether its object still lives; handlerLifetime can. The logger
// is a copy, so a failure can be logged even if the server went away while the handler ran.
Task<> runHandler(QPointer<AppServerConnections> server, RequestHandler* handler, QPointer<QObject> handlerLifetime,
    AppServerClientMessage message, ConnectionID connectionID, std::string name, Logger logger, std::stop_token stop)
{
    if (!server || !handler || !handlerLifetime)
        co_return;
    std::exception_ptr failure;
    try {
        co_await handler->handle(std::move(message), connectionID, std::move(stop));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // A cancelled request is no error worth a line in the log, but the caller still gets the
    // exception.
    if (!isCancellation(failure))
        logger.error("Handler [{}] failed: {}", name, describeFailure(failure));
    std::rethrow_exception(failure);
}

} // namespace

AppServerConnections::AppServerConnections(ProjectSessions& sessions, QObject* parent)
    : QObject(parent)
    , m_sessions(sessions)
{
    sessions.addUser(this);
}

// A server that goes with connections still open is the other side going away: their events
// end, and nothing is left waiting for a queue no one fills any more.
AppServerConnections::~AppServerConnections()
{
    for (auto& [connectionID, state] : m_connections)
        state->stream->finish();
}

// Registers the connection's state, starts its pump and returns the handle. The handle's
// operations hold just the server, weakly, and the identifier, so a handle kept after the close
// neither keeps the state alive nor reaches a server that is gone.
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
    // Has to come before the pump starts: nextEvent() answers an unknown connection with the end
    // of the stream, and the pump would stop at once.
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

// An unknown or closed connection gives the same answer as a finished queue, so a reader needs
// just one test for the end.
Task<std::optional<AppServerEvent>> AppServerConnections::nextEvent(ConnectionID connectionID, std::stop_token stop)
{
    auto found = m_connections.find(connectionID);
    if (found == m_connections.end())
        co_return std::nullopt;
    // Held here: the wait touches only the queue, which the state shares.
    std::shared_ptr<FairEventStream> stream = found->second->stream;
    co_return co_await stream->nextEvent(std::move(stop));
}

namespace {

// The projects the connection's project-bound subscriptions name, with repeats, table by table.
std::vector<AgentProject::ID> projectBoundProjects(const ConnectionState& state)
{
    // Repeats are kept because each entry holds one claim of its own. Two open files and a
    // transcript of one project give it three times, and closeConnection() gives back three
    // claims.
    std::vector<AgentProject::ID> projects;
    const auto add = [&](const auto& table) {
        for (const auto& [id, parameters] : table)
            projects.push_back(parameters.projectID);
    };
    add(state.fileTextSubscriptions);
    add(state.fileDataSubscriptions);
    add(state.restoreTimelineSubscriptions);
    add(state.projectContentSubscriptions);
    add(state.transcriptSubscriptions);
    add(state.simulatorSubscriptions);
    return projects;
}

// The projects of the connection's simulator subscriptions, in the order of its table.
std::vector<AgentProject::ID> simulatorProjects(const ConnectionState& state)
{
    // Returns a copy, so that closeConnection() can suspend between projects while requests change
    // the table.
    std::vector<AgentProject::ID> projects;
    for (const auto& [id, parameters] : state.simulatorSubscriptions)
        projects.push_back(parameters.projectID);
    return projects;
}

// A step of closing that fails must not keep the rest of the connection alive.
Task<> closingStep(Task<> step, Logger log, const char* what)
{
    co_await loggingFailure(std::move(step), log, "Closing a connection: {} failed: {}", what);
}

} // namespace

// Ends the queue first, then stops simulator streams, removes simulator subscribers, cancels icon
// transfers, gives back the project claims together with the state, and last releases projects no
// one uses. The state stays registered through the waits, so requests can still change it until it
// is erased. When two closes of one connection overlap, the first to reach the erase gives back
// the claims, and the other finds no state there.
Task<> AppServerConnections::closeConnection(ConnectionID connectionID, std::stop_token stop)
{
    QPointer<AppServerConnections> self(this);
    // Each step looks the connection up afresh: the one before may have let other work run.
    if (auto found = m_connections.find(connectionID); found != m_connections.end())
        found->second->stream->finish();

    if (auto found = m_connections.find(connectionID); found != m_connections.end()) {
        for (const auto& projectID : simulatorProjects(*found->second)) {
            // A project without a session is skipped here, but its subscriber is still removed in
            // the next step.
            if (!self || !self->m_sessions.hasSession(projectID))
                continue;
            auto slotIDs = self->m_previews.activeStreamSlotIDs(projectID);
            // Sorted so that the slots are stopped in the same order each time, whatever order the
            // preview side lists them in.
            std::sort(slotIDs.begin(), slotIDs.end(), [](const auto& a, const auto& b) { return a.rawValue < b.rawValue; });
            for (const auto& slotID : slotIDs) {
                // Checked before each step, not just once: the server may be destroyed while the
                // previous step is awaited.
                if (!self)
                    co_return;
                co_await closingStep(self->m_previews.stopSimulatorStream(projectID, slotID, connectionID, stop), m_logger, "stopping a simulator stream");
            }
        }
    }
    if (!self)
        co_return;

    if (auto found = m_connections.find(connectionID); found != m_connections.end()) {
        // Runs once per subscription, not once per project: a connection with two simulator
        // subscriptions to one project removes two subscribers.
        for (const auto& projectID : simulatorProjects(*found->second)) {
            if (!self)
                co_return;
            co_await closingStep(self->m_previews.removeSimulatorSubscriber(projectID, stop), m_logger, "removing a simulator subscriber");
        }
    }
    if (!self)
        co_return;

    if (auto found = m_connections.find(connectionID); found != m_connections.end()) {
        // Cancelling is enough here, as the handles go with the state when it is erased below.
        for (auto& [id, icon] : found->second->iconSubscriptions) {
            if (icon.sendTask)
                icon.sendTask->cancel();
        }
    }

    // The projects this connection was the last to use: the counts tell, without looking at the
    // other connections.
    std::vector<AgentProject::ID> projects;
    // No wait between giving back the claims and erasing the state: otherwise a request could add
    // or remove an entry in between, and the counts would no longer match the tables.
    if (auto found = m_connections.find(connectionID); found != m_connections.end()) {
        for (auto& projectID : projectBoundProjects(*found->second)) {
            // True just for the claim that brings the count to zero. If this connection holds two
            // entries of a project and another connection one, the count goes from 3 to 1 and the
            // project is not listed. A project that does reach zero is listed once, however many
            // entries named it.
            if (unclaim(projectID))
                projects.push_back(std::move(projectID));
        }
        m_connections.erase(found);
    }
    // Comes after the erase, when neither the connection table nor the counts include this
    // connection any more.
    for (const auto& projectID : projects) {
        if (!self)
            co_return;
        co_await closingStep(self->m_sessions.releaseProjectSessionIfUnused(projectID, stop), m_logger, "releasing a project session");
    }
}

// Covers all six project-bound tables, not just the file ones, and names each project once, in the
// order first met. Projects known only through an icon subscription are left out. An unknown
// connection gives an empty list.
std::vector<AgentProject::ID> AppServerConnections::fileSubscriptions(const ConnectionID& connectionID) const
{
    std::vector<AgentProject::ID> projects;
    const auto found = m_connections.find(connectionID);
    if (found == m_connections.end())
        return projects;
    std::unordered_set<AgentProject::ID> seen;
    for (auto& project : projectBoundProjects(*found->second)) {
        if (seen.insert(project).second)
            projects.push_back(std::move(project));
    }
    return projects;
}

// Tells the client through the refused subscription itself: its identifier gets a place in the
// queue and one message that carries the reason. With 64 refusals outstanding, the next one is
// logged and nothing is sent.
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
    // Remembered so that the place counts against the limit until removeFromStream() or a later
    // accepted registration under the same identifier frees it.
    state.refusedSubscriptions.insert(subscribe.subscriptionID);
    // The identifier needs its place in the queue before an event can be queued under it.
    state.stream->addSubscription(subscribe.subscriptionID);
    state.stream->enqueue(
        AppServerWireEvent { subscribe.subscriptionID, AppServerWireEvent::EventType::message, std::move(*payload) }, subscribe.subscriptionID);
}

// Not a coroutine itself: the connection is looked up during the call, so a closed one is reported
// by an empty result at once and not by a task that fails later.
std::optional<Task<>> AppServerConnections::receive(AppServerClientMessage message, const ConnectionID& connectionID, std::stop_token stop)
{
    auto found = m_connections.find(connectionID);
    if (found == m_connections.end())
        return std::nullopt;
    // Taken before the message is moved into the closure below.
    std::string name = message.handlerName();
    QPointer<AppServerConnections> server(this);
    // The closure gives its message away when it runs, so it can serve a single run. It captures
    // the handler set at this moment; a handler set later serves only requests received after
    // that.
    return found->second->pendingTaskChain.run(
        [server, handler = m_handler, lifetime = m_handlerLifetime, message = std::move(message), connectionID, name = std::move(name),
            logger = m_logger, stop]() mutable {
            return runHandler(server, handler, lifetime, std::move(message), connectionID, std::move(name), std::move(logger), stop);
        },
        stop);
}

// Drops all connections at once and leaves out the steps of closeConnection(): no simulator stream
// is stopped and no project session released here. The queues are finished before the states go,
// because a waiting reader holds its queue itself and would otherwise wait on one that nothing
// fills.
void AppServerConnections::finishAll()
{
    for (auto& [connectionID, state] : m_connections)
        state->stream->finish();
    m_connections.clear();
    m_projectSubscriberCounts.clear();
}

// False means that the connection or the icon subscription is gone and the handle was not stored.
// Without a generation, the one set by beginIconTransfer() stays in force.
bool AppServerConnections::setIconTransfer(
    const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, TaskHandle transfer, std::optional<UUID> generation)
{
    auto* state = find(connectionID);
    if (!state)
        return false;
    const auto icon = state->iconSubscriptions.find(subscriptionID);
    if (icon == state->iconSubscriptions.end())
        return false;
    icon->second.sendTask.emplace(std::move(transfer));
    if (generation)
        icon->second.sendGeneration = generation;
    return true;
}

// Called ahead of setIconTransfer(), so that the new generation is in place before its transfer
// can finish. The cancelled handle stays until the new one replaces it; from here on its own
// finish no longer matches.
void AppServerConnections::beginIconTransfer(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const UUID& generation)
{
    auto* state = find(connectionID);
    if (!state)
        return;
    const auto icon = state->iconSubscriptions.find(subscriptionID);
    if (icon == state->iconSubscriptions.end())
        return;
    if (icon->second.sendTask)
        icon->second.sendTask->cancel();
    icon->second.sendGeneration = generation;
}

// A transfer reports its end with the generation it was started under. If g1 is running and
// beginIconTransfer() sets g2, a late finish of g1 changes nothing, and the handle of g2 is kept.
void AppServerConnections::finishIconTransfer(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const UUID& generation)
{
    auto* state = find(connectionID);
    if (!state)
        return;
    const auto icon = state->iconSubscriptions.find(subscriptionID);
    // An empty generation compares unequal to any value, so a finish that comes when no transfer
    // is current is ignored too.
    if (icon == state->iconSubscriptions.end() || icon->second.sendGeneration != generation)
        return;
    // The handle is the finishing transfer's own: dropping it cancels nothing that still runs.
    icon->second.sendTask.reset();
    icon->second.sendGeneration.reset();
}

// The pointer holds no share in the state: use it before the next wait and look it up again after,
// since a close may have erased the connection.
AppServerConnections::ConnectionState* AppServerConnections::find(const ConnectionID& connectionID)
{
    const auto found = m_connections.find(connectionID);
    return found == m_connections.end() ? nullptr : found->second.get();
}

// True when the last claim on the project was given back. An entry is erased at zero, so each
// stored count is at least 1; a project without one, as after finishAll(), gives false.
bool AppServerConnections::unclaim(const AgentProject::ID& projectID)
{
    const auto found = m_projectSubscriberCounts.find(projectID);
    if (found == m_projectSubscriberCounts.end())
        return false;
    if (--found->second > 0)
        return false;
    m_projectSubscriberCounts.erase(found);
    return true;
}

// Checks both caps before it changes anything, so a refused request leaves the totals, and an
// earlier registration under the same identifier, as they were. False when the connection is
// closed or a cap was hit. This covers the registration alone; the table of the subscription's
// kind is filled by the record methods.
bool AppServerConnections::registerSubscription(const ConnectionID& connectionID, const AppServerClientMessage::SubscribeResource& subscribe)
{
    auto* found = find(connectionID);
    if (!found)
        return false;
    ConnectionState& state = *found;
    const auto replaced = state.subscriptions.find(subscribe.subscriptionID);
    const bool isNew = replaced == state.subscriptions.end();
    // Using an identifier again replaces its registration, so a client at the cap can still renew
    // a subscription it holds.
    const std::size_t count = state.subscriptions.size() + (isNew ? 1 : 0);
    // The new size is added before the old one is taken off. With 100 bytes held, replacing a
    // 30-byte registration by a 50-byte one gives 120. The old size is part of the total, so the
    // unsigned result cannot fall below zero.
    const std::size_t parameterBytes = state.subscriptionParameterBytes + subscribe.payload.size() - (isNew ? 0 : replaced->second.parameterBytes);
    // The cap itself is allowed: the 8192nd subscription is accepted and the 8193rd refused. The
    // byte cap below works the same way at 4194304 bytes.
    if (count > ConnectionState::maximumSubscriptions) {
        refuseSubscription(state, subscribe, fmt::format("A connection holds at most {} subscriptions.", ConnectionState::maximumSubscriptions));
        return false;
    }
    if (parameterBytes > ConnectionState::maximumParameterBytes) {
        refuseSubscription(
            state, subscribe, fmt::format("A connection's subscriptions hold at most {} bytes of parameters.", ConnectionState::maximumParameterBytes));
        return false;
    }
    state.subscriptions.insert_or_assign(subscribe.subscriptionID, ConnectionState::Registration { subscribe.payload.size() });
    state.subscriptionParameterBytes = parameterBytes;
    // A refused identifier that now fits gives back its place among the refusals.
    state.refusedSubscriptions.erase(subscribe.subscriptionID);
    state.stream->addSubscription(subscribe.subscriptionID);
    return true;
}

// An icon subscription claims no project, so it does not keep a project session in use. The new
// state starts without a generation, and a late finish of the transfer it replaced therefore
// matches nothing.
void AppServerConnections::recordIcon(const ConnectionID& connectionID, const AppServerSubscriptionID& id, const ProjectIconSubscription& parameters)
{
    if (auto* state = find(connectionID)) {
        // A transfer of the state it replaces ends with it.
        state->iconSubscriptions.insert_or_assign(id, ConnectionState::IconSubscriptionState { parameters.projectID, parameters.preferCompressed });
    }
}

void AppServerConnections::recordProjectList(const ConnectionID& connectionID, const AppServerSubscriptionID& id)
{
    if (auto* state = find(connectionID))
        state->projectListSubscriptionIDs.insert(id);
}

void AppServerConnections::recordGitHubConnected(const ConnectionID& connectionID, const AppServerSubscriptionID& id)
{
    if (auto* state = find(connectionID))
        state->gitHubConnectedSubscriptionIDs.insert(id);
}

// Shared by the record overloads; the member pointer picks the table, whose entries must have a
// projectID. Renewing a subscription to the same project takes its count from 1 to 2 and back to
// 1. Moving it from one project to another leaves one claim more on the new project and one fewer
// on the old.
template<class R>
void AppServerConnections::recordProjectBound(
    const ConnectionID& connectionID, std::unordered_map<AppServerSubscriptionID, R> ConnectionState::*table, const AppServerSubscriptionID& id, R parameters)
{
    auto* state = find(connectionID);
    if (!state)
        return;
    // An unknown connection has returned by now, so no claim is made without an entry that later
    // gives it back.
    auto& entries = state->*table;
    // Claimed before the replaced entry lets go, so a resubscription to the same project never
    // drops the count to zero on the way.
    claim(parameters.projectID);
    if (auto replaced = entries.find(id); replaced != entries.end())
        unclaim(replaced->second.projectID);
    entries.insert_or_assign(id, std::move(parameters));
}

// The overloads differ just in their parameter type, which fixes the table at compile time. A new
// project-bound kind needs an overload here, a case in removeProjectBound(), a line in
// projectBoundProjects() and a branch in forEachSubscriptionOfKind().
void AppServerConnections::record(const ConnectionID& connectionID, const AppServerSubscriptionID& id, FileTextSubscription parameters)
{
    recordProjectBound(connectionID, &ConnectionState::fileTextSubscriptions, id, std::move(parameters));
}

void AppServerConnections::record(const ConnectionID& connectionID, const AppServerSubscriptionID& id, FileDataSubscription parameters)
{
    recordProjectBound(connectionID, &ConnectionState::fileDataSubscriptions, id, std::move(parameters));
}

void AppServerConnections::record(const ConnectionID& connectionID, const AppServerSubscriptionID& id, RestoreTimelineSubscription parameters)
{
    recordProjectBound(connectionID, &ConnectionState::restoreTimelineSubscriptions, id, std::move(parameters));
}

void AppServerConnections::record(const ConnectionID& connectionID, const AppServerSubscriptionID& id, ProjectContentSubscription parameters)
{
    recordProjectBound(connectionID, &ConnectionState::projectContentSubscriptions, id, std::move(parameters));
}

void AppServerConnections::record(const ConnectionID& connectionID, const AppServerSubscriptionID& id, TranscriptSubscription parameters)
{
    recordProjectBound(connectionID, &ConnectionState::transcriptSubscriptions, id, std::move(parameters));
}

// closeConnection() reads this table twice, to stop the project's streams and to remove its
// subscribers.
void AppServerConnections::record(const ConnectionID& connectionID, const AppServerSubscriptionID& id, SimulatorSubscription parameters)
{
    recordProjectBound(connectionID, &ConnectionState::simulatorSubscriptions, id, std::move(parameters));
}

// Undoes registerSubscription() and a refusal alike, so it can be called without knowing which of
// the two the identifier had. The entry in the table of its kind stays and is removed by the
// method for that kind.
void AppServerConnections::removeFromStream(const ConnectionID& connectionID, const AppServerSubscriptionID& id)
{
    auto* state = find(connectionID);
    if (!state)
        return;
    state->stream->removeSubscription(id);
    if (auto registered = state->subscriptions.find(id); registered != state->subscriptions.end()) {
        // Takes off the size stored at registration, which is exactly what was added to the total,
        // and so keeps the total equal to the sum over the registrations.
        state->subscriptionParameterBytes -= registered->second.parameterBytes;
        state->subscriptions.erase(registered);
    }
    state->refusedSubscriptions.erase(id);
}

// The transfer is cancelled before the entry goes, since the erase drops the handle through which
// it could be reached.
void AppServerConnections::removeIcon(const ConnectionID& connectionID, const AppServerSubscriptionID& id)
{
    auto* state = find(connectionID);
    if (!state)
        return;
    if (auto icon = state->iconSubscriptions.find(id); icon != state->iconSubscriptions.end()) {
        if (icon->second.sendTask)
            icon->second.sendTask->cancel();
        state->iconSubscriptions.erase(icon);
    }
}

// Project lists, like the GitHub state below, are bound to no project, so there is no claim to
// give back.
void AppServerConnections::removeProjectList(const ConnectionID& connectionID, const AppServerSubscriptionID& id)
{
    if (auto* state = find(connectionID))
        state->projectListSubscriptionIDs.erase(id);
}

void AppServerConnections::removeGitHubConnected(const ConnectionID& connectionID, const AppServerSubscriptionID& id)
{
    if (auto* state = find(connectionID))
        state->gitHubConnectedSubscriptionIDs.erase(id);
}

// The kind is needed because one identifier may stand in several tables; the entries of other
// kinds stay. Returns the project the entry named, or nothing if there was none. The result does
// not tell whether others still use the project.
std::optional<AgentProject::ID> AppServerConnections::removeProjectBound(const ConnectionID& connectionID, const AppServerSubscriptionID& id, ProjectBoundKind kind)
{
    auto* state = find(connectionID);
    if (!state)
        return std::nullopt;
    const auto take = [&](auto& table) -> std::optional<AgentProject::ID> {
        const auto found = table.find(id);
        if (found == table.end())
            return std::nullopt;
        // Copied first: the erase destroys the entry it is read from.
        AgentProject::ID projectID = found->second.projectID;
        table.erase(found);
        unclaim(projectID);
        return projectID;
    };
    switch (kind) {
    case ProjectBoundKind::fileText:
        return take(state->fileTextSubscriptions);
    case ProjectBoundKind::fileData:
        return take(state->fileDataSubscriptions);
    case ProjectBoundKind::restoreTimeline:
        return take(state->restoreTimelineSubscriptions);
    case ProjectBoundKind::projectContent:
        return take(state->projectContentSubscriptions);
    case ProjectBoundKind::transcript:
        return take(state->transcriptSubscriptions);
    case ProjectBoundKind::simulator:
        return take(state->simulatorSubscriptions);
    }
    // Reached only by a value outside the enumerators above.
    return std::nullopt;
}

namespace {

// An empty matches accepts each entry and spares the encoding, which otherwise costs one JSON
// conversion per entry. The visitor must not add to or remove from the table, as the loop is still
// walking it.
template<class Table>
void visitTable(const Table& table, const std::function<bool(const JSON&)>& matches, const std::function<void(const AppServerSubscriptionID&)>& visit)
{
    const JSONEncoder encoder;
    for (const auto& [id, parameters] : table) {
        if (!matches || matches(encoder.encodeToJSON(parameters)))
            visit(id);
    }
}

void visitSet(const std::unordered_set<AppServerSubscriptionID>& ids, const std::function<bool(const JSON&)>& matches,
    const std::function<void(const AppServerSubscriptionID&)>& visit)
{
    // These kinds keep no parameters, so the filter sees an empty object: one that asks for a
    // certain field decides by its absence.
    const JSON none = JSON::object();
    for (const auto& id : ids) {
        if (!matches || matches(none))
            visit(id);
    }
}

} // namespace

// Walks the one table that belongs to the kind and hands out the identifiers whose parameters
// match. The order is that of the hash table, so callers cannot rely on it. A kind not named here
// visits nothing and reports no error.
void forEachSubscriptionOfKind(const AppServerConnectionState& state, std::string_view kind,
    const std::function<bool(const JSON& parameters)>& matches, const std::function<void(const AppServerSubscriptionID&)>& visit)
{
    if (kind == "projectIcon") {
        const JSONEncoder encoder;
        for (const auto& [id, icon] : state.iconSubscriptions) {
            // The parameters are rebuilt from the stored state, which also holds the transfer, so
            // that the filter sees the same fields a client sends.
            if (!matches || matches(encoder.encodeToJSON(ProjectIconSubscription { icon.projectID, icon.preferCompressed })))
                visit(id);
        }
    } else if (kind == "projectList") {
        visitSet(state.projectListSubscriptionIDs, matches, visit);
    } else if (kind == "fileText") {
        visitTable(state.fileTextSubscriptions, matches, visit);
    } else if (kind == "fileData") {
        visitTable(state.fileDataSubscriptions, matches, visit);
    } else if (kind == "restoreTimeline") {
        visitTable(state.restoreTimelineSubscriptions, matches, visit);
    } else if (kind == "projectContent") {
        visitTable(state.projectContentSubscriptions, matches, visit);
    } else if (kind == "transcript") {
        visitTable(state.transcriptSubscriptions, matches, visit);
    } else if (kind == "simulator") {
        visitTable(state.simulatorSubscriptions, matches, visit);
    } else if (kind == "githubConnected") {
        visitSet(state.gitHubConnectedSubscriptionIDs, matches, visit);
    }
}

// A snapshot in no particular order. A caller may close connections while walking it, but has to
// expect that state() finds some of them gone.
std::vector<AppServerConnections::ConnectionID> AppServerConnections::connectionIDs() const
{
    std::vector<ConnectionID> ids;
    ids.reserve(m_connections.size());
    for (const auto& [connectionID, state] : m_connections)
        ids.push_back(connectionID);
    return ids;
}

// Null for an unknown connection. The caller's share keeps the state readable after a close,
// though it no longer changes then. Const covers the tables but not the queue behind its pointer,
// which is how the pump and the disconnect can still dequeue from it and finish it.
std::shared_ptr<const AppServerConnections::ConnectionState> AppServerConnections::state(const ConnectionID& connectionID) const
{
    const auto found = m_connections.find(connectionID);
    return found == m_connections.end() ? nullptr : found->second;
}

} // namespace vorlix
