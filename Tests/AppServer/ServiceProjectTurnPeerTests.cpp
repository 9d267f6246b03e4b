// A turn of a service project sent as a window sends it, against real git and the service's
// remote (git's HTTP backend): the pull before the agent starts, and what a turn whose agent
// fails leaves behind. The agent is scripted; it fails once the test has let it go.
#include "AI/Agent/AgentError.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "ProjectOpenTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/ScriptedAgent.h"
#include "Support/AppServer/TitleAnsweringAgent.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::spinUntil;
using test::writeFile;

const AgentProject::ID p1("p1");

class ServiceProjectTurn : public test::ProjectOpenFixture {
protected:
    void SetUp() override
    {
        // The metadata sync of a conversation is not what these tests look at.
        UserDefaults::standard()->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
        ProjectOpenFixture::SetUp();
        server().scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
        subscriber.subscribe(server(), "transcript", "transcript", TranscriptSubscription { p1 });
        subscriber.subscribe(server(), "content", "projectContent", ProjectContentSubscription { p1 });
    }

    void TearDown() override
    {
        test::agentSessions(server()).forceStopAll();
        ProjectOpenFixture::TearDown();
        UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
    }

    std::unique_ptr<test::ObservedAppServer> makeServer(
        ServiceSession session, std::string email, AppServer::Environment environment) override
    {
        environment.createAgent = [this](AgentParameters parameters) {
            ++agentsCreated;
            return agent.connection(std::move(parameters));
        };
        // A completed turn is committed under the default message.
        environment = test::TitleAnsweringAgent::answering(std::move(environment), [](const AgentParameters&, std::stop_token) { return noTitle(); });
        auto made = std::make_unique<test::OpeningServer>(std::move(session), std::move(email), std::move(environment));
        return made;
    }

    static Task<std::optional<std::string>> noTitle() { co_return std::nullopt; }

    // The agent ends its turn as done.
    void completes()
    {
        agent.state->lines = { R"({"type":"result","subtype":"success","is_error":false,"result":"Done","usage":{"input_tokens":1,"output_tokens":1,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}})" };
    }

    // The project cloned from the service's remote, whose history it returns.
    std::filesystem::path clonedProject()
    {
        const auto remote = serveProject("p1", { { "App.swift", "one\n" } });
        fs::create_directories(folder("p1").parent_path());
        git(folder("p1").parent_path(), { "clone", "-q", remote.string(), folder("p1").string() });
        return remote;
    }

    // A record listing `conversation` as the active one, or none at all (a new conversation).
    void record(std::optional<std::string> conversation)
    {
        auto made = test::ServerFixture::localProject();
        if (conversation) {
            made.conversations = { Conversation { Conversation::ID(*conversation), "Chat", Date {}, Date {} } };
            made.conversationID = Conversation::ID(*conversation);
        }
        server().projectRegistry().registerProject(p1, made);
    }

    // Sends the user's message as the window does: into the active conversation, or a new one.
    void send(std::optional<std::string> conversation, const std::string& text)
    {
        awaitTask(subscriber.connection->send(AppServerClientMessage::SendMessage { AgentProjectID("p1"),
            conversation ? std::optional(Conversation::ID(*conversation)) : std::nullopt, { ContentPart::text(text) }, std::nullopt,
            std::nullopt }));
    }

    // The agent runs until it is let go, then fails as a process that exited with status 1.
    void holdThenFail()
    {
        agent.state->release = Event();
        agent.state->failure = std::make_exception_ptr(AgentError::processExited(1, std::nullopt));
    }

    // A fresh agent for the next turn.
    void nextAgent()
    {
        agent = test::ScriptedAgent {};
        agentsCreated = 0;
    }

    std::optional<std::string> activeConversation()
    {
        const auto* found = server().projectRegistry().record(p1);
        return found && found->conversationID ? std::optional(found->conversationID->rawValue()) : std::nullopt;
    }

    bool agentRuns() { return agentsCreated == 1 && agent.state->output; }
    bool turnEnded() { return agentsCreated == 1 && !test::agentSessions(server()).session(p1); }

