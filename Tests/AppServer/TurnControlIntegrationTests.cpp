// Stopping a running turn, answering the agent's questions, and what reaches the server from an
// agent's run, against a server whose project folder is a real repository. Turns start as a
// client's message starts them; the agent is scripted.
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Server/AppStoreConnectSetup.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Support/AppServer/FunctionAgent.h"
#include "AppServerTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/TurnRunnerAccess.h"
#include "MetadataServiceFixture.h"
#include "Platform/CrashReporter/CrashReporter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::spinUntil;
using Message = AppServerClientMessage;

// An agent that runs until it is stopped (or ends, with `failure` when set) and keeps what it
// was sent.
struct StoppableAgent {
    struct State {
        Event stopped;
        int forceStops = 0;
        std::vector<std::string> rawData;
        AgentConnection::OutputHandler output;
        std::exception_ptr failure;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    static Task<> run(std::shared_ptr<State> state, AgentConnection::OutputHandler output, std::stop_token stop)
    {
        state->output = std::move(output);
        co_await state->stopped.wait(stop);
        if (state->failure)
            std::rethrow_exception(state->failure);
    }

    std::shared_ptr<AgentConnection> connection(AgentParameters parameters = {}) const
    {
        auto s = state;
        return test::FunctionAgent::make(test::FunctionAgent::Operations {
                                             .run = [s](AgentConnection::OutputHandler output,
                                                        std::stop_token stop) { return run(s, std::move(output), std::move(stop)); },
                                             .send = [](std::vector<ContentPart>) {},
                                             .forceStop =
                                                 [s] {
                                                     ++s->forceStops;
                                                     s->stopped.set();
                                                 },
                                             .requestStop = [s] { s->stopped.set(); },
                                             .updateConversationID = [](std::string) {},
                                             .sendRawData = [s](std::string bytes) { s->rawData.push_back(std::move(bytes)); },
                                         },
            std::move(parameters));
    }
};

// The title query's agent: its queries on a fork are started ahead and noted, each answering
// the title it is given.
struct TitleQueries {
    struct State {
        int alive = 0;
        int asked = 0;
        int askedWhole = 0;
        std::string title = "<commit_title>Add a greeting</commit_title>";
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    class Prepared final : public AgentConnection::ForkedQuery::Prepared {
    public:
        explicit Prepared(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
            ++m_state->alive;
        }
        ~Prepared() override { --m_state->alive; }
        Task<std::optional<std::string>> ask(std::stop_token) override
        {
            ++m_state->asked;
            return answer(m_state->title);
        }

    private:
        std::shared_ptr<State> m_state;
    };

    class Agent final : public AgentConnection, public AgentConnection::ForkedQuery {
    public:
        explicit Agent(std::shared_ptr<State> state)
            : m_state(std::move(state))
        { }
        Task<> run(OutputHandler, std::stop_token) override { co_return; }
        void send(std::vector<ContentPart>) override { }
        void requestStop() override { }
        void forceStop() override { }
        std::vector<AgentParseResult> interpretOutput(std::string_view, const PermissionPolicy&) override { return {}; }
        std::optional<TurnResult> latestTurnResult() const override { return std::nullopt; }
        AgentConnection::ForkedQuery* forkedQuery() override { return this; }
        Task<std::optional<std::string>> askOnFork(std::string, std::string, std::stop_token) override
        {
            ++m_state->askedWhole;
            return answer(m_state->title);
        }
        std::unique_ptr<AgentConnection::ForkedQuery::Prepared> prepareOnFork(std::string, std::string) override
        {
            return std::make_unique<TitleQueries::Prepared>(m_state);
        }

    private:
        std::shared_ptr<State> m_state;
    };

    static Task<std::optional<std::string>> answer(std::string title) { co_return title; }
};

// The project's history is a real repository, and its conversation's metadata remote is the
// service's: a checkpoint's commit is read in the one, the sync after it in the other.
class TurnControl : public test::MetadataServiceFixture {
protected:
    const AgentProject::ID projectID { "p1" };
    std::unique_ptr<test::ServerFixture> f;
    test::ObservedAppServer* server = nullptr;
    test::QueueSubscriber subscriber;
    fs::path folder;
    // The agent the next turn's start creates.
    std::optional<StoppableAgent> nextAgent;
    // What the turns' commits ask for their titles.
    TitleQueries titles;

