#pragma once

#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Connection/FairEventStream.h"
#include "AppServer/Connection/LocalAppClient.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Server/AppServerHosting.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Server/AppStoreConnectSetup.h"
#include "AppServer/Metadata/MetadataSync.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/JSON/JSONCodec.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Support/AppServer/FunctionAgent.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/ScriptedRequestHandler.h"
#include "Support/AppServer/SimulatorOperationsFake.h"
#include "Support/AppServer/Settle.h"
#include "Support/AppServer/StandaloneSessionProjects.h"
#include "Support/AwaitTask.h"
#include "Support/ScopedVariable.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlix::test {

// What ObservedAppServer notes of the simulator, held before the server itself so that what
// stands in front of its simulator sessions notes for as long as they are there.
struct ObservedSimulatorRecords {
    // The simulator side of closing a connection: the streamed slots per project, and the
    // calls made, in order.
    std::unordered_map<AgentProject::ID, std::vector<PreviewSlotID>> streamedSlots;
    std::vector<std::string> simulatorCalls;
    // The work of simulator subscriptions, which later parts of the server bring, and of
    // project-content subscriptions a test holds at the request handler: recorded as
    // "simulator p1", "projectContent p1", nothing run.
    std::vector<std::string> subscriptionCalls;
};

// The server with the message handler's operations observed instead of run.
class ObservedAppServer : public ObservedSimulatorRecords, public AppServer {
public:
    ObservedAppServer(ServiceSession session, std::string commitAuthorEmail, Environment environment, QObject* parent = nullptr)
        : ObservedAppServer(Simulator::observed, std::move(session), std::move(commitAuthorEmail), std::move(environment), parent)
    { }

protected:
    // What a simulator subscription starts and the simulator side of closing a connection:
    // noted instead of carried out (observed), or carried out by the simulator sessions
    // themselves (own). Whatever the environment puts in front of the sessions stands in front
    // of the noting.
    enum class Simulator { observed, own };
    ObservedAppServer(
        Simulator simulator, ServiceSession session, std::string commitAuthorEmail, Environment environment, QObject* parent = nullptr)
        : AppServer(std::move(session), std::move(commitAuthorEmail), observing(simulator, std::move(environment), *this), parent)
    {
        AppServerTestAccess::projectFiles(*this).watchSteps([this](ProjectFiles::Step step, const AgentProject::ID& projectID) {
            if (step == ProjectFiles::Step::rescanBegan)
                rescans.push_back(projectID);
        });
        AppServerTestAccess::environment(*this).userMCPServers = [this](std::stop_token stop) {
            if (!scriptedMCPServers)
                return AppServerTestAccess::serviceMCPServers(*this, std::move(stop));
            return ready(*scriptedMCPServers);
        };
    }

public:
    // The rescans begun, in order.
    std::vector<AgentProject::ID> rescans;
    std::optional<std::vector<ResolvedUserMCPServer>> scriptedMCPServers;
    // What the connections hand their requests to: the server's own handling (routeRequest)
    // unless scriptedHandler is set (slow, failing), which then carries them out in its place.
    ScriptedRequestHandler requests { AppServerTestAccess::connections(*this), AppServerTestAccess::requestRouter(*this) };
    ScriptedRequestHandler::Script& scriptedHandler = requests.script;

    // The request as the server carries it out, whatever the script.
    Task<> routeRequest(AppServerClientMessage message, ConnectionID connectionID, std::stop_token stop = {})
    {
        return AppServerTestAccess::requestRouter(*this).handle(std::move(message), connectionID, std::move(stop));
    }

private:
    static Task<> ready() { co_return; }
    static Task<std::vector<ResolvedUserMCPServer>> ready(std::vector<ResolvedUserMCPServer> servers) { co_return servers; }
    Task<> noteSubscription(std::string call) { return note(subscriptionCalls, std::move(call)); }
    static Task<> note(std::vector<std::string>& calls, std::string call)
    {
        calls.push_back(std::move(call));
        co_return;
    }

