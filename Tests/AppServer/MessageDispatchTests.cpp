#include "ProjectProtocol/ClientMessageCases.h"
#include "ProjectProtocol/ProtocolTestSupport.h"
#include "DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix::messageDispatchTests {
namespace {

using test::awaitTask;
using test::Clients;
using test::decodeWire;
using test::everyMessage;
using test::ServerFixture;
using test::settle;
using test::Via;
using Message = AppServerClientMessage;
using Type = Message::Type;

// Records the requests whose work later parts of the server bring, by their "type".
class RecordingServer : public test::ObservedAppServer {
public:
    RecordingServer(ServiceSession session, std::string commitAuthorEmail, Environment environment)
        : ObservedAppServer(std::move(session), std::move(commitAuthorEmail), std::move(environment))
    {
        auto& ports = test::requestPorts(*this);
        noting(ports.createProject, "createProject");
        noting(ports.importGitHubProject, "importGitHubProject");
        noting(ports.upgradeClassicProject, "upgradeClassicProject");
        noting(ports.deleteProject, "deleteProject");
        noting(ports.updateProject, "updateProject");
        noting(ports.refreshGitHubBranchState, "refreshGitHubBranchState");
        noting(ports.writeFile, "writeFile");
        noting(ports.addLocalFiles, "addLocalFiles");
        noting(ports.deleteFiles, "deleteFiles");
        noting(ports.setActiveConversation, "setActiveConversation");
        noting(ports.setConversationModel, "setConversationModel");
        noting(ports.sendMessage, "sendMessage");
        noting(ports.stopAgent, "stopAgent");
        noting(ports.respondToQuestion, "respondToQuestion");
        noting(ports.loadTranscriptHistory, "loadTranscriptHistory");
        noting(ports.startRestorePreview, "startRestorePreview");
        noting(ports.cancelRestorePreview, "cancelRestorePreview");
        noting(ports.applyRestore, "applyRestore");
        ports.controlSimulator = [this](ClientMessage request, ConnectionID, std::stop_token) {
            return note("control " + std::string(ClientMessage::typeName(request.type())));
        };
        ports.signalSimulatorStream = [this](ClientMessage request, ConnectionID, std::stop_token) {
            return note("signal " + std::string(ClientMessage::typeName(request.type())));
        };
    }

    std::vector<std::string> calls;

private:
    template<class Request>
    void noting(RequestRouter::RequestPort<Request>& port, std::string call)
    {
        port = [this, call](Request, ConnectionID, std::stop_token) { return note(call); };
    }
    Task<> note(std::string call)
    {
        calls.push_back(std::move(call));
        co_return;
    }
};

ServerFixture recordingFixture()
{
    return ServerFixture(VorlixClientEnvironment::makeLocal(1), [](ServiceSession session, std::string email, AppServer::Environment environment) {
        return std::make_unique<RecordingServer>(std::move(session), std::move(email), std::move(environment));
    });
}

// What each message comes to: the operation it reaches, as the recording server notes it.
std::string expectedCall(Type type)
{
    const std::string name(Message::typeName(type));
    switch (type) {
    case Type::refreshProjects:
        return "refreshes";
    case Type::resolveASCSetup:
        return "nothing"; // no prompt is pending: the answer finds nobody
    case Type::stopSimulatorStream:
        return "stop p1 slot-1";
    case Type::subscribeResource:
        return "projectContent p1";
    case Type::unsubscribeResource:
        return "nothing";
    case Type::requestSimulatorStream:
    case Type::simulatorStreamAnswer:
    case Type::simulatorStreamICECandidate:
        return "signal " + name;
    default:
        if (name.rfind("simulator", 0) == 0)
            return "control " + name;
        return name;
    }
}

TEST(MessageDispatch, EveryMessageReachesTheOperationOfItsCaseFromEitherClient)
{
    for (const Via via : { Via::local, Via::remote }) {
        SCOPED_TRACE(test::describe(via));
        auto fixture = recordingFixture();
        auto& server = static_cast<RecordingServer&>(*fixture.server);
        Clients clients(server);
        auto connection = clients.connect(via);
        ASSERT_EQ(everyMessage().size(), 42u);
        for (const auto& c : everyMessage()) {
            SCOPED_TRACE(c.json);
            server.calls.clear();
            server.simulatorCalls.clear();
            server.subscriptionCalls.clear();
            server.refreshes = 0;
            auto message = decodeWire<Message>(c.json);
            if (auto* slot = std::get_if<Message::StopSimulatorStream>(&message.value))
                slot->slotID = PreviewSlotID("slot-1");
            awaitTask(connection->send(std::move(message)));
            test::drain(*connection);
            std::vector<std::string> seen = server.calls;
            seen.insert(seen.end(), server.simulatorCalls.begin(), server.simulatorCalls.end());
            seen.insert(seen.end(), server.subscriptionCalls.begin(), server.subscriptionCalls.end());
            if (server.refreshes > 0)
                seen.push_back("refreshes");
            const std::string expected = expectedCall(c.type);
            EXPECT_EQ(seen, expected == "nothing" ? std::vector<std::string> {} : std::vector<std::string> { expected });
        }
    }
}

TEST(MessageDispatch, ARequestWhoseWorkFailsFailsItsSendLogsOnceAndTheNextRequestStillRuns)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    // Every request but a refresh fails in its handling.
    server.scriptedHandler = [&server](Message message, AppServer::ConnectionID connectionID) -> Task<> {
        if (message.type() != Type::refreshProjects)
            throw GenericError("refused");
        co_await server.routeRequest(std::move(message), connectionID);
    };
    Clients clients(server);
    auto connection = clients.connect(Via::local);
    const struct Case {
        Message message;
        const char* label;
    } cases[] = {
        { Message::SimulatorGoHome { AgentProjectID("p1"), PreviewSlotID("s") }, "simulatorGoHome" },
        { Message::RequestSimulatorStream { AgentProjectID("p1"), PreviewSlotID("s") }, "requestSimulatorStream" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Logger::Capture logs;
        const int refreshesBefore = server.refreshes;
        EXPECT_THROW(awaitTask(connection->send(c.message)), GenericError);
        awaitTask(connection->send(Message::RefreshProjects {}));
        EXPECT_EQ(server.refreshes, refreshesBefore + 1);
        std::size_t failures = 0;
        for (const auto& record : logs.records())
            failures += record.message.rfind("Handler [" + std::string(c.label) + "] failed: ", 0) == 0;
        EXPECT_EQ(failures, 1u);
    }
}

TEST(MessageDispatch, AMessageOfAConnectionThatIsGoneIsDroppedWithoutALogLine)
{
    auto fixture = recordingFixture();
    auto& server = static_cast<RecordingServer&>(*fixture.server);
    Logger::Capture logs;
    const AppServer::ConnectionID gone { UUID::random() };
    for (const auto& c : everyMessage())
        awaitTask(server.requestRouter().handle(decodeWire<Message>(c.json), gone));
    EXPECT_TRUE(server.calls.empty());
    EXPECT_TRUE(server.subscriptionCalls.empty());
    EXPECT_EQ(server.refreshes, 0);
    EXPECT_TRUE(logs.records().empty());
    settle();
}

} // namespace
} // namespace vorlix::messageDispatchTests