    void SetUp() override
    {
        GitProjectFixture::SetUp();
        serveService("session-token-1");
        serveMetadata("p1");
        f = std::make_unique<test::ServerFixture>(VorlixClientEnvironment::makeLocal(servicePort()),
            [this](
                ServiceSession session, std::string email, AppServer::Environment environment) -> std::unique_ptr<test::ObservedAppServer> {
                environment.createAgent = [this](AgentParameters parameters) { return nextAgent->connection(std::move(parameters)); };
                environment.conversationAgent = [state = titles.state](AgentParameters) { return std::make_shared<TitleQueries::Agent>(state); };
                auto made = std::make_unique<test::ObservedAppServer>(std::move(session), std::move(email), std::move(environment));
                made->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
                return made;
            });
        server = f->server.get();
        folder = server->agentProvisioning().projectDirectoryURL(projectID);
        initRepository(folder, { "first" });

        auto record = test::ServerFixture::localProject();
        record.conversationID = Conversation::ID("c1");
        record.conversations = { Conversation { Conversation::ID("c1"), "Chat", Date {}, Date {} } };
        server->projectRegistry().registerProject(projectID, record);
        server->projectSessions().projectSession(projectID);

        subscriber.open(*server);
        subscriber.subscribe(*server, "content", "projectContent", ProjectContentSubscription { AgentProjectID("p1") });
        subscriber.subscribe(*server, "transcript", "transcript", TranscriptSubscription { AgentProjectID("p1") });
        test::drainEvents();
    }

    void TearDown() override
    {
        if (f && f->server) {
            // A commit asks for a branch refresh, which runs git on the chain after it: both
            // must end before the server goes.
            EXPECT_TRUE(spinUntil([&] { return !f->server->projectTracking().hasPendingRefresh(projectID); }, std::chrono::seconds(60)));
            awaitTask(f->server->projectSessions().projectSession(projectID)->waitForGitWork());
            // A checkpoint's commit starts the conversation's metadata sync: it ends first.
            EXPECT_TRUE(metadataSyncEnded(*f->server, projectID));
        }
        if (subscriber.connection)
            awaitTask(subscriber.connection->disconnect());
        f.reset();
        test::drainEvents();
        GitProjectFixture::TearDown();
    }

    // A turn under way, started by the user's message as a window sends it: the prompt, and
    // (unless told otherwise) the agent's reply still streaming. What the start told the
    // windows is taken.
    std::shared_ptr<AppServerAgentSession> startTurn(
        const StoppableAgent& agent, std::optional<std::string> conversationID = "c1", bool withReply = true)
    {
        nextAgent = agent;
        awaitTask(subscriber.connection->send(
            Message::SendMessage { AgentProjectID("p1"), conversationID ? std::optional(Conversation::ID(*conversationID)) : std::nullopt,
                { ContentPart::text("Add a greeting") }, std::nullopt, std::nullopt }));
        auto session = test::agentSessions(*server).session(projectID);
        EXPECT_TRUE(session && session->runTask);
        EXPECT_TRUE(spinUntil([&] { return agent.state->output != nullptr; }));
        if (session && withReply) {
            AIMessage reply { .id = "m1", .role = AIMessage::Role::assistant, .content = { AIMessage::ContentBlock::text("Writing it") } };
            reply.isStreaming = true;
            session->upsertMessage(reply);
        }
        test::drainEvents();
        static_cast<void>(subscriber.take());
        return session;
    }

