#include "ProjectProtocol/ClientMessageCases.h"
#include "ProjectProtocol/ProtocolTestSupport.h"
#include "DispatchTestSupport.h"
#include "GitProjectFixture.h"

#include "AppServer/Simulator/SimulatorSessions.h"
#include "AppServer/Simulator/SimulatorSlotAction.h"
#include "Support/AppServer/ScriptedAgent.h"
#include "Support/AppServer/SimulatorOperationsFake.h"
#include "Support/Files.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Server/AppStoreConnectSetup.h"
#include "Base/Async/AsyncStream.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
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
        : ObservedAppServer(std::move(session), std::move(commitAuthorEmail),
            test::inFrontOfSimulator(
                std::move(environment), [this](SimulatorOperations& next) { return std::make_unique<Noting>(next, *this); }))
    { }

private:
    // Notes into the records the server holds before it is made, which outlast its sessions.
    class Noting : public test::PassingSimulatorOperations {
    public:
        Noting(SimulatorOperations& next, test::ObservedSimulatorRecords& records)
            : PassingSimulatorOperations(next)
            , m_records(records) { }
        Task<> simulatorRun(AgentProject::ID projectID, BuildProject, std::stop_token) override
        {
            return note("run " + projectID.rawValue());
        }
        Task<> simulatorActivateSlot(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token) override
        {
            return note("activate " + projectID.rawValue() + " " + slotID.rawValue);
        }
        void simulatorHandleFirstFrame(const AgentProject::ID& projectID, const PreviewSlotID& slotID) override
        {
            m_records.simulatorCalls.push_back("first frame " + projectID.rawValue() + " " + slotID.rawValue);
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
            static const char* const names[]
                = { "toggle appearance", "set appearance", "set orientation", "rotate", "toggle keyboard", "set content size category",
                      "toggle increase contrast", "lock", "activate siri", "press side button", "press action button" };
            m_records.simulatorCalls.push_back(
                std::string(names[action.value.index()]) + " " + projectID.rawValue() + " " + slotID.rawValue);
        }
        Task<> startSimulatorStream(
            AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID, AppServerSubscriptionID, std::stop_token) override
        {
            return note("stream " + projectID.rawValue() + " " + slotID.rawValue);
        }
        Task<> handleSimulatorStreamAnswer(
            AgentProject::ID projectID, PreviewSlotID slotID, std::string, ConnectionID, std::stop_token) override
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
            m_records.simulatorCalls.push_back(std::move(call));
            co_return;
        }
        test::ObservedSimulatorRecords& m_records;
    };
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

const AgentProject::ID p1 { "p1" };

// Every event the connection receives, read as it comes until the reading is stopped.
class ReceivedEvents {
public:
    explicit ReceivedEvents(std::shared_ptr<AppServerConnection> connection)
        : m_reading(read(std::move(connection), m_events, m_stop.get_token()))
    { }
    ~ReceivedEvents()
    {
        m_stop.request_stop();
        awaitTask(std::move(m_reading));
    }
    ReceivedEvents(const ReceivedEvents&) = delete;
    ReceivedEvents& operator=(const ReceivedEvents&) = delete;

    // The subscriptions whose events are told, by the name they are told under.
    void name(const AppServerSubscriptionID& id, std::string name) { m_names[id.rawValue] = std::move(name); }
    std::size_t count() const { return m_events->size(); }
    // The named subscriptions' events from the index-th on, as "<name> <case>" and, where the
    // case carries one, the case of its value ("projectContent restoreStateChanged idle").
    std::vector<std::string> since(std::size_t index) const
    {
        std::vector<std::string> told;
        for (std::size_t i = index; i < m_events->size(); ++i) {
            const auto& wire = (*m_events)[i].wireEvent();
            const auto name = m_names.find(wire.subscriptionID.rawValue);
            if (name != m_names.end())
                told.push_back(name->second + describe(JSON::parse(stringFromData(wire.payload))));
        }
        return told;
    }

private:
    static std::string describe(const JSON& payload)
    {
        std::string text;
        const JSON* level = &payload;
        for (int depth = 0; depth < 2 && level->is_object() && !level->empty(); ++depth) {
            auto first = level->begin();
            if (first.key() == "_0") {
                level = &first.value();
                if (!level->is_object() || level->empty())
                    break;
                first = level->begin();
            }
            text += " " + first.key();
            level = &first.value();
        }
        return text;
    }

