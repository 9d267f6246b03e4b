#pragma once

#include "AppServer/Connection/AppServerConnectionState.h"
#include "AppServer/Protocol/AppServerClientMessage.h"
#include "AppServer/Protocol/AppServerEvent.h"
#include "AppServer/Server/AppServer.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Client/Records/AgentProject.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <QObject>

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

// The server's client connections. Each client, in-process or bridged from another machine,
// gets one: its requests are carried out strictly one after another, its events leave through
// its fair queue. Main thread only; work that outlives one call holds this weakly.
class AppServerConnections : public QObject {
public:
    using ConnectionID = AppServer::ConnectionID;
    using ConnectionState = AppServer::ConnectionState;

    // What requests and closing need of the rest of the server, given once at construction.
    struct Host {
        // Carries out one request (the server's handler).
        std::function<Task<>(AppServerClientMessage, ConnectionID, std::stop_token)> handle;
        std::function<bool(const AgentProject::ID&)> hasProjectSession;
        std::function<std::vector<PreviewSlotID>(const AgentProject::ID&)> activeStreamSlotIDs;
        std::function<Task<>(AgentProject::ID, PreviewSlotID, ConnectionID, std::stop_token)> stopSimulatorStream;
        std::function<Task<>(AgentProject::ID, std::stop_token)> removeSimulatorSubscriber;
        std::function<Task<>(AgentProject::ID, std::stop_token)> releaseProjectSessionIfUnused;
    };

    explicit AppServerConnections(Host host, QObject* parent = nullptr);
    ~AppServerConnections() override;

    Task<std::shared_ptr<AppServerConnection>> openConnection(AppServerConnectionSource source, std::stop_token stop = {});
    // The connection's next event; none when it is gone, finished and drained, or the wait stopped.
    Task<std::optional<AppServerEvent>> nextEvent(ConnectionID connectionID, std::stop_token stop = {});
    // Wakes a waiting consumer with nothing; the connection and its queue stay.
    void finishConnectionStream(const ConnectionID& connectionID);
    // Stops the simulator streams and subscribers of the connection's simulator subscriptions,
    // ends its icon transfers, forgets it and releases the projects it was the last to use.
    Task<> closeConnection(ConnectionID connectionID, std::stop_token stop = {});
    // Queues the request behind the connection's earlier ones; none for an unknown connection.
    // A stop ends the request with CancelledError, without running it if its turn has not come.
    std::optional<Task<>> receive(AppServerClientMessage message, const ConnectionID& connectionID, std::stop_token stop = {});
    // Records and forgets subscriptions within the connection's caps; fails every other request.
    Task<> handle(AppServerClientMessage message, ConnectionID connectionID, std::stop_token stop = {});
    // Queues one message for every subscription of the kind whose parameters match, encoded
    // with each connection's encoder; a subscriber it cannot be written for is skipped.
    template<class Message>
    void publish(std::string_view kind, const Message& message, const std::function<bool(const JSON& parameters)>& matches = {});
    // Ends every connection's events and forgets every connection (shutdown).
    void finishAll();

    // Hands a project-icon subscription the transfer that sends its icon, replacing the one
    // before; closing the connection ends it. False, and the task dropped, when the connection
    // or the subscription is unknown.
    bool setIconTransfer(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, TaskHandle transfer);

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

private:
    void refuseSubscription(ConnectionState& state, const AppServerClientMessage::SubscribeResource& subscribe, std::string_view reason);

    Host m_host;
    Logger m_logger { "VorlixAppServer", "AppServer" };
    std::unordered_map<ConnectionID, std::shared_ptr<ConnectionState>> m_connections;
    // How many subscriptions of all connections keep each project's session in use, so that
    // closing a connection finds the projects it releases without looking at the others.
    std::unordered_map<AgentProject::ID, std::size_t> m_projectSubscriberCounts;
};

template<class Message>
void AppServerConnections::publish(std::string_view kind, const Message& message, const std::function<bool(const JSON& parameters)>& matches)
{
    for (auto& [connectionID, state] : m_connections) {
        for (const auto& [subscriptionID, record] : state->subscriptions) {
            if (record.kind != kind || (matches && !matches(record.parameters)))
                continue;
            Data payload;
            try {
                payload = dataFromString(state->stream->encoder().encode(message));
            } catch (const std::exception&) {
                continue;
            }
            state->stream->enqueue(AppServerWireEvent { subscriptionID, AppServerWireEvent::EventType::message, std::move(payload) }, subscriptionID);
        }
    }
}

template<class Message>
void AppServer::publish(std::string_view kind, const Message& message, const std::function<bool(const JSON& parameters)>& matches)
{
    m_connections->publish(kind, message, matches);
}

} // namespace vorlix