    // What a simulator subscription starts and the simulator side of closing a connection,
    // noted instead of carried out; the rest passes on to the sessions.
    class ObservedSimulator : public PassingSimulatorOperations {
    public:
        ObservedSimulator(SimulatorOperations& next, ObservedSimulatorRecords& records)
            : PassingSimulatorOperations(next)
            , m_records(records)
        { }
        Task<> subscribeSimulator(ConnectionID, AppServerSubscriptionID, SimulatorSubscription parameters, std::stop_token) override
        {
            return note(m_records.subscriptionCalls, "simulator " + parameters.projectID.rawValue());
        }
        std::vector<PreviewSlotID> activeStreamSlotIDs(const AgentProject::ID& projectID) const override
        {
            const auto found = m_records.streamedSlots.find(projectID);
            return found == m_records.streamedSlots.end() ? std::vector<PreviewSlotID> {} : found->second;
        }
        Task<> stopSimulatorStream(AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID, std::stop_token) override
        {
            return note(m_records.simulatorCalls, "stop " + projectID.rawValue() + " " + slotID.rawValue);
        }
        Task<> removeSimulatorSubscriber(AgentProject::ID projectID, std::stop_token) override
        {
            return note(m_records.simulatorCalls, "remove " + projectID.rawValue());
        }

    private:
        ObservedSimulatorRecords& m_records;
    };

    // The noting behind whatever the environment puts in front of the sessions; the records are
    // made before the server, so they are there when its sessions make what stands in front.
    static Environment observing(Simulator simulator, Environment environment, ObservedSimulatorRecords& records)
    {
        if (simulator == Simulator::own)
            return environment;
        SimulatorFront noting = [&records](SimulatorOperations& next) { return std::make_unique<ObservedSimulator>(next, records); };
        environment.simulatorOperations = stackedSimulatorFronts(std::move(noting), std::move(environment.simulatorOperations));
        return environment;
    }
};

// The state of the server's first connection, for tests that open one; none without one.
inline std::shared_ptr<const AppServerConnections::ConnectionState> firstConnection(const AppServer& server)
{
    const auto ids = test::connections(server).connectionIDs();
    return ids.empty() ? nullptr : test::connections(server).state(ids.front());
}

// A connection opened as the application's windows open theirs, whose subscriptions a test
// registers in the server directly and whose events it reads as the windows do, through the
// connection. Closed when it goes, so the connection's readers in the server end with it.
struct QueueSubscriber {
    std::shared_ptr<AppServerConnection> connection;
    AppServer::ConnectionID connectionID;
    // The connection's queue in the server, held past the connection's end.
    std::shared_ptr<FairEventStream> stream;
    std::vector<AppServerSubscriptionID> subscriptions;

    QueueSubscriber() = default;
    QueueSubscriber(const QueueSubscriber&) = delete;
    QueueSubscriber& operator=(const QueueSubscriber&) = delete;
    ~QueueSubscriber() { close(); }

    void open(AppServer& server)
    {
        const auto before = test::connections(server).connectionIDs();
        connection = awaitTask(LocalAppClient(server).connect());
        // The connection just made, whichever others the server has.
        for (const auto& id : test::connections(server).connectionIDs()) {
            if (std::find(before.begin(), before.end(), id) == before.end())
                connectionID = id;
        }
        stream = test::connections(server).state(connectionID)->stream;
    }

    // Disconnects (once) and lets the connection's readers on both sides finish.
    void close()
    {
        if (!connection)
            return;
        awaitTask(connection->disconnect());
        connection.reset();
        drainEvents();
    }

    template<class Parameters>
    void subscribe(AppServer& server, const std::string& id, const std::string& kind, const Parameters& parameters)
    {
        const AppServerSubscriptionID subscriptionID(id);
        ASSERT_TRUE(test::connections(server).registerSubscription(connectionID,
            AppServerClientMessage::SubscribeResource { subscriptionID, kind, dataFromString(JSONEncoder().encode(parameters)) }));
        test::connections(server).record(connectionID, subscriptionID, parameters);
        subscriptions.push_back(subscriptionID);
    }