    // The turn's end and whatever it started on the project's git chain.
    void waitForTheTurnsEnd()
    {
        ASSERT_TRUE(spinUntil([&] { return turnEnded(); }, std::chrono::seconds(30)));
        test::settle();
        awaitTask(server().projectSessions().projectSession(p1)->waitForGitWork(), std::chrono::seconds(60));
        test::settle();
    }

    // The transcript subscription's events so far, as payloads.
    std::vector<std::string> transcriptEvents()
    {
        std::vector<std::string> payloads;
        for (auto& event : subscriber.take())
            if (event.starts_with("transcript "))
                payloads.push_back(event.substr(11));
        return payloads;
    }

    test::ScriptedAgent agent;
    int agentsCreated = 0;
};

TEST_F(ServiceProjectTurn, AFailedTurnCommitsAndPushesNothingAndLeavesItsFilesForTheNextCommit)
{
    const auto remote = serveProject("p1", { { "App.swift", "one\n" } });
    fs::create_directories(folder("p1").parent_path());
    git(folder("p1").parent_path(), { "clone", "-q", remote.string(), folder("p1").string() });
    record("c1");
    holdThenFail();

    send("c1", "Add a greeting");
    ASSERT_TRUE(spinUntil([&] { return agentRuns(); })) << "the agent never started";
    // What the agent wrote before it failed: a new file and a change.
    writeFile(folder("p1") / "Greeting.swift", "struct Greet\n");
    writeFile(folder("p1") / "App.swift", "one, half changed\n");
    agent.state->release->set();
    waitForTheTurnsEnd();

    EXPECT_EQ(subjects(folder("p1")), "Add App.swift");
    EXPECT_EQ(git(folder("p1"), { "status", "--porcelain" }), " M App.swift\n?? Greeting.swift");
    EXPECT_EQ(git(remote, { "log", "--format=%s", "main" }), "Add App.swift");
    EXPECT_EQ(git(remote, { "for-each-ref", "--format=%(refname)" }), "refs/heads/main");
    // The turn ended as failed, and the project is free for the next one.
    const auto shown = transcriptEvents();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), R"({"agentError":{"_0":"Process exited with code 1"}})");
}

TEST_F(ServiceProjectTurn, AFirstTurnWhoseAgentFailsBeforeAnyOutputKeepsTheUsersMessageInView)
{
    const auto remote = serveProject("p1", { { "App.swift", "one\n" } });
    fs::create_directories(folder("p1").parent_path());
    git(folder("p1").parent_path(), { "clone", "-q", remote.string(), folder("p1").string() });
    record(std::nullopt);
    agent.state->failure = std::make_exception_ptr(AgentError::processExited(1, std::nullopt));

    send(std::nullopt, "Make the button blue");
    waitForTheTurnsEnd();

    const auto transcript = transcriptEvents();
    // The user's message, closed as the end of the turn, then the error under it.
    ASSERT_EQ(transcript.size(), 2u) << ::testing::PrintToString(transcript);
    EXPECT_TRUE(transcript[0].starts_with(R"({"messageUpsert":{"_0":{"id":)")) << transcript[0];
    EXPECT_NE(transcript[0].find(R"("role":"user")"), std::string::npos) << transcript[0];
    EXPECT_NE(transcript[0].find("Make the button blue"), std::string::npos) << transcript[0];
    EXPECT_NE(transcript[0].find(R"("endTurn":true,"isStreaming":false)"), std::string::npos) << transcript[0];
    EXPECT_EQ(transcript[1], R"({"agentError":{"_0":"Process exited with code 1"}})");

    // A window that shows another conversation is not handed a message of none.
    record("c1");
    nextAgent();
    agent.state->failure = std::make_exception_ptr(AgentError::processExited(1, std::nullopt));
    send(std::nullopt, "Another try");
    waitForTheTurnsEnd();
    for (const auto& event : transcriptEvents())
        EXPECT_EQ(event.find("messageUpsert"), std::string::npos) << event;
}

