#pragma once

// Clients of a real project server for tests of its message handler: the in-process client,
// and a remote client bridged over an in-memory transport, both applying what arrives through
// their subscription routers.
#include "AppServer/Connection/AppServerBridge.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Connection/LocalAppClient.h"
#include "ProjectClient/Connection/RemoteAppClient.h"

#include "AppServerTestSupport.h"
#include "Support/AppServer/InMemoryTransport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

enum class Via { local, remote };

inline const char* describe(Via via)
{
    return via == Via::local ? "local client" : "remote client";
}

inline AppServerHello dispatchRemoteHello()
{
    AppServerHello hello;
    hello.protocolVersion = currentProtocolVersion;
    hello.deviceType = AppServerDeviceType::iPhone;
    hello.deviceName = "Pocket";
    hello.connectionSource = AppServerConnectionSource::Remote { AppInfo { "app.vorlix.mobile", "12", "1.2", Platform::iOS } };
    return hello;
}

// Connections to one server; each is disconnected, and its bridge ended, when this goes.
class Clients {
public:
    explicit Clients(AppServer& server) : m_server(server) { }
    ~Clients()
    {
        for (auto& connection : m_connections)
            awaitTask(connection->disconnect());
        for (auto& serving : m_serving)
            awaitTask(std::move(serving));
        settle();
    }
    Clients(const Clients&) = delete;
    Clients& operator=(const Clients&) = delete;

    std::shared_ptr<AppServerConnection> connect(Via via)
    {
        const auto before = test::connections(m_server).connectionIDs();
        std::shared_ptr<AppServerConnection> connection;
        if (via == Via::local) {
            connection = awaitTask(LocalAppClient(m_server).connect());
        } else {
            auto [client, served] = InMemoryTransport::makePair();
            m_serving.push_back(AppServerBridge::serve(served, m_server.connectionOpener(), {}));
            connection = awaitTask(RemoteAppClient(client, dispatchRemoteHello()).connect());
        }
        for (const auto& id : test::connections(m_server).connectionIDs()) {
            if (std::find(before.begin(), before.end(), id) == before.end())
                m_ids.push_back(id);
        }
        m_connections.push_back(connection);
        return connection;
    }

    // The server's identifier of the n-th connection made.
    AppServer::ConnectionID id(std::size_t index) const { return m_ids.at(index); }
    std::shared_ptr<const AppServerConnections::ConnectionState> state(std::size_t index) const { return test::connections(m_server).state(id(index)); }

private:
    AppServer& m_server;
    std::vector<std::shared_ptr<AppServerConnection>> m_connections;
    std::vector<Task<>> m_serving;
    std::vector<AppServer::ConnectionID> m_ids;
};

inline AppServerClientMessage subscription(const std::string& id, const std::string& kind, const std::string& payload)
{
    return AppServerClientMessage::SubscribeResource { AppServerSubscriptionID(id), kind, dataFromString(payload) };
}

template<class Parameters>
AppServerClientMessage subscription(const std::string& id, const Parameters& parameters)
{
    return AppServerClientMessage::SubscribeResource {
        AppServerSubscriptionID(id), std::string(SubscriptionTraits<Parameters>::kind), dataFromString(JSONEncoder().encode(parameters)) };
}

// Returns once the server has carried out every request the connection sent before: a remote
// client's send completes when written, but a connection's requests are carried out in order,
// so the first message of a subscription made now marks the end of those before it.
inline void drain(AppServerConnection& connection)
{
    auto marker = awaitTask(connection.subscribe(ProjectListSubscription {}));
    EXPECT_TRUE(spinUntil([&] { return marker->state().hasReceivedSnapshot; }));
    awaitTask(connection.unsubscribe(marker));
}

inline AppServerClientMessage unsubscription(const std::string& id)
{
    return AppServerClientMessage::UnsubscribeResource { AppServerSubscriptionID(id) };
}

// The tables of the connection that hold the identifier, by kind.
inline std::vector<std::string> tablesHolding(const AppServerConnections::ConnectionState& state, const std::string& rawID)
{
    const AppServerSubscriptionID id(rawID);
    std::vector<std::string> tables;
    const auto note = [&](bool held, const char* name) {
        if (held)
            tables.push_back(name);
    };
    note(state.iconSubscriptions.contains(id), "projectIcon");
    note(state.projectListSubscriptionIDs.contains(id), "projectList");
    note(state.fileTextSubscriptions.contains(id), "fileText");
    note(state.fileDataSubscriptions.contains(id), "fileData");
    note(state.restoreTimelineSubscriptions.contains(id), "restoreTimeline");
    note(state.projectContentSubscriptions.contains(id), "projectContent");
    note(state.transcriptSubscriptions.contains(id), "transcript");
    note(state.simulatorSubscriptions.contains(id), "simulator");
    note(state.gitHubConnectedSubscriptionIDs.contains(id), "githubConnected");
    return tables;
}

inline std::vector<std::string> sessionProjectNames(const AppServer& server)
{
    std::vector<std::string> projects;
    for (const auto& project : server.projectSessions().sessionProjectIDs())
        projects.push_back(project.rawValue());
    std::sort(projects.begin(), projects.end());
    return projects;
}

} // namespace vorlix::test