    void stop() { awaitTask(subscriber.connection->send(Message::StopAgent { AgentProjectID("p1") })); }
};

TEST_F(TurnControl, StopMidTurnEndsItAtOnceThenCommitsWhatTheAgentWroteAndSyncs)
{
    StoppableAgent agent;
    const auto session = startTurn(agent);
    test::drainEvents();
    test::writeFile(folder / "Greeting.swift", "struct Greeting {}\n");
    stop();

    const auto events = subscriber.take();
    ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
    EXPECT_EQ(events[0], R"(content {"sendStateChanged":{"_0":"stopping"}})");
    EXPECT_EQ(events[1].rfind(R"(transcript {"messageUpsert":{"_0":{"id":"m1","role":"assistant")", 0), 0u) << events[1];
    // Closed, and not ended by the agent: the transcript marks the turn as interrupted.
    EXPECT_NE(events[1].find(R"("endTurn":false,"isStreaming":false)"), std::string::npos) << events[1];
    EXPECT_EQ(events[2], R"(content {"sendStateChanged":{"_0":"idle"}})");
    EXPECT_EQ(agent.state->forceStops, 1);
    EXPECT_FALSE(session->runTask);
    // The project is free for the next turn at once.
    EXPECT_FALSE(test::agentSessions(*server).session(projectID));
    EXPECT_TRUE(server->projectSessions().projectSession(projectID)->shouldAutoRunAfterTurn);

    // The checkpoint is committed, then the conversation synced over it.
    ASSERT_TRUE(spinUntil([&] { return metadataSyncs("p1").size() == 1; }, std::chrono::seconds(30)));
    awaitTask(server->projectSessions().projectSession(projectID)->waitForGitWork());
    EXPECT_EQ(metadataSyncNotes("p1"), std::vector<std::string> { "sync c1" });
    EXPECT_EQ(subjects(folder), "Checkpoint interrupted turn\nfirst");
    EXPECT_EQ(git(folder, { "show", "--name-only", "--format=", "HEAD" }), "Greeting.swift");
    EXPECT_EQ(metadataSyncs("p1")[0].codeCommit, git(folder, { "rev-parse", "HEAD" }));
}

// The title query of a turn whose conversation is known starts with the turn: its commit asks
// that query once the agent's result is in, and a stop ends it unasked, the checkpoint having
// its own title.
TEST_F(TurnControl, TheTitleQueryStartedWithTheTurnIsAskedByItsCommitOrEndedByAStop)
{
    StoppableAgent completing;
    startTurn(completing);
    EXPECT_EQ(titles.state->alive, 1);
    EXPECT_EQ(titles.state->asked, 0);
    test::writeFile(folder / "Greeting.swift", "struct Greeting {}\n");
    completing.state->output(
        R"({"type":"result","subtype":"success","is_error":false,"result":"Done","usage":{"input_tokens":1,"output_tokens":1,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}})");
    ASSERT_TRUE(spinUntil([&] { return !test::agentSessions(*server).session(projectID); }));
    awaitTask(server->projectSessions().projectSession(projectID)->waitForGitWork());
    EXPECT_EQ(titles.state->asked, 1);
    EXPECT_EQ(titles.state->askedWhole, 0);
    EXPECT_EQ(titles.state->alive, 0);
    EXPECT_EQ(subjects(folder), "Add a greeting\nfirst");
    ASSERT_TRUE(spinUntil([&] { return !metadataSyncs("p1").empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(metadataSyncNotes("p1"), std::vector<std::string> { "sync c1 with result" });

    StoppableAgent stopped;
    startTurn(stopped);
    EXPECT_EQ(titles.state->alive, 1);
    test::writeFile(folder / "Farewell.swift", "struct Farewell {}\n");
    stop();
    EXPECT_EQ(titles.state->alive, 0);
    ASSERT_TRUE(spinUntil([&] { return metadataSyncs("p1").size() == 2; }, std::chrono::seconds(30)));
    awaitTask(server->projectSessions().projectSession(projectID)->waitForGitWork());
    EXPECT_EQ(titles.state->asked, 1);
    EXPECT_EQ(titles.state->askedWhole, 0);
    EXPECT_EQ(subjects(folder), "Checkpoint interrupted turn\nAdd a greeting\nfirst");
    EXPECT_EQ(metadataSyncNotes("p1"), (std::vector<std::string> { "sync c1 with result", "sync c1" }));
    EXPECT_EQ(metadataSyncs("p1")[1].codeCommit, git(folder, { "rev-parse", "HEAD" }));
}

TEST_F(TurnControl, TheCheckpointNeedsAConversationAndRespectsAPreview)
{
    struct Case {
        const char* name;
        std::optional<std::string> conversationID;
        bool preview;
        // The conversation syncs the stop leads to, over the commit the folder shows.
        std::vector<std::string> syncs;
        std::string subjects;
    };
    const Case cases[] = {
        // A new conversation whose identifier is not known yet has nothing to commit under.
        { "no conversation", std::nullopt, false, {}, "second\nfirst" },
        // The preview shows an earlier commit: nothing is committed on it, the sync still runs.
        { "during a preview", "c1", true, { "sync c1" }, "first" },
    };
    git(folder, { "commit", "-q", "--allow-empty", "-m", "second" });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto syncsBefore = metadataSyncNotes("p1").size();
        const auto newSyncs = [&] {
            const auto notes = metadataSyncNotes("p1");
            return std::vector<std::string>(notes.begin() + static_cast<std::ptrdiff_t>(std::min(syncsBefore, notes.size())), notes.end());
        };
        if (c.preview)
            git(folder, { "checkout", "-q", "--detach", "HEAD~1" });
        StoppableAgent agent;
        startTurn(agent, c.conversationID);
        test::drainEvents();
        test::writeFile(folder / "Greeting.swift", "struct Greeting {}\n");
        stop();
        ASSERT_TRUE(spinUntil([&] { return newSyncs().size() >= c.syncs.size(); }, std::chrono::seconds(30)));
        awaitTask(server->projectSessions().projectSession(projectID)->waitForGitWork());
        test::drainEvents();
        EXPECT_EQ(newSyncs(), c.syncs);
        if (!c.syncs.empty()) {
            EXPECT_EQ(metadataSyncs("p1").back().codeCommit, git(folder, { "rev-parse", "HEAD" }));
        }
        EXPECT_EQ(subjects(folder), c.subjects);
        EXPECT_EQ(git(folder, { "status", "--porcelain" }), "?? Greeting.swift");
        fs::remove(folder / "Greeting.swift");
        git(folder, { "checkout", "-q", "main" });
    }
}

TEST_F(TurnControl, AServerReleasedWhileTheCheckpointWaitsEndsItQuietly)
{
    // Git work queued while the turn runs (after the pull its start waited for) holds the
    // checkpoint's commit back.
    StoppableAgent agent;
    startTurn(agent);
    Event release;
    auto held = [release]() -> Task<> { co_await release.wait(); };
    auto chain = server->projectSessions().projectSession(projectID)->gitChain();
    detach(server->projectSessions().projectSession(projectID)->enqueueGitOperation(std::move(held)), Logger("VorlixAppServer", "Tests"));
    test::writeFile(folder / "Greeting.swift", "struct Greeting {}\n");
    test::drainEvents();
    // Answered once the stop has queued the checkpoint's commit behind that work.
    stop();
    awaitTask(server->projectRegistry().manifestWriter().finish());
    f->server.reset();
    server = nullptr;
    release.set();
    awaitTask(chain->waitForWork());
    test::drainEvents();
    // The checkpoint's commit, queued before the server went, is made; the sync after it is not.
    EXPECT_EQ(subjects(folder), "Checkpoint interrupted turn\nfirst");
    EXPECT_TRUE(metadataSyncs("p1").empty());
}

TEST_F(TurnControl, StopOnlyActsOnATurnThatIsStillRunning)
{
    // No turn: a waiting setup question is declined, and no send state is told.
    ManualClock clock;
    Clock::Override useClock(clock);
    auto setup = std::make_shared<std::optional<AppStoreConnectSetup::ASCAuthResult>>();
    auto flow = [](AppServer* s, AgentProject::ID id, std::shared_ptr<std::optional<AppStoreConnectSetup::ASCAuthResult>> result) -> Task<> {
        result->emplace(co_await s->ascSetup().setUp(id));
    };
    auto waiting = flow(server, projectID, setup);
    ASSERT_TRUE(spinUntil([&] { return server->ascSetup().hasPendingSetup(projectID); }));
    subscriber.take();
    stop();
    awaitTask(std::move(waiting));
    ASSERT_TRUE(setup->has_value());
    EXPECT_TRUE(std::holds_alternative<GetASCAuthTool::notConfigured>((*setup)->status));
    for (const auto& event : subscriber.take())
        EXPECT_EQ(event.find("sendStateChanged"), std::string::npos) << event;

    // A turn that has ended and is only finishing keeps its session and its send state.
    auto finishing = std::make_shared<AppServerAgentSession>(projectID, Conversation::ID("c1"), AIModel::Family::sonnet);
    finishing->agent = test::FunctionAgent::make({});
    finishing->interpretOutput(
        R"({"type":"result","subtype":"success","is_error":false,"result":"ok","usage":{"input_tokens":1,"output_tokens":1,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}})");
    ASSERT_TRUE(finishing->latestTurnResult());
    test::agentSessions(*server).setSession(projectID, finishing);
    stop();
    EXPECT_TRUE(subscriber.take().empty());
    EXPECT_EQ(test::agentSessions(*server).session(projectID), finishing);
    test::agentSessions(*server).removeSession(projectID);
    test::drainEvents();
    awaitTask(server->projectSessions().projectSession(projectID)->waitForGitWork());
    EXPECT_EQ(subjects(folder), "first");
    EXPECT_TRUE(metadataSyncs("p1").empty());
}

TEST_F(TurnControl, AStopWithoutAReplyClosesTheTurnOnTheUsersMessage)
{
    StoppableAgent agent;
    const auto session = startTurn(agent, "c1", false);
    // A half-written message of the user's own (an attachment still being read) goes.
    AIMessage partial { .id = "partial", .role = AIMessage::Role::user, .content = { AIMessage::ContentBlock::text("and") } };
    partial.isStreaming = true;
    session->messages.push_back(partial);
    test::drainEvents();
    stop();
    const auto events = subscriber.take();
    ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
    EXPECT_NE(events[1].find(R"("role":"user","content":[{"type":"text","text":"Add a greeting")"), std::string::npos) << events[1];
    EXPECT_NE(events[1].find(R"("endTurn":true)"), std::string::npos) << events[1];
    EXPECT_EQ(session->messages.size(), 1u);
}

TEST_F(TurnControl, AnAnswerReachesTheAgentOnceAsOneControlResponse)
{
    StoppableAgent agent;
    const auto session = startTurn(agent);
    JSON input = { { "questions", JSON::array({ "Colour?" }) }, { "answers", { { "Old?", "x" } } }, { "note", "keep" } };
    session->pendingPermissionRequests["q1"] = ToolPermissionRequest { "q1", "AskUserQuestion", "", std::nullopt, input };
    session->pendingPermissionRequests["q2"] = ToolPermissionRequest { "q2", "AskUserQuestion", "", std::nullopt, JSON::object() };

    const struct {
        const char* name;
        std::string requestId;
        std::map<std::string, std::string> answers;
        std::vector<std::string> sent;
    } cases[] = {
        { "an unknown request", "q9", { { "Colour?", "Blue" } }, {} },
        // Only "answers" is replaced; text that would end the line or the object stays inside
        // its string.
        { "a pending request", "q1", { { "Colour?", "Blue\"}\n{\"type\":\"x" } },
            { R"({"type":"control_response","response":{"subtype":"success","request_id":"q1","response":{"behavior":"allow",)"
              R"("updatedInput":{"questions":["Colour?"],"answers":{"Colour?":"Blue\"}\n{\"type\":\"x"},"note":"keep"}}}})" } },
        { "the same request again", "q1", { { "Colour?", "Red" } }, {} },
        // Bytes that are not UTF-8 go as the replacement character: still one well-formed line.
        { "an answer that is not text", "q2", { { "Colour?", "\xff" } },
            { R"({"type":"control_response","response":{"subtype":"success","request_id":"q2","response":{"behavior":"allow",)"
              R"("updatedInput":{"answers":{"Colour?":")" "\xEF\xBF\xBD" R"("}}}}})" } },
        { "that request again", "q2", { { "Colour?", "Red" } }, {} },
    };
    for (const auto& c : cases) {
        agent.state->rawData.clear();
        awaitTask(subscriber.connection->send(Message::RespondToQuestion { AgentProjectID("p1"), c.requestId, c.answers }));
        EXPECT_EQ(agent.state->rawData, c.sent) << c.name;
    }
    EXPECT_TRUE(session->pendingPermissionRequests.empty());
    // Without a turn nothing is answered.
    test::agentSessions(*server).removeSession(projectID);
    awaitTask(subscriber.connection->send(Message::RespondToQuestion { AgentProjectID("p1"), "q1", {} }));
    session->forceStop();
}