// The first turn names its conversation and then fails, the second fails at once: neither
// leaves a repository behind, so each pull finds the starter files as they were.
TEST_F(ServiceProjectTurn, TurnsIntoUncommittedStarterFilesSkipThePullAndLeaveThemAsTheyAre)
{
    const auto remote = serveProject("p1", { { "App.swift", "remote\n" } });
    record(std::nullopt);
    writeFile(folder("p1") / "Starter.swift", "starter\n");
    Logger::Capture logs;

    agent.state->lines = { R"({"type":"system","subtype":"init","session_id":"s1","model":"claude-sonnet-4-6"})" };
    agent.state->failure = std::make_exception_ptr(AgentError::processExited(1, std::nullopt));
    send(std::nullopt, "Build on the starter");
    waitForTheTurnsEnd();
    ASSERT_EQ(activeConversation(), "s1");
    nextAgent();
    agent.state->failure = std::make_exception_ptr(AgentError::processExited(1, std::nullopt));
    send("s1", "Build on the starter, again");
    waitForTheTurnsEnd();

    std::size_t skips = 0;
    for (const auto& line : logs.records())
        skips += line.message == "Skipping remote pull for project p1; local starter files have not been committed yet";
    EXPECT_EQ(skips, 2u);
    EXPECT_FALSE(logs.contains("no local commits exist yet"));
    EXPECT_FALSE(logs.contains("Pull"));
    // Neither cloned over nor committed: the first turn that completes commits them.
    EXPECT_EQ(test::readFile(folder("p1") / "Starter.swift"), "starter\n");
    EXPECT_FALSE(fs::exists(folder("p1") / "App.swift"));
    EXPECT_FALSE(fs::exists(folder("p1") / ".git"));
    EXPECT_EQ(git(remote, { "log", "--format=%s", "main" }), "Add App.swift");
}

// The first message into a folder of starter files that a window has opened (its content and
// its history): nothing makes a repository before the pull has looked, so the pull takes the
// folder for uncommitted starter files and leaves them, and the remote, as they are.
TEST_F(ServiceProjectTurn, TheFirstMessageIntoAnOpenedFolderOfStarterFilesLeavesItForThePullToJudge)
{
    UserDefaults::standard()->set(TranscriptSyncingSetting::key, UserDefaults::Value(true));
    const auto remote = serveProject("p1", { { "App.swift", "remote\n" } });
    record(std::nullopt);
    writeFile(folder("p1") / "Starter.swift", "starter\n");
    EXPECT_TRUE(hasSnapshot(open("p1", "opened")));
    awaitTask(subscriber.connection->send(AppServerClientMessage::SubscribeResource {
        AppServerSubscriptionID("history"), "restoreTimeline", dataFromString(R"({"projectID":"p1"})") }));
    awaitTask(server().projectSessions().projectSession(p1)->waitForGitWork(), std::chrono::seconds(60));
    test::settle();
    Logger::Capture logs;

    agent.state->lines = { R"({"type":"system","subtype":"init","session_id":"s1","model":"claude-sonnet-4-6"})" };
    agent.state->failure = std::make_exception_ptr(AgentError::processExited(1, std::nullopt));
    send(std::nullopt, "Build on the starter");
    waitForTheTurnsEnd();

    EXPECT_TRUE(logs.contains("Skipping remote pull for project p1; local starter files have not been committed yet"));
    EXPECT_FALSE(logs.contains("no local commits exist yet"));
    EXPECT_FALSE(fs::exists(folder("p1") / ".git"));
    EXPECT_EQ(test::readFile(folder("p1") / "Starter.swift"), "starter\n");
    EXPECT_EQ(git(remote, { "log", "--format=%s", "main" }), "Add App.swift");
    EXPECT_EQ(git(remote, { "for-each-ref", "--format=%(refname)" }), "refs/heads/main");
}