    static Task<> read(
        std::shared_ptr<AppServerConnection> connection, std::shared_ptr<std::vector<AppServerEvent>> into, std::stop_token stop)
    {
        try {
            while (auto event = co_await connection->events().next(stop))
                into->push_back(std::move(*event));
        } catch (...) {
            if (!isCancellation(std::current_exception()))
                throw;
        }
    }

    std::shared_ptr<std::vector<AppServerEvent>> m_events = std::make_shared<std::vector<AppServerEvent>>();
    std::map<std::string, std::string> m_names;
    std::stop_source m_stop;
    Task<> m_reading;
};

// Real git for the projects' folders.
class MessageDispatch : public test::GitProjectFixture {
public:
    using GitProjectFixture::git;
    using GitProjectFixture::initRepository;
};

// Project "p1" as the server keeps one, made once the requests that make and delete it have
// run: its record, with conversation "c1" active, and its folder, a repository on "main" with
// two commits and the file "a/b" not yet added. The connection watches its transcript, its
// content and its simulator. What the rest of the requests come to shows in these, in the
// project's folder and reminders, and in what reaches the project's agent and set-up prompt.
class ProjectP1 {
public:
    ProjectP1(
        MessageDispatch& git, RecordingServer& server, test::Clients& clients, AppServerConnection& connection, ReceivedEvents& received)
        : m_git(git)
        , m_server(server)
        , m_clients(clients)
        , m_received(received)
        , folder(server.agentProvisioning().projectDirectoryURL(p1))
    {
        AppServerProjectRecord record;
        record.name = "P1";
        record.conversations.push_back(Conversation { c1, "Chat", Date {}, Date {}, std::nullopt, std::nullopt, std::nullopt });
        record.conversationID = c1;
        server.projectRegistry().registerProject(p1, record);
        server.projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
        git.initRepository(folder, { "First", "Second" });
        firstCommit = GitCommit::ID(git.git(folder, { "rev-parse", "HEAD~1" }));
        test::writeFile(folder / "a" / "b", "b\n");

        const auto transcript = awaitTask(connection.subscribe(TranscriptSubscription { p1 }));
        const auto content = awaitTask(connection.subscribe(ProjectContentSubscription { p1 }));
        const auto simulator = awaitTask(connection.subscribe(SimulatorSubscription { p1 }));
        const auto list = awaitTask(connection.subscribe(ProjectListSubscription {}));
        received.name(transcript->id().base, "transcript");
        received.name(content->id().base, "projectContent");
        received.name(simulator->id().base, "simulator");
        received.name(list->id().base, "projectList");
        m_subscriptions = { transcript, content, simulator, list };
        EXPECT_TRUE(test::spinUntil([&] { return !received.since(0).empty(); }));
    }
    ~ProjectP1()
    {
        m_setUpStop.request_stop();
        if (m_setUp)
            awaitTask(std::move(*m_setUp));
        test::agentSessions(m_server).removeSession(p1);
    }

    // An agent session of the project with its question "q1" waiting for the user, as an
    // agent's turn leaves one; what the agent is handed is noted.
    void runAgentAskingQ1()
    {
        auto session = std::make_shared<AppServerAgentSession>(p1, std::nullopt, AIModel::Family::sonnet);
        session->agent = m_agent.connection();
        session->pendingPermissionRequests["q1"] = ToolPermissionRequest { "q1", std::string(ToolPermissionRequest::questionToolName), "",
            std::nullopt, JSON::parse(R"({"questions":[{"question":"Colour?"}]})") };
        test::agentSessions(m_server).setSession(p1, session);
    }

    // The App Store Connect set-up of the project waiting on the user's answer to its prompt.
    void askForSetUp()
    {
        const std::size_t before = m_received.count();
        m_setUp.emplace(untilStopped(m_server.ascSetup().setUp(p1, m_setUpStop.get_token())));
        EXPECT_TRUE(test::spinUntil([&] { return m_server.ascSetup().pendingSetup(p1) && m_received.count() > before; }));
    }

    // The project showing its first commit, its clients told.
    void previewFirstCommit(AppServerConnection& connection)
    {
        const std::size_t before = m_received.count();
        awaitTask(connection.send(Message::StartRestorePreview { p1, firstCommit }));
        EXPECT_TRUE(test::spinUntil([&] {
            const auto told = m_received.since(before);
            return std::find(told.begin(), told.end(), "projectContent restoreStateChanged previewing") != told.end();
        }));
    }

