// The Claude Code program stopped in the middle of a turn, and its stored transcript read back
// as a transcript snapshot, against a fake Messages API.
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Async/Event.h"
#include "AppServerTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/TitleAnsweringAgent.h"
#include "Support/AppServer/TurnRunnerAccess.h"
#include "MetadataServiceFixture.h"
#include "Support/Agents/AgentPrograms.h"
#include "Support/FakeMessagesServer.h"
#include "Support/Files.h"
#include "Support/AppServer/StandaloneSessionProjects.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Result = AgentParseResult;
using test::awaitTask;
using test::spinUntil;

constexpr auto agentTurnDeadline = std::chrono::seconds(90);

// Our own child processes that run the Claude Code program.
std::vector<pid_t> claudeChildren()
{
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::istringstream status(test::readProcessFile(entry.path() / "status"));
        std::string line;
        pid_t parent = 0;
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0)
                parent = std::stoi(line.substr(5));
        }
        if (parent != ::getpid())
            continue;
        const std::string arguments = test::readProcessFile(entry.path() / "cmdline");
        if (arguments.find("claude") != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

bool processIsGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The conversation's syncs are read at the service's metadata remote.
class TurnControlPeer : public test::MetadataServiceFixture {
protected:
    const AgentProject::ID projectID { "p1" };
    test::FakeMessagesServer messages;
    std::optional<test::AgentProgramResources> claude;
    std::unique_ptr<test::ObservedAppServer> server;
    test::QueueSubscriber subscriber;
    fs::path folder;
    // How many of our Claude Code programs ran as each agent the server started was made.
    std::shared_ptr<std::vector<std::size_t>> programsAtAgentStart = std::make_shared<std::vector<std::size_t>>();

    void SetUp() override
    {
        GitProjectFixture::SetUp();
        claude.emplace(m_root);
        if (HasFailure())
            return;
        serveService("tok");
        serveMetadata("p1");

        AppServer::Environment environment {
            .baseDirectoryURL = m_root / "base",
            .directoryEvents = [](fs::path) { return AppServer::Environment::DirectoryEvents::makeStream().first; },
            // Turns the server starts itself reach the fake Messages API.
            .createAgent =
                [this, programs = programsAtAgentStart](AgentParameters parameters) {
                    programs->push_back(claudeChildren().size());
                    parameters.baseURL = messages.baseURL();
                    parameters.additionalEnvironment["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
                    return AppServer::Environment::createStandardAgent(std::move(parameters));
                },
            // The commits' title queries too, each asked as a whole when its commit asks. The
            // metadata syncs' coordinators keep this factory: it holds nothing of the test's.
            .conversationAgent = test::TitleAnsweringAgent::wrapping([baseURL = messages.baseURL()](AgentParameters parameters) {
                parameters.baseURL = baseURL;
                parameters.additionalEnvironment["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
                return AppServer::Environment::createStandardAgent(std::move(parameters));
            }),
        };
        auto session = test::standaloneServiceSession(std::make_shared<URLSessionHTTPClient>(), VorlixClientEnvironment::makeLocal(servicePort()), [] { return std::string("tok"); });
        server = std::make_unique<test::ObservedAppServer>(std::move(session), "dev@example.com", std::move(environment));
        server->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};

        folder = server->agentProvisioning().projectDirectoryURL(projectID);
        initRepository(folder, { "first" });
        server->projectRegistry().registerProject(projectID, test::ServerFixture::localProject());
        server->projectSessions().projectSession(projectID);

        subscriber.open(*server);
        subscriber.subscribe(*server, "content", "projectContent", ProjectContentSubscription { AgentProjectID("p1") });
        test::drainEvents();
    }

    void TearDown() override
    {
        if (server) {
            awaitTask(server->projectSessions().projectSession(projectID)->waitForGitWork());
            // A finished turn's commit starts the conversation's metadata sync: it ends first.
            EXPECT_TRUE(metadataSyncEnded(*server, projectID));
            awaitTask(server->projectRegistry().manifestWriter().finish());
        }
        server.reset();
        test::drainEvents();
        messages.http().releaseHeld();
        GitProjectFixture::TearDown();
    }

    void sendMessage(std::optional<Conversation::ID> conversationID, const std::string& prompt)
    {
        awaitTask(subscriber.connection->send(AppServerClientMessage::SendMessage {
            AgentProjectID("p1"), std::move(conversationID), { ContentPart::text(prompt) }, std::nullopt, std::nullopt }));
    }

    struct StoppedTurn {
        Conversation::ID conversationID;
        // Our programs while it ran.
        std::vector<pid_t> programs;
    };

    // The first turn through the server, stopped while its answer streams.
    StoppedTurn startAndStopATurn()
    {
        sendMessage(std::nullopt, "Greet me");
        EXPECT_TRUE(spinUntil(
            [&] {
                const auto session = test::agentSessions(*server).session(projectID);
                return session && session->conversationID && !session->messages.empty() && session->messages.back().isStreaming;
            },
            agentTurnDeadline))
            << "the turn did not get under way";
        const auto session = test::agentSessions(*server).session(projectID);
        if (!session || !session->conversationID)
            return { Conversation::ID("none"), {} };
        StoppedTurn stopped { *session->conversationID, claudeChildren() };
        awaitTask(subscriber.connection->send(AppServerClientMessage::StopAgent { AgentProjectID("p1") }));
        return stopped;
    }

    // Starts a turn of the real program as the turn start does: the parser's results applied to
    // the session, permission asked is given, the conversation named once the program says.
    std::shared_ptr<AppServerAgentSession> startTurn(const std::string& prompt, std::shared_ptr<bool> exited)
    {
        auto parameters = awaitTask(server->agentProvisioning().agentParameters(projectID, {}));
        parameters.baseURL = messages.baseURL();
        parameters.additionalEnvironment["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
        auto session = std::make_shared<AppServerAgentSession>(projectID, std::nullopt, AIModel::Family::sonnet);
        const std::vector<ContentPart> parts { ContentPart::text(prompt) };
        session->appendUserMessage(parts);
        std::weak_ptr<AppServerAgentSession> weak = session;
        session->start(
            server->environment().createAgent(parameters),
            [weak](std::string line) -> Task<> {
                const auto running = weak.lock();
                if (!running)
                    co_return;
                // The agent answers its own control requests; its results are applied here.
                for (const Result& result : running->interpretOutput(line)) {
                    if (const auto* started = result.as<Result::SessionStarted>())
                        running->conversationID = Conversation::ID(started->sessionID);
                    else if (const auto* partial = result.as<Result::PartialMessage>())
                        running->upsertMessage(partial->message);
                    else if (const auto* complete = result.as<Result::CompleteMessage>())
                        running->upsertMessage(complete->message);
                    if (result.is<Result::TurnComplete>() || result.is<Result::Error>())
                        running->requestStop();
                }
            },
            [exited](std::exception_ptr) -> Task<> {
                *exited = true;
                co_return;
            },
            [](Clock::Duration, std::stop_token) -> Task<> { co_return; });
        test::agentSessions(*server).setSession(projectID, session);
        session->send(parts);
        return session;
    }
};

TEST_F(TurnControlPeer, AStopMidTurnEndsTheProgramAndCommitsWhatItHadWritten)
{
    messages.enqueue(test::FakeMessagesServer::toolUse(
        "toolu_1", "Bash", JSON { { "command", "echo hello > greeting.txt" }, { "description", "Write the greeting" } }));
    messages.enqueue(test::FakeMessagesServer::stalled("Now the rest"));
    auto exited = std::make_shared<bool>(false);
    const auto session = startTurn("Write a greeting, then go on", exited);
    // Mid-turn: the command has run and the next answer is streaming and stays open.
    ASSERT_TRUE(spinUntil(
        [&] {
            return !session->messages.empty() && session->messages.back().isStreaming && fs::exists(folder / "greeting.txt");
        },
        agentTurnDeadline))
        << "the turn did not get under way";
    ASSERT_TRUE(session->conversationID);
    const auto conversationID = *session->conversationID;
    const auto programs = claudeChildren();
    ASSERT_EQ(programs.size(), 1u);
    subscriber.take();

    awaitTask(subscriber.connection->send(AppServerClientMessage::StopAgent { AgentProjectID("p1") }));
    EXPECT_EQ(subscriber.take(), (std::vector<std::string> {
        R"(content {"sendStateChanged":{"_0":"stopping"}})", R"(content {"sendStateChanged":{"_0":"idle"}})" }));
    // Free for the next turn at once; the program is gone soon after.
    EXPECT_FALSE(test::agentSessions(*server).session(projectID));
    EXPECT_TRUE(spinUntil([&] { return processIsGone(programs.front()); })) << "pid " << programs.front() << " still runs";
    EXPECT_TRUE(spinUntil([&] { return *exited; }));

    ASSERT_TRUE(spinUntil([&] { return !metadataSyncs("p1").empty(); }, agentTurnDeadline));
    EXPECT_EQ(metadataSyncNotes("p1"), (std::vector<std::string> { "sync " + conversationID.rawValue() }));
    EXPECT_EQ(subjects(folder), "Checkpoint interrupted turn\nfirst");
    EXPECT_EQ(git(folder, { "show", "HEAD:greeting.txt" }), "hello");
}

// A stop from another window lands while the turn's start waits for the project's git work
// (the pull before a turn), held here by an earlier operation on the project's chain.
TEST_F(TurnControlPeer, AStopWhileTheTurnStartsStartsNoProgramAndCommitsWhatIsOnDisk)
{
    auto record = test::ServerFixture::localProject();
    record.conversations = { Conversation { Conversation::ID("c1"), "Chat", Date {}, Date {} } };
    record.conversationID = Conversation::ID("c1");
    server->projectRegistry().registerProject(projectID, record);
    const AgentReminder queued { "The user added Login.swift", AgentReminder::Source::other };
    server->projectFiles().addReminder(queued, projectID);
    Event release;
    auto held = server->projectSessions().projectSession(projectID)->enqueueGitOperation([release]() -> Task<> { return release.wait(); });
    subscriber.take();

    auto sending = subscriber.connection->send(AppServerClientMessage::SendMessage {
        AgentProjectID("p1"), Conversation::ID("c1"), { ContentPart::text("Write a greeting") }, std::nullopt, std::nullopt });
    // The user's message is in the session just before the start waits for the chain.
    ASSERT_TRUE(spinUntil([&] {
        const auto session = test::agentSessions(*server).session(projectID);
        return session && !session->messages.empty();
    }));
    test::writeFile(folder / "notes.txt", "left by the user\n");
    test::QueueSubscriber window;
    window.open(*server);
    awaitTask(window.connection->send(AppServerClientMessage::StopAgent { AgentProjectID("p1") }));
    EXPECT_FALSE(test::agentSessions(*server).session(projectID));

    release.set();
    awaitTask(std::move(held));
    awaitTask(std::move(sending));
    EXPECT_TRUE(claudeChildren().empty());
    EXPECT_EQ(messages.streamedRequests().size(), 0u);
    EXPECT_EQ(server->projectFiles().reminders().pending(projectID), std::vector<AgentReminder> { queued });
    ASSERT_TRUE(spinUntil([&] { return !metadataSyncs("p1").empty(); }, agentTurnDeadline));
    EXPECT_EQ(metadataSyncNotes("p1"), std::vector<std::string> { "sync c1" });
    EXPECT_EQ(subjects(folder), "Checkpoint interrupted turn\nfirst");
    EXPECT_EQ(git(folder, { "show", "HEAD:notes.txt" }), "left by the user");
    // The checkpoint tells the branch as a turn's commit does; the send state ends idle.
    std::vector<std::string> sendStates;
    for (auto& event : subscriber.take()) {
        if (event.find("sendStateChanged") != std::string::npos)
            sendStates.push_back(std::move(event));
    }
    EXPECT_EQ(sendStates, (std::vector<std::string> { R"(content {"sendStateChanged":{"_0":"sending"}})",
        R"(content {"sendStateChanged":{"_0":"stopping"}})", R"(content {"sendStateChanged":{"_0":"idle"}})" }));
}

// Both turns through the server: the stopped one's conversation goes on in the next.
TEST_F(TurnControlPeer, AfterAStopMidTurnTheNextMessageRunsAWholeTurn)
{
    messages.enqueue(test::FakeMessagesServer::stalled("Now the rest"));
    // The next turn writes a file, granted by the server without asking, and is committed.
    messages.enqueue(test::FakeMessagesServer::toolUse(
        "toolu_2", "Bash", JSON { { "command", "echo hello > greeting.txt" }, { "description", "Write the greeting" } }));
    messages.enqueue(test::FakeMessagesServer::text("Hello again."));
    messages.enqueue(test::FakeMessagesServer::text("<commit_title>Say hello again</commit_title>"), "Return exactly this and nothing else");
    const auto [conversationID, programs] = startAndStopATurn();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_TRUE(spinUntil([&] { return processIsGone(programs.front()); })) << "pid " << programs.front() << " still runs";
    ASSERT_TRUE(spinUntil([&] { return !metadataSyncs("p1").empty(); }, agentTurnDeadline));
    subscriber.take();

    ASSERT_TRUE(server->projectRegistry().record(projectID)->conversationID);
    EXPECT_EQ(*server->projectRegistry().record(projectID)->conversationID, conversationID);
    sendMessage(conversationID, "Say hello again");
    ASSERT_TRUE(test::agentSessions(*server).session(projectID)) << "the next message was not accepted";
    ASSERT_TRUE(spinUntil([&] { return !test::agentSessions(*server).session(projectID); }, agentTurnDeadline)) << "the next turn did not end";
    EXPECT_EQ(subjects(folder).substr(0, subjects(folder).find('\n')), "Say hello again");
    EXPECT_EQ(git(folder, { "show", "HEAD:greeting.txt" }), "hello");
    // The folder's rescans, which each turn's end asks for, tell the files the turns wrote
    // whenever they end; they are not what is looked at here.
    auto events = subscriber.take();
    std::erase_if(events, [](const std::string& event) { return event.starts_with(R"(content {"fileTree")"); });
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), R"(content {"sendStateChanged":{"_0":"sending"}})");
    EXPECT_EQ(events.back(), R"(content {"sendStateChanged":{"_0":"idle"}})");
    const auto snapshot = std::get<TranscriptServerMessage::Snapshot>(awaitTask(test::turnRunner(*server).loadTranscript(projectID, 1)).value);
    ASSERT_FALSE(snapshot.messages.empty());
    EXPECT_EQ(std::get<AITextBlock>(snapshot.messages.back().content.back().value).text, "Hello again.");
    EXPECT_TRUE(claudeChildren().empty());
}

// The next message comes at once, while the stopped program is still ending: it saves the
// conversation as it ends, so the next program starts only once it has gone.
TEST_F(TurnControlPeer, AMessageRightAfterAStopResumesTheStoppedConversation)
{
    messages.enqueue(test::FakeMessagesServer::stalled("Now the rest"));
    messages.enqueue(test::FakeMessagesServer::text("Hello again."));
    const auto conversationID = startAndStopATurn().conversationID;
    ASSERT_FALSE(HasFailure());
    sendMessage(conversationID, "Say hello again");
    ASSERT_TRUE(spinUntil([&] { return !test::agentSessions(*server).session(projectID); }, agentTurnDeadline)) << "the next turn did not end";

    EXPECT_EQ(*programsAtAgentStart, (std::vector<std::size_t> { 0, 0 }));
    const auto snapshot = std::get<TranscriptServerMessage::Snapshot>(awaitTask(test::turnRunner(*server).loadTranscript(projectID, 2)).value);
    // The stopped turn's message was saved: the next program resumed the whole conversation.
    std::vector<std::string> userTexts;
    for (const auto& message : snapshot.messages) {
        for (const auto& block : message.content) {
            if (const auto* text = std::get_if<AITextBlock>(&block.value); text && message.role == AIMessage::Role::user)
                userTexts.push_back(text->text);
        }
    }
    EXPECT_NE(std::find(userTexts.begin(), userTexts.end(), "Greet me"), userTexts.end());
    EXPECT_EQ(std::get<AITextBlock>(snapshot.messages.back().content.back().value).text, "Hello again.");
}

TEST_F(TurnControlPeer, TheProgramsStoredTranscriptIsTheSnapshotOfItsConversation)
{
    messages.enqueue(test::FakeMessagesServer::text("The screen is blue now."));
    auto exited = std::make_shared<bool>(false);
    const auto session = startTurn("Make the screen blue", exited);
    ASSERT_TRUE(spinUntil([&] { return *exited; }, agentTurnDeadline)) << "the turn did not end";
    ASSERT_TRUE(session->conversationID);
    test::agentSessions(*server).removeSession(projectID);

    auto record = test::ServerFixture::localProject();
    record.conversationID = session->conversationID;
    auto conversation = Conversation { *session->conversationID, "Blue", Date {}, Date {} };
    record.conversations = { conversation };
    server->projectRegistry().registerProject(projectID, record);
    const auto snapshot = std::get<TranscriptServerMessage::Snapshot>(awaitTask(test::turnRunner(*server).loadTranscript(projectID, 15)).value);
    ASSERT_GE(snapshot.messages.size(), 2u);
    EXPECT_EQ(std::get<AITextBlock>(snapshot.messages.front().content.at(0).value).text, "Make the screen blue");
    EXPECT_EQ(std::get<AITextBlock>(snapshot.messages.back().content.back().value).text, "The screen is blue now.");
    EXPECT_FALSE(snapshot.hasMoreHistory);
    EXPECT_TRUE(snapshot.turnResult);

    const auto none = std::get<TranscriptServerMessage::Snapshot>(awaitTask(test::turnRunner(*server).loadTranscript(projectID, 0)).value);
    EXPECT_TRUE(none.messages.empty());
    EXPECT_TRUE(none.hasMoreHistory);
}

} // namespace
} // namespace vorlix