// A control request line as Claude Code prints it when it asks to use a tool.
std::string toolRequestLine(const std::string& requestId, const std::string& toolName, const JSON& input)
{
    return JSONEncoder().encode(JSON { { "type", "control_request" }, { "request_id", requestId },
        { "request", JSON { { "subtype", "can_use_tool" }, { "tool_name", toolName }, { "input", input } } } });
}

TEST_F(TurnControl, AQuestionWaitsForTheUsersAnswerWhileOtherToolsAreGrantedAtOnce)
{
    StoppableAgent agent;
    const auto session = startTurn(agent);
    test::drainEvents();
    static_cast<void>(subscriber.take());
    const JSON questions = { { "questions", JSON::array({ JSON { { "question", "Which colour?" }, { "header", "Colour" } } }) } };

    // Another tool is granted with its own input; nothing reaches the windows.
    awaitTask(test::turnRunner(*server).handleAgentOutputLine(toolRequestLine("b1", "Bash", JSON { { "command", "ls" } }), projectID));
    ASSERT_EQ(agent.state->rawData.size(), 1u);
    EXPECT_NE(agent.state->rawData[0].find(R"("request_id":"b1","response":{"behavior":"allow","updatedInput":{"command":"ls"})"), std::string::npos)
        << agent.state->rawData[0];
    EXPECT_TRUE(subscriber.take().empty());

    // The question waits for the user: nothing is answered, every window is told.
    agent.state->rawData.clear();
    awaitTask(test::turnRunner(*server).handleAgentOutputLine(toolRequestLine("q1", "AskUserQuestion", questions), projectID));
    EXPECT_TRUE(agent.state->rawData.empty());
    ASSERT_TRUE(session->pendingPermissionRequests.contains("q1"));
    EXPECT_EQ(session->pendingPermissionRequests.at("q1").input, questions);
    const std::string shown = R"({"permissionRequest":{"_0":{"requestId":"q1","toolName":"AskUserQuestion","command":"","input":)"
        + JSONEncoder().encode(questions) + "}}}";
    EXPECT_EQ(subscriber.take(), std::vector<std::string> { "transcript " + shown });

    // A window opened now sees the question after its snapshot.
    awaitTask(subscriber.connection->send(Message::SubscribeResource {
        AppServerSubscriptionID("late"), "transcript", dataFromString(JSONEncoder().encode(TranscriptSubscription { AgentProjectID("p1") })) }));
    subscriber.subscriptions.push_back(AppServerSubscriptionID("late"));
    std::vector<std::string> late;
    ASSERT_TRUE(spinUntil([&] {
        for (auto& event : subscriber.take())
            if (event.starts_with("late "))
                late.push_back(event.substr(5));
        return late.size() >= 2;
    }));
    EXPECT_TRUE(late[0].starts_with(R"({"snapshot")")) << late[0];
    EXPECT_EQ(late[1], shown);

    // The answer goes to the agent as the tool's input with the answers.
    awaitTask(subscriber.connection->send(Message::RespondToQuestion { AgentProjectID("p1"), "q1", { { "Which colour?", "Blue" } } }));
    ASSERT_EQ(agent.state->rawData.size(), 1u);
    EXPECT_NE(agent.state->rawData[0].find(R"("request_id":"q1","response":{"behavior":"allow","updatedInput":{"questions":)"), std::string::npos)
        << agent.state->rawData[0];
    EXPECT_NE(agent.state->rawData[0].find(R"("answers":{"Which colour?":"Blue"})"), std::string::npos) << agent.state->rawData[0];
    EXPECT_TRUE(session->pendingPermissionRequests.empty());
    session->forceStop();
}