// A write under a name git refuses to track (a look-alike of its own folder on NTFS or HFS+) is
// refused, so the project's next turn still commits and pushes.
TEST_F(ServiceProjectTurn, AWriteUnderANameGitRefusesLeavesTheNextTurnFreeToCommitAndPush)
{
    const auto remote = clonedProject();
    record("c1");
    for (const char* path : { ".git /config", ".git.", ".GIT.", ".git\\config", "git~1", "Sources/GIT~1/x" }) {
        SCOPED_TRACE(path);
        EXPECT_ANY_THROW(awaitTask(subscriber.connection->send(AppServerClientMessage::WriteFile { p1, ProjectFilePath(path), "x" })));
    }
    awaitTask(subscriber.connection->send(AppServerClientMessage::WriteFile { p1, ProjectFilePath("App.swift"), "two\n" }));
    completes();

    send("c1", "Keep going");
    waitForTheTurnsEnd();

    EXPECT_EQ(git(remote, { "log", "--format=%s", "main" }), "Automatic commit of user-requested changes\nAdd App.swift");
    EXPECT_EQ(git(remote, { "show", "main:App.swift" }), "two");
    EXPECT_EQ(git(folder("p1"), { "status", "--porcelain" }), "");
}

// A turn's commit that git cannot make (here another git's lock left on the index) is shown to
// the user, not only logged; once the cause is gone the next turn commits and pushes it all.
TEST_F(ServiceProjectTurn, ATurnsCommitThatFailsIsShownInTheTranscript)
{
    const auto remote = clonedProject();
    record("c1");
    writeFile(folder("p1") / ".git" / "index.lock", "");
    writeFile(folder("p1") / "App.swift", "two\n");
    completes();
    Logger::Capture logs;

    send("c1", "Keep going");
    waitForTheTurnsEnd();

    EXPECT_TRUE(logs.contains("Git commit/push failed for project p1: "));
    const auto shown = transcriptEvents();
    const std::string prefix = R"({"agentError":{"_0":"The changes could not be committed to the project's history: )";
    const auto failure = std::find_if(shown.begin(), shown.end(), [&](const std::string& event) { return event.starts_with(prefix); });
    ASSERT_NE(failure, shown.end()) << ::testing::PrintToString(shown);
    // Git's own reason, which names the lock.
    EXPECT_NE(failure->find("index.lock"), std::string::npos) << *failure;
    EXPECT_EQ(git(remote, { "log", "--format=%s", "main" }), "Add App.swift");

    fs::remove(folder("p1") / ".git" / "index.lock");
    nextAgent();
    completes();
    send("c1", "Again");
    waitForTheTurnsEnd();
    EXPECT_EQ(git(remote, { "log", "--format=%s", "main" }), "Automatic commit of user-requested changes\nAdd App.swift");
    for (const auto& event : transcriptEvents())
        EXPECT_FALSE(event.starts_with(prefix)) << event;
}

// A file an agent left under a name git refuses stops no commit: the turn's other changes are
// committed and pushed, the user is told which file was left out, and each later turn goes on.
TEST_F(ServiceProjectTurn, AFileGitRefusesIsLeftOutOfTheTurnsCommitAndTheUserIsTold)
{
    const auto remote = clonedProject();
    record("c1");
    writeFile(folder("p1") / "Sources" / "git~1", "left by an agent\n");
    writeFile(folder("p1") / "App.swift", "two\n");
    completes();
    Logger::Capture logs;

    send("c1", "Keep going");
    waitForTheTurnsEnd();

    EXPECT_FALSE(logs.contains("Git commit/push failed for project p1: "));
    EXPECT_EQ(git(remote, { "log", "--format=%s", "main" }), "Automatic commit of user-requested changes\nAdd App.swift");
    EXPECT_EQ(git(remote, { "show", "main:App.swift" }), "two");
    const std::string told = R"({"agentError":{"_0":"Git refuses these files, so they were left out of the project's history: )"
                             R"(\"Sources\/git~1\". Any other changes were committed. Rename or delete these files to have them committed."}})";
    const auto shown = transcriptEvents();
    EXPECT_NE(std::find(shown.begin(), shown.end(), told), shown.end()) << ::testing::PrintToString(shown);
    EXPECT_EQ(git(folder("p1"), { "status", "--porcelain", "--untracked-files=all" }), "?? Sources/git~1");

    writeFile(folder("p1") / "App.swift", "three\n");
    nextAgent();
    completes();
    send("c1", "Again");
    waitForTheTurnsEnd();
    EXPECT_EQ(git(remote, { "show", "main:App.swift" }), "three");
}

} // namespace
} // namespace vorlix
