#pragma once

#include "AppServer/Lifetime/SignOutStep.h"
#include "AppServer/Records/AppServerConnectionID.h"
#include "AppServer/Connection/AppServerConnectionState.h"
#include "AppServer/Connection/EncodedPayloads.h"
#include "AppServer/Ports/ConnectionOpener.h"
#include "AppServer/Ports/ProjectSessionUsers.h"
#include "AppServer/Ports/RequestHandler.h"
#include "AppServer/Ports/SimulatorSubscribers.h"
#include "ProjectProtocol/Subscriptions/ProjectIconSubscription.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Protocol/AppServerEvent.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Service/Records/AgentProject.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <QObject>
#include <QPointer>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlix {

class AppServerConnection;
class ProjectSessions;

// Calls `visit` with each of the connection's subscriptions of the kind whose parameters, as
// JSON, satisfy `matches` (every one without it). Kinds without a table reach nothing.
void forEachSubscriptionOfKind(const AppServerConnectionState& state, std::string_view kind,
    const std::function<bool(const JSON& parameters)>& matches, const std::function<void(const AppServerSubscriptionID&)>& visit);

// The server's client connections. Each client, in-process or bridged from another machine,
// gets one: its requests are carried out strictly one after another, its events leave through
// its fair queue. A connection's subscriptions of a project keep the project's session open, and
// the last one to go releases it. Main thread only; work that outlives one call holds this weakly.
class AppServerConnections : public QObject,
                             public ConnectionOpener,
                             public SimulatorSubscribers,
                             public ProjectSessionUsers,
                             public SignOutStep {
public:
    using ConnectionID = AppServerConnectionID;
    using ConnectionState = AppServerConnectionState;

    // What closing a connection asks of the previews (the simulator sessions).
    struct Previews {
        std::function<std::vector<PreviewSlotID>(const AgentProject::ID&)> activeStreamSlotIDs;
        std::function<Task<>(AgentProject::ID, PreviewSlotID, ConnectionID, std::stop_token)> stopSimulatorStream;
        std::function<Task<>(AgentProject::ID, std::stop_token)> removeSimulatorSubscriber;
    };

    // The connections register with the sessions as their users.
    explicit AppServerConnections(ProjectSessions& sessions, QObject* parent = nullptr);
    ~AppServerConnections() override;

    // What carries out the requests (the request router) and what closing a connection asks of
    // the previews: both are made after the connections, from what they are given, and
    // connected once, before the first connection opens. A request whose handler is gone by its
    // turn is dropped.
    template<class Handler>
        requires std::derived_from<Handler, QObject> && std::derived_from<Handler, RequestHandler>
    void connectRequestHandler(Handler& handler)
    {
        m_handler = &handler;
        m_handlerLifetime = &handler;
    }
    void connectPreviews(Previews previews) { m_previews = std::move(previews); }

    Task<std::shared_ptr<AppServerConnection>> openConnection(AppServerConnectionSource source, std::stop_token stop = {}) override;
    // The connection's next event; none when it is gone, finished and drained, or the wait stopped.
    Task<std::optional<AppServerEvent>> nextEvent(ConnectionID connectionID, std::stop_token stop = {});
    // Stops the simulator streams and subscribers of the connection's simulator subscriptions,
    // ends its icon transfers, forgets it and releases the projects it was the last to use.
    Task<> closeConnection(ConnectionID connectionID, std::stop_token stop = {});
    // Queues the request behind the connection's earlier ones; none for an unknown connection.
    // A stop ends the request with CancelledError, without running it if its turn has not come.
    std::optional<Task<>> receive(AppServerClientMessage message, const ConnectionID& connectionID, std::stop_token stop = {});
    // Queues one message for every subscription of the kind whose parameters match, encoded
    // once per encoder; a subscriber it cannot be written for is skipped. A kind that keeps no
    // table past its first message reaches nobody.
    template<class Message>
    void publish(std::string_view kind, const Message& message, const std::function<bool(const JSON& parameters)>& matches = {});
    // Ends every connection's events and forgets every connection (shutdown).
    void finishAll();

    // Subscribing. The stream learns the identifier first, so that events published while
    // the first message is being prepared are kept; within the connection's caps only: past
    // them the subscription is refused with a message of its own, and false is returned (also
    // for an unknown connection).
    bool registerSubscription(const ConnectionID& connectionID, const AppServerClientMessage::SubscribeResource& subscribe);
    // The kind's record under the identifier, replacing one of the same kind; nothing for an
    // unknown connection. The project-bound kinds keep their project's session in use.
    void recordIcon(const ConnectionID& connectionID, const AppServerSubscriptionID& id, const ProjectIconSubscription& parameters);
    void recordProjectList(const ConnectionID& connectionID, const AppServerSubscriptionID& id);
    void recordGitHubConnected(const ConnectionID& connectionID, const AppServerSubscriptionID& id);
    void record(const ConnectionID& connectionID, const AppServerSubscriptionID& id, FileTextSubscription parameters);
    void record(const ConnectionID& connectionID, const AppServerSubscriptionID& id, FileDataSubscription parameters);
    void record(const ConnectionID& connectionID, const AppServerSubscriptionID& id, RestoreTimelineSubscription parameters);
    void record(const ConnectionID& connectionID, const AppServerSubscriptionID& id, ProjectContentSubscription parameters);
    void record(const ConnectionID& connectionID, const AppServerSubscriptionID& id, TranscriptSubscription parameters);
    void record(const ConnectionID& connectionID, const AppServerSubscriptionID& id, SimulatorSubscription parameters);

    // Unsubscribing, one table at a time; each does nothing for an unknown connection or
    // identifier. The stream drops the identifier's pending events and any it is handed later.
    void removeFromStream(const ConnectionID& connectionID, const AppServerSubscriptionID& id);
    // Cancels a transfer under way without waiting for it.
    void removeIcon(const ConnectionID& connectionID, const AppServerSubscriptionID& id);
    void removeProjectList(const ConnectionID& connectionID, const AppServerSubscriptionID& id);
    void removeGitHubConnected(const ConnectionID& connectionID, const AppServerSubscriptionID& id);
    // The tables whose subscriptions keep a project's session in use.
    enum class ProjectBoundKind { fileText, fileData, restoreTimeline, projectContent, transcript, simulator };
    // The project the removed subscription named; none when the table had no such entry.
    std::optional<AgentProject::ID> removeProjectBound(const ConnectionID& connectionID, const AppServerSubscriptionID& id, ProjectBoundKind kind);

    // Hands a project-icon subscription the transfer that sends its icon, replacing (and so
    // ending) the one before; closing the connection ends it. False, and the task dropped,
    // when the connection or the subscription is unknown.
    bool setIconTransfer(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, TaskHandle transfer,
        std::optional<UUID> generation = std::nullopt);
    // Cancels the subscription's transfer, if one runs, and stamps the one about to start.
    void beginIconTransfer(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const UUID& generation);
    // Clears the transfer while `generation` is still the current one: a superseded transfer
    // that ends leaves its successor alone.
    void finishIconTransfer(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const UUID& generation);

    // Queues one message for one subscription of the connection; nothing when the connection is
    // gone, its stream does not know the subscription, or the message cannot be written.
    template<class Message>
    void send(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const Message& message);

    // The previews' subscribers (AppServerConnectionsSimulator.cpp): the simulator sessions'
    // messages to the simulator subscriptions, and the projects those watch.
    void broadcastSimulator(const SimulatorServerMessages::Value& message, const AgentProject::ID& projectID) override;
    void sendSimulatorMessage(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID,
        const SimulatorServerMessages::Value& message) override;
    std::vector<WatchedProject> watchedSimulatorProjects() const override;
    bool isRemoteConnection(const ConnectionID& connectionID) const override;

    // Visits every connection; `visit` must not open or close connections.
    template<class Visit>
    void forEachConnection(Visit&& visit) const
    {
        for (const auto& [connectionID, state] : m_connections)
            visit(connectionID, *state);
    }

    std::size_t count() const { return m_connections.size(); }
    bool contains(const ConnectionID& connectionID) const { return m_connections.contains(connectionID); }
    std::vector<ConnectionID> connectionIDs() const;
    // What the server keeps of the connection; none for an unknown one.
    std::shared_ptr<const ConnectionState> state(const ConnectionID& connectionID) const;
    // The projects the connection's simulator, file, restore-timeline, project-content and
    // transcript subscriptions name, each once; none for an unknown connection.
    std::vector<AgentProject::ID> fileSubscriptions(const ConnectionID& connectionID) const;
    // Whether any connection's subscriptions keep the project's session in use.
    bool isProjectInUse(const AgentProject::ID& projectID) const { return m_projectSubscriberCounts.contains(projectID); }
    bool usesProjectSession(const AgentProject::ID& projectID) const override { return isProjectInUse(projectID); }

private:
    // Shutdown ends every connection's events.
    void closeNow() override { finishAll(); }
    void refuseSubscription(ConnectionState& state, const AppServerClientMessage::SubscribeResource& subscribe, std::string_view reason);
    ConnectionState* find(const ConnectionID& connectionID);
    void claim(const AgentProject::ID& projectID) { ++m_projectSubscriberCounts[projectID]; }
    // True when this was the last claim on the project.
    bool unclaim(const AgentProject::ID& projectID);
    template<class R>
    void recordProjectBound(const ConnectionID& connectionID, std::unordered_map<AppServerSubscriptionID, R> ConnectionState::*table,
        const AppServerSubscriptionID& id, R parameters);

    ProjectSessions& m_sessions;
    RequestHandler* m_handler = nullptr;
    QPointer<QObject> m_handlerLifetime;
    Previews m_previews;
    Logger m_logger { "VorlixAppServer", "AppServer" };
    std::unordered_map<ConnectionID, std::shared_ptr<ConnectionState>> m_connections;
    // How many subscriptions of all connections keep each project's session in use, so that
    // closing a connection finds the projects it releases without looking at the others.
    std::unordered_map<AgentProject::ID, std::size_t> m_projectSubscriberCounts;
};

template<class Message>
void AppServerConnections::publish(std::string_view kind, const Message& message, const std::function<bool(const JSON& parameters)>& matches)
{
    EncodedPayloads payloads;
    for (auto& entry : m_connections) {
        auto& state = entry.second;
        forEachSubscriptionOfKind(*state, kind, matches, [&](const AppServerSubscriptionID& subscriptionID) {
            if (const Data* payload = payloads.payload(state->stream->encoder(), message))
                state->stream->enqueue(AppServerWireEvent { subscriptionID, AppServerWireEvent::EventType::message, *payload }, subscriptionID);
        });
    }
}

template<class Message>
void AppServerConnections::send(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const Message& message)
{
    const auto found = m_connections.find(connectionID);
    if (found == m_connections.end())
        return;
    FairEventStream& stream = *found->second->stream;
    Data payload;
    try {
        payload = dataFromString(stream.encoder().encode(message));
    } catch (const std::exception&) {
        return;
    }
    stream.enqueue(AppServerWireEvent { subscriptionID, AppServerWireEvent::EventType::message, std::move(payload) }, subscriptionID);
}

} // namespace vorlix