TEST_F(TurnControl, ASecondSetupAnswerDoesNothing)
{
    ManualClock clock;
    Clock::Override useClock(clock);
    std::stop_source stopSetup;
    auto setup = std::make_shared<std::optional<AppStoreConnectSetup::ASCAuthResult>>();
    auto failure = std::make_shared<std::exception_ptr>();
    auto flow = [](AppServer* s, AgentProject::ID id, std::shared_ptr<std::optional<AppStoreConnectSetup::ASCAuthResult>> result,
                    std::shared_ptr<std::exception_ptr> failed, std::stop_token token) -> Task<> {
        try {
            result->emplace(co_await s->ascSetup().setUp(id, token));
        } catch (...) {
            *failed = std::current_exception();
        }
    };
    auto waiting = flow(server, projectID, setup, failure, stopSetup.get_token());
    ASSERT_TRUE(spinUntil([&] { return server->ascSetup().hasPendingSetup(projectID); }));
    // The identifier is not consulted: the one waiting question is answered.
    awaitTask(subscriber.connection->send(Message::ResolveASCSetup { AgentProjectID("p1"), "not-the-prompts", true }));
    EXPECT_FALSE(server->ascSetup().hasPendingSetup(projectID));
    // Approved: the flow now waits for the credentials; a later "no" does not end it.
    awaitTask(subscriber.connection->send(Message::ResolveASCSetup { AgentProjectID("p1"), "again", false }));
    test::drainEvents();
    EXPECT_FALSE(setup->has_value());
    EXPECT_FALSE(*failure);
    stopSetup.request_stop();
    awaitTask(std::move(waiting));
    EXPECT_TRUE(*failure && isCancellation(*failure));
}