    // What the project and the connection's tables hold now, to be compared with later.
    struct Mark {
        std::set<std::string> files;
        std::string head;
        std::vector<AgentReminder> reminders;
        std::set<std::string> tables;
        bool setUpPending = false;
        std::size_t agentData = 0;
        std::size_t agentStops = 0;
        std::size_t events = 0;
    };
    Mark mark() const
    {
        Mark now;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error); it != std::filesystem::recursive_directory_iterator();
             it.increment(error)) {
            const auto relative = it->path().lexically_relative(folder).generic_string();
            if (relative == ".git") {
                it.disable_recursion_pending();
                continue;
            }
            // The server may be changing the folder meanwhile: a file gone since it was listed is
            // simply not there.
            std::error_code gone;
            if (it->is_regular_file(gone))
                now.files.insert(relative);
        }
        now.head = test::readFile(folder / ".git" / "refs" / "heads" / "main");
        now.reminders = m_server.projectFiles().reminders().pending(p1);
        if (const auto state = m_clients.state(0)) {
            for (const auto& [id, _] : state->transcriptSubscriptions)
                now.tables.insert("transcript " + id.rawValue);
            for (const auto& [id, _] : state->projectContentSubscriptions)
                now.tables.insert("projectContent " + id.rawValue);
            for (const auto& [id, _] : state->simulatorSubscriptions)
                now.tables.insert("simulator " + id.rawValue);
        }
        now.setUpPending = m_server.ascSetup().pendingSetup(p1) != nullptr;
        now.agentData = m_agent.state->rawData.size();
        now.agentStops = m_agent.state->forceStops;
        now.events = m_received.count();
        return now;
    }
    // What changed since the mark: files added or removed, a new commit, reminders queued,
    // subscriptions gone from the connection's tables, the set-up prompt answered, what the
    // agent was handed or told, and the events the connection received.
    std::vector<std::string> changesSince(const Mark& before) const
    {
        const Mark now = mark();
        std::vector<std::string> changes;
        for (const auto& file : now.files)
            if (!before.files.contains(file))
                changes.push_back("added " + file);
        for (const auto& file : before.files)
            if (!now.files.contains(file))
                changes.push_back("removed " + file);
        if (now.head != before.head)
            changes.push_back("commit " + m_git.git(folder, { "log", "-1", "--format=%s" }));
        for (const auto& reminder : now.reminders)
            if (std::find(before.reminders.begin(), before.reminders.end(), reminder) == before.reminders.end())
                changes.push_back("reminder " + reminder.text);
        for (const auto& table : before.tables)
            if (!now.tables.contains(table))
                changes.push_back("left " + table);
        if (before.setUpPending && !now.setUpPending)
            changes.push_back("set-up prompt answered");
        for (std::size_t i = before.agentData; i < now.agentData; ++i)
            changes.push_back("to the agent " + m_agent.state->rawData[i]);
        if (now.agentStops > before.agentStops)
            changes.push_back("agent stopped");
        const auto told = m_received.since(before.events);
        changes.insert(changes.end(), told.begin(), told.end());
        return changes;
    }

    GitCommit::ID firstCommit { std::string("0") };

private:
    static inline const Conversation::ID c1 { "c1" };

    static Task<> untilStopped(Task<GetASCAuthTool::ASCAuthResult> setUp)
    {
        try {
            co_await std::move(setUp);
        } catch (...) {
            if (!isCancellation(std::current_exception()))
                throw;
        }
    }

    MessageDispatch& m_git;
    RecordingServer& m_server;
    test::Clients& m_clients;
    ReceivedEvents& m_received;
    test::ScriptedAgent m_agent;
    std::stop_source m_setUpStop;
    std::optional<Task<>> m_setUp;
    std::vector<std::shared_ptr<void>> m_subscriptions;

public:
    const std::filesystem::path folder;
};

