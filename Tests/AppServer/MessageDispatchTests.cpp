#include "ProjectProtocol/ClientMessageCases.h"
#include "ProjectProtocol/ProtocolTestSupport.h"
#include "DispatchTestSupport.h"

#include "AppServer/Simulator/SimulatorSessions.h"
#include "AppServer/Simulator/SimulatorSlotAction.h"
#include "Support/AppServer/SimulatorOperationsFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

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

// The server with its own request handling, and the simulator sessions' operations that the
// requests reach noted in place of being carried out (the previews need simulators).
class RecordingServer : public test::ObservedAppServer {
public:
    RecordingServer(ServiceSession session, std::string commitAuthorEmail, Environment environment)
        : ObservedAppServer(std::move(session), std::move(commitAuthorEmail), std::move(environment))
    {
    }

private:
    class Noting : public test::PassingSimulatorOperations {
    public:
        explicit Noting(RecordingServer& server) : PassingSimulatorOperations(test::simulatorSessions(server)), m_server(server) { }
        Task<> simulatorRun(AgentProject::ID projectID, BuildProject, std::stop_token) override { return note("run " + projectID.rawValue()); }
        Task<> simulatorActivateSlot(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token) override
        {
            return note("activate " + projectID.rawValue() + " " + slotID.rawValue);
        }
        void simulatorHandleFirstFrame(const AgentProject::ID& projectID, const PreviewSlotID& slotID) override
        {
            m_server.simulatorCalls.push_back("first frame " + projectID.rawValue() + " " + slotID.rawValue);
        }
        Task<> simulatorGoHome(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token) override
        {
            return note("home " + projectID.rawValue() + " " + slotID.rawValue);
        }
        Task<> simulatorOpenAppSwitcher(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token) override
        {
            return note("app switcher " + projectID.rawValue() + " " + slotID.rawValue);
        }
        void simulatorSlotAction(const AgentProject::ID& projectID, const PreviewSlotID& slotID, const SimulatorSlotAction& action) override
        {
            static const char* const names[] = { "toggle appearance", "set appearance", "set orientation", "rotate", "toggle keyboard",
                "set content size category", "toggle increase contrast", "lock", "activate siri", "press side button", "press action button" };
            m_server.simulatorCalls.push_back(std::string(names[action.value.index()]) + " " + projectID.rawValue() + " " + slotID.rawValue);
        }
        Task<> startSimulatorStream(AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID, AppServerSubscriptionID, std::stop_token) override
        {
            return note("stream " + projectID.rawValue() + " " + slotID.rawValue);
        }
        Task<> handleSimulatorStreamAnswer(AgentProject::ID projectID, PreviewSlotID slotID, std::string, ConnectionID, std::stop_token) override
        {
            return note("answer " + projectID.rawValue() + " " + slotID.rawValue);
        }
        Task<> handleSimulatorStreamICECandidate(AgentProject::ID projectID, PreviewSlotID slotID, std::string, std::int32_t,
            std::optional<std::string>, ConnectionID, std::stop_token) override
        {
            return note("candidate " + projectID.rawValue() + " " + slotID.rawValue);
        }

    private:
        Task<> note(std::string call)
        {
            m_server.simulatorCalls.push_back(std::move(call));
            co_return;
        }
        RecordingServer& m_server;
    };

    Noting m_noting { *this };
};

// Each server under a base folder of its own: one starts with the projects another made.
ServerFixture recordingFixture(const std::string& folder = "base")
{
    return ServerFixture(
        VorlixClientEnvironment::makeLocal(1),
        [](ServiceSession session, std::string email, AppServer::Environment environment) {
            return std::make_unique<RecordingServer>(std::move(session), std::move(email), std::move(environment));
        },
        test::temporaryRoot() / folder);
}

// What one request came to, through the real handlers: what the server logged as an error and
// what reached the simulator sessions, the subscriptions' work and the refresh of the project
// list. The service is not there, so the list sync the server starts with logs its failure
// meanwhile: that line says nothing of the request and is left out.
std::vector<std::string> effectOf(RecordingServer& server, AppServerConnection& connection, Message message)
{
    server.simulatorCalls.clear();
    server.subscriptionCalls.clear();
    server.refreshes = 0;
    std::vector<std::string> seen;
    Logger::Capture logs;
    try {
        awaitTask(connection.send(std::move(message)));
    } catch (const std::exception&) {
        // The local client's send fails with the handler; the log line below says the same
        // for both clients.
    }
    test::drain(connection);
    settle();
    for (const auto& record : logs.records()) {
        if (record.level >= Logger::Level::Error && !record.message.starts_with("Syncing the project list with the service failed"))
            seen.push_back(record.message);
    }
    seen.insert(seen.end(), server.simulatorCalls.begin(), server.simulatorCalls.end());
    seen.insert(seen.end(), server.subscriptionCalls.begin(), server.subscriptionCalls.end());
    if (server.refreshes > 0)
        seen.push_back("refreshes");
    return seen;
}