TEST_F(TurnControl, TheAgentsLinesSilencesAndFailureReachTheTurnWhileItRuns)
{
    ManualClock clock;
    Clock::Override useClock(clock);
    const CrashReporter::Capture captured;
    StoppableAgent agent;
    const auto session = startTurn(agent);
    // A line the agent prints reaches the turn's output handling: its tool request is granted.
    agent.state->output(toolRequestLine("b1", "Bash", JSON { { "command", "ls" } }));
    ASSERT_TRUE(spinUntil([&] { return agent.state->rawData.size() == 1; }));
    EXPECT_NE(agent.state->rawData[0].find(R"("request_id":"b1","response":{"behavior":"allow")"), std::string::npos)
        << agent.state->rawData[0];
    // Five silences of 5, 10, 20, 40 and 80 minutes, one minute at a time.
    for (int minute = 1; minute <= 155; ++minute) {
        clock.advance(std::chrono::minutes(1));
        test::drainEvents();
    }
    // A fraction of a second is dropped, not rounded.
    test::turnRunner(*server).reportAgentInactivity(projectID, std::chrono::milliseconds(600750));

    std::vector<std::int64_t> seconds;
    for (const auto& record : captured.records()) {
        ASSERT_EQ(record.kind, CrashReporter::Record::Kind::captureMessage);
        EXPECT_EQ(record.text, "Agent inactivity checkpoint");
        EXPECT_EQ(std::get<std::string>(record.extras.at("projectID")), "p1");
        seconds.push_back(std::get<std::int64_t>(record.extras.at("cumulativeIdleSeconds")));
    }
    EXPECT_EQ(seconds, (std::vector<std::int64_t> { 300, 900, 2100, 4500, 9300, 600 }));

    // The agent's failure ends the turn as a failure: reported once, the project freed.
    agent.state->failure = std::make_exception_ptr(GenericError("boom"));
    agent.state->stopped.set();
    ASSERT_TRUE(spinUntil([&] { return !test::agentSessions(*server).session(projectID); }));
    ASSERT_EQ(captured.records().size(), 7u);
    EXPECT_EQ(captured.records().back().kind, CrashReporter::Record::Kind::captureError);
    EXPECT_EQ(std::get<std::string>(captured.records().back().extras.at("errorDescription")), "boom");
    EXPECT_EQ(agent.state->forceStops, 1);

    // Once the turn has ended a checkpoint reports nothing, and a late line of its agent changes nothing.
    test::turnRunner(*server).reportAgentInactivity(projectID, std::chrono::minutes(5));
    agent.state->output(toolRequestLine("b2", "Bash", JSON { { "command", "ls" } }));
    test::drainEvents();
    EXPECT_EQ(agent.state->rawData.size(), 1u);
    EXPECT_EQ(captured.records().size(), 7u);
    awaitTask(server->projectSessions().projectSession(projectID)->waitForGitWork());
    EXPECT_EQ(subjects(folder), "first");
    EXPECT_TRUE(metadataSyncs("p1").empty());
}

} // namespace
} // namespace vorlix