// What one request came to, through the real handlers, once its effect `expected` shows or a
// deadline passes: what the server logged as an error, what reached the simulator sessions and
// the simulator subscriptions' work, and what changed of project "p1" once it is there, the
// events its connection received among them (a project-list refresh as the list's snapshot). The service is not there, so the list sync the server starts with logs
// its failure meanwhile: that line says nothing of the request and is left out.
std::vector<std::string> effectOf(
    RecordingServer& server, AppServerConnection& connection, const ProjectP1* project, Message message, std::string_view expected)
{
    server.simulatorCalls.clear();
    server.subscriptionCalls.clear();
    const auto mark = project ? std::optional(project->mark()) : std::nullopt;
    Logger::Capture logs;
    try {
        awaitTask(connection.send(std::move(message)));
    } catch (const std::exception&) {
        // The local client's send fails with the handler; the log line below says the same
        // for both clients.
    }
    test::drain(connection);
    // Reading a commit's subject runs git, whose wait lets the event loop call this again.
    std::vector<std::string> seen;
    bool looking = false;
    const auto look = [&] {
        if (std::exchange(looking, true))
            return false;
        std::vector<std::string> now;
        for (const auto& record : logs.records()) {
            if (record.level >= Logger::Level::Error && !record.message.starts_with("Syncing the project list with the service failed"))
                now.push_back(record.message);
        }
        now.insert(now.end(), server.simulatorCalls.begin(), server.simulatorCalls.end());
        now.insert(now.end(), server.subscriptionCalls.begin(), server.subscriptionCalls.end());
        if (project) {
            const auto changes = project->changesSince(*mark);
            now.insert(now.end(), changes.begin(), changes.end());
        }
        seen = std::move(now);
        looking = false;
        return std::any_of(seen.begin(), seen.end(), [&](const std::string& effect) { return effect.starts_with(expected); });
    };
    test::spinUntil(look);
    settle();
    return seen;
}

// What each message comes to: the first sign of the operation of its case (a log line, a call,
// a change or an event that starts so). The requests that make or delete a project find no
// "p1"; the rest find the one ProjectP1 makes.
const char* expectedEffect(Type type)
{
    switch (type) {
    case Type::createProject: return "Handler [createProject] failed: Networking failed";
    case Type::importGitHubProject: return "Handler [importGitHubProject] failed: The folder of project p1";
    case Type::upgradeClassicProject: return "Handler [upgradeClassicProject] failed: Networking failed";
    case Type::deleteProject: return "Failed to delete agent project on server";
    case Type::updateProject: return "Handler [updateProject] failed: Networking failed";
    case Type::refreshProjects: return "projectList snapshot";
    case Type::refreshGitHubBranchState: return "projectContent currentBranchPullRequestURLChanged";
    case Type::writeFile: return "added é";
    case Type::addLocalFiles: return "reminder The user added b to the project.";
    case Type::deleteFiles: return "reminder The user deleted b from the project.";
    case Type::setActiveConversation: return "transcript snapshot";
    case Type::setConversationModel: return "transcript snapshot";
    case Type::sendMessage: return "Failed to resolve MCP servers";
    case Type::stopAgent: return "agent stopped";
    case Type::resolveASCSetup: return "set-up prompt answered";
    case Type::respondToQuestion: return R"(to the agent {"type":"control_response","response":{"subtype":"success","request_id":"q1")";
    case Type::loadTranscriptHistory: return "transcript snapshot";
    case Type::startRestorePreview: return "projectContent restoreStateChanged previewing";
    case Type::cancelRestorePreview: return "projectContent restoreStateChanged idle";
    case Type::applyRestore: return "reminder The user restored this project to commit";
    case Type::simulatorRun: return "run p1";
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
    case Type::requestSimulatorStream: return "stream p1 s1";
    case Type::simulatorStreamAnswer: return "answer p1 s1";
    case Type::simulatorStreamICECandidate: return "candidate p1 s1";
    case Type::stopSimulatorStream: return "stop p1 slot-1";
    case Type::subscribeResource: return "projectContent p1";
    case Type::unsubscribeResource: return "left projectContent 0F6E2B1C-3D4A-4B5C-8D9E-A0B1C2D3E4F5";
    }
    return "";
}