// What each message comes to with no project "p1" on the service or on disk: the first sign of
// the operation of its case (a log line or call that starts so), or nothing where that operation
// finds no project and leaves it there.
const char* expectedEffect(Type type)
{
    switch (type) {
    case Type::createProject: return "Handler [createProject] failed: Networking failed";
    case Type::importGitHubProject: return "Handler [importGitHubProject] failed: The folder of project p1";
    case Type::upgradeClassicProject: return "Handler [upgradeClassicProject] failed: Networking failed";
    case Type::deleteProject: return "Failed to delete agent project on server";
    case Type::updateProject: return "Handler [updateProject] failed: Networking failed";
    case Type::refreshProjects: return "refreshes";
    case Type::writeFile: return "Handler [writeFile] failed: Could not write project file";
    case Type::sendMessage: return "Failed to resolve MCP servers";
    case Type::simulatorActivateSlot: return "activate p1 s1";
    case Type::simulatorHandleFirstFrame: return "first frame p1 s1";
    case Type::simulatorToggleAppearance: return "toggle appearance p1 s1";
    case Type::simulatorSetAppearance: return "set appearance p1 s1";
    case Type::simulatorSetOrientation: return "set orientation p1 s1";
    case Type::simulatorRotate: return "rotate p1 s1";
    case Type::simulatorToggleKeyboard: return "toggle keyboard p1 s1";
    case Type::simulatorSetContentSizeCategory: return "set content size category p1 s1";
    case Type::simulatorToggleIncreaseContrast: return "toggle increase contrast p1 s1";
    case Type::simulatorGoHome: return "home p1 s1";
    case Type::simulatorLock: return "lock p1 s1";
    case Type::simulatorActivateSiri: return "activate siri p1 s1";
    case Type::simulatorPressSideButton: return "press side button p1 s1";
    case Type::simulatorPressActionButton: return "press action button p1 s1";
    case Type::simulatorOpenAppSwitcher: return "app switcher p1 embedded:app.x|iPhone";
    case Type::simulatorStreamAnswer: return "answer p1 s1";
    case Type::simulatorStreamICECandidate: return "candidate p1 s1";
    case Type::stopSimulatorStream: return "stop p1 slot-1";
    case Type::subscribeResource: return "projectContent p1";
    // A run needs the project's record, a stream the connection's simulator subscription; the
    // rest find no project, conversation, prompt or subscription of that name.
    case Type::simulatorRun:
    case Type::requestSimulatorStream:
    case Type::refreshGitHubBranchState:
    case Type::addLocalFiles:
    case Type::deleteFiles:
    case Type::setActiveConversation:
    case Type::setConversationModel:
    case Type::stopAgent:
    case Type::resolveASCSetup:
    case Type::respondToQuestion:
    case Type::loadTranscriptHistory:
    case Type::startRestorePreview:
    case Type::cancelRestorePreview:
    case Type::applyRestore:
    case Type::unsubscribeResource: return nullptr;
    }
    return nullptr;
}

TEST(MessageDispatch, EveryMessageReachesTheOperationOfItsCaseFromEitherClient)
{
    for (const Via via : { Via::local, Via::remote }) {
        SCOPED_TRACE(test::describe(via));
        auto fixture = recordingFixture(test::describe(via));
        auto& server = static_cast<RecordingServer&>(*fixture.server);
        Clients clients(server);
        auto connection = clients.connect(via);
        ASSERT_EQ(everyMessage().size(), 42u);
        for (const auto& c : everyMessage()) {
            SCOPED_TRACE(c.json);
            auto message = decodeWire<Message>(c.json);
            if (auto* slot = std::get_if<Message::StopSimulatorStream>(&message.value))
                slot->slotID = PreviewSlotID("slot-1");
            const auto seen = effectOf(server, *connection, std::move(message));
            const char* expected = expectedEffect(c.type);
            if (!expected) {
                EXPECT_EQ(seen, std::vector<std::string> {});
                continue;
            }
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const std::string& effect) { return effect.starts_with(expected); }))
                << testing::PrintToString(seen);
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
    EXPECT_TRUE(server.simulatorCalls.empty());
    EXPECT_TRUE(server.subscriptionCalls.empty());
    EXPECT_EQ(server.refreshes, 0);
    EXPECT_TRUE(logs.records().empty());
    settle();
}

} // namespace
} // namespace vorlix::messageDispatchTests