    void subscribeToProjectList(AppServer& server, const std::string& id)
    {
        const AppServerSubscriptionID subscriptionID(id);
        ASSERT_TRUE(test::connections(server).registerSubscription(
            connectionID, AppServerClientMessage::SubscribeResource { subscriptionID, "projectList", dataFromString("{}") }));
        test::connections(server).recordProjectList(connectionID, subscriptionID);
        subscriptions.push_back(subscriptionID);
    }

    // Every payload so far, as "<subscription> <payload>". A marker queued now behind each
    // subscription's events tells when all of them have come through: the queue keeps each
    // subscription's order, not the order across subscriptions.
    std::vector<std::string> take()
    {
        static const std::string marker = "end of the events so far";
        for (const auto& id : subscriptions)
            stream->enqueue(AppServerWireEvent { id, AppServerWireEvent::EventType::message, dataFromString(marker) }, id);
        std::vector<std::string> texts;
        std::size_t markersLeft = subscriptions.size();
        while (markersLeft > 0) {
            auto event = awaitTask(connection->events().next());
            if (!event) {
                ADD_FAILURE() << "the connection's events ended before every subscription's marker came";
                break;
            }
            const auto& wire = event->wireEvent();
            auto payload = stringFromData(wire.payload);
            if (payload == marker)
                --markersLeft;
            else
                texts.push_back(wire.subscriptionID.rawValue + " " + payload);
        }
        return texts;
    }
};

// A server under a temporary base folder whose folder watches the test drives by hand.
struct ServerFixture {
    // The server's own folder: two servers of one test need one each, as each starts with the
    // registry its folder holds.
    std::filesystem::path base;
    std::shared_ptr<std::string> token = std::make_shared<std::string>("session-token-1");
    std::vector<AppServer::Environment::DirectoryEvents::Continuation> watches;
    std::vector<std::filesystem::path> watchedFolders;
    // The session's agent-project actions the server was given, and the store they keep.
    std::shared_ptr<StandaloneSessionProjects> sessionProjects;
    std::unique_ptr<ObservedAppServer> server;

    // Makes the server under test: an ObservedAppServer unless a test brings a subclass of its own.
    using MakeServer = std::function<std::unique_ptr<ObservedAppServer>(ServiceSession, std::string, AppServer::Environment)>;

    explicit ServerFixture(VorlixClientEnvironment service = VorlixClientEnvironment::makeLocal(1), MakeServer make = {},
        std::filesystem::path baseFolder = temporaryRoot() / "base")
        : base(std::move(baseFolder))
    {
        AppServer::Environment environment {
            .baseDirectoryURL = base,
            .directoryEvents =
                [this](std::filesystem::path folder) {
                    auto [stream, continuation] = AppServer::Environment::DirectoryEvents::makeStream();
                    watches.push_back(continuation);
                    watchedFolders.push_back(folder);
                    return std::move(stream);
                },
            .createAgent = [](AgentParameters parameters) { return test::FunctionAgent::make({}, std::move(parameters)); },
        };
        auto session = test::standaloneServiceSession(std::make_shared<URLSessionHTTPClient>(), service, [t = token] { return *t; });
        sessionProjects = std::static_pointer_cast<StandaloneSessionProjects>(session.agentProjects);
        server = make ? make(std::move(session), "dev@example.com", std::move(environment))
                      : std::make_unique<ObservedAppServer>(std::move(session), "dev@example.com", std::move(environment));
    }

    // The writer's task ends through the event loop: let it, so nothing is left suspended.
    ~ServerFixture()
    {
        if (server)
            awaitTask(server->projectRegistry().manifestWriter().finish());
    }

    static AppServerProjectRecord localProject() { return AppServerProjectRecord {}; }
    static AppServerProjectRecord gitHubProject(std::int64_t installationID = 77)
    {
        AppServerProjectRecord record;
        record.githubImport = GitHubImport { GitHubImport::ID("import-1"), "octo/app", installationID, "main" };
        return record;
    }
};

} // namespace vorlix::test