TEST_F(MessageDispatch, EveryMessageReachesTheOperationOfItsCaseFromEitherClient)
{
    for (const Via via : { Via::local, Via::remote }) {
        SCOPED_TRACE(test::describe(via));
        auto fixture = recordingFixture(test::describe(via));
        auto& server = static_cast<RecordingServer&>(*fixture.server);
        Clients clients(server);
        auto connection = clients.connect(via);
        ReceivedEvents received(connection);
        // The wire's subscription opens "p1": its first snapshot says the opening ran.
        const AppServerSubscriptionID wireSubscription("0F6E2B1C-3D4A-4B5C-8D9E-A0B1C2D3E4F5");
        received.name(wireSubscription, "projectContent p1");
        // p1's own content subscription watches what the requests do to the project: the server
        // takes it without opening the project, whose git work would change the folder ProjectP1
        // made. Every other request is the server's own.
        server.scriptedHandler = [&server, wireSubscription](Message message, AppServer::ConnectionID connectionID) -> Task<> {
            if (const auto* subscribe = std::get_if<Message::SubscribeResource>(&message.value);
                subscribe && subscribe->kind == "projectContent" && subscribe->subscriptionID != wireSubscription) {
                auto& connections = test::connections(server);
                if (connections.registerSubscription(connectionID, *subscribe))
                    connections.record(connectionID, subscribe->subscriptionID, JSONDecoder().decode<ProjectContentSubscription>(subscribe->payload));
                co_return;
            }
            co_await server.routeRequest(std::move(message), connectionID);
        };
        std::optional<ProjectP1> project;
        ASSERT_EQ(everyMessage().size(), 42u);
        for (const auto& c : everyMessage()) {
            SCOPED_TRACE(c.json);
            const bool makesOrDeletesP1 = c.type == Type::createProject || c.type == Type::importGitHubProject
                || c.type == Type::upgradeClassicProject || c.type == Type::deleteProject;
            if (!makesOrDeletesP1 && !project)
                project.emplace(*this, server, clients, *connection, received);
            auto message = decodeWire<Message>(c.json);
            if (auto* slot = std::get_if<Message::StopSimulatorStream>(&message.value))
                slot->slotID = PreviewSlotID("slot-1");
            // The wire's commit is not one of p1's.
            if (auto* preview = std::get_if<Message::StartRestorePreview>(&message.value))
                preview->commitID = project->firstCommit;
            if (c.type == Type::stopAgent || c.type == Type::respondToQuestion)
                project->runAgentAskingQ1();
            if (c.type == Type::resolveASCSetup)
                project->askForSetUp();
            if (c.type == Type::applyRestore)
                project->previewFirstCommit(*connection);
            const char* expected = expectedEffect(c.type);
            const auto seen = effectOf(server, *connection, project ? &*project : nullptr, std::move(message), expected);
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const std::string& effect) { return effect.starts_with(expected); }))
                << testing::PrintToString(seen);
            // The agent's session would hold back the restores that follow.
            if (c.type == Type::respondToQuestion)
                test::agentSessions(server).removeSession(p1);
        }
        project.reset();
    }
}

TEST_F(MessageDispatch, ARequestWhoseWorkFailsFailsItsSendLogsOnceAndTheNextRequestStillRuns)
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
    // The refreshes as the project list's subscribers get them: one snapshot each.
    test::QueueSubscriber list;
    list.open(server);
    list.subscribeToProjectList(server, "list");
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
        list.take();
        EXPECT_THROW(awaitTask(connection->send(c.message)), GenericError);
        awaitTask(connection->send(Message::RefreshProjects {}));
        const auto told = list.take();
        EXPECT_EQ(std::count_if(told.begin(), told.end(), [](const std::string& text) { return text.starts_with(R"(list {"snapshot")"); }), 1)
            << testing::PrintToString(told);
        std::size_t failures = 0;
        for (const auto& record : logs.records())
            failures += record.message.rfind("Handler [" + std::string(c.label) + "] failed: ", 0) == 0;
        EXPECT_EQ(failures, 1u);
    }
}

TEST_F(MessageDispatch, AMessageOfAConnectionThatIsGoneIsDroppedWithoutALogLine)
{
    auto fixture = recordingFixture();
    auto& server = static_cast<RecordingServer&>(*fixture.server);
    // What the refresh would tell the project list's subscribers.
    test::QueueSubscriber list;
    list.open(server);
    list.subscribeToProjectList(server, "list");
    Logger::Capture logs;
    const AppServer::ConnectionID gone { UUID::random() };
    for (const auto& c : everyMessage())
        awaitTask(server.requestRouter().handle(decodeWire<Message>(c.json), gone));
    EXPECT_TRUE(server.simulatorCalls.empty());
    EXPECT_TRUE(server.subscriptionCalls.empty());
    EXPECT_TRUE(list.take().empty());
    // The opening would have opened the project's session.
    EXPECT_FALSE(server.projectSessions().hasSession(p1));
    EXPECT_TRUE(logs.records().empty());
    settle();
}

} // namespace
} // namespace vorlix::messageDispatchTests
