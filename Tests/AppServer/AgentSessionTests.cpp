#include "AI/Agent/AgentError.h"
#include "AI/ClaudeCode/CLIControlResponse.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "Base/Async/Event.h"
#include "Base/Core/Error.h"
#include "Support/AppServer/ScriptedAgent.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace vorlix {
namespace {

using Session = AppServerAgentSession;
using std::chrono::minutes;

using test::ScriptedAgent;

// What the three callbacks saw, in order.
struct Observed {
    std::vector<std::string> events;
    std::exception_ptr exitError;
    bool exited = false;
    std::vector<std::int64_t> checkpoints;
    std::optional<Event> holdLine;
    std::string heldLine;
};

void start(Session& session, const ScriptedAgent& agent, std::shared_ptr<Observed> seen, Clock& clock = Clock::current())
{
    session.start(
        agent.connection(),
        [seen](std::string line) -> Task<> {
            seen->events.push_back("begin " + line);
            if (seen->holdLine && line == seen->heldLine)
                co_await seen->holdLine->wait();
            seen->events.push_back("end " + line);
        },
        [seen](std::exception_ptr error) -> Task<> {
            seen->events.push_back("exit");
            seen->exitError = error;
            seen->exited = true;
            co_return;
        },
        [seen](Clock::Duration idle, std::stop_token) -> Task<> {
            seen->checkpoints.push_back(std::chrono::duration_cast<minutes>(idle).count());
            co_return;
        },
        clock);
}

TEST(AgentSession, HandsOverEveryLineInOrderAndTellsTheExitAfterTheLast)
{
    test::DrainEventsAtEnd drain;
    Session session(AgentProject::ID("p1"), std::nullopt, AIModel::Family::sonnet);
    ScriptedAgent agent;
    agent.state->lines = { "a", "b", "c" };
    auto seen = std::make_shared<Observed>();
    seen->holdLine = Event();
    seen->heldLine = "b";
    start(session, agent, seen);
    test::drainEvents();
    // The run has ended, but "b" is still being handled: no exit yet, and "c" waits its turn.
    EXPECT_EQ(seen->events, (std::vector<std::string> { "begin a", "end a", "begin b" }));
    seen->holdLine->set();
    ASSERT_TRUE(test::spinUntil([&] { return seen->exited; }));
    EXPECT_EQ(seen->events, (std::vector<std::string> { "begin a", "end a", "begin b", "end b", "begin c", "end c", "exit" }));
    EXPECT_FALSE(seen->exitError);
    ASSERT_TRUE(session.runTask);
    EXPECT_TRUE(test::spinUntil([&] { return session.runTask->isFinished() && session.inactivityMonitorTask->isFinished(); }));
}

TEST(AgentSession, ARunThatFailsAfterTwoLinesDeliversBothThenTheFailure)
{
    test::DrainEventsAtEnd drain;
    Session session(AgentProject::ID("p1"), std::nullopt, AIModel::Family::opus);
    ScriptedAgent agent;
    agent.state->lines = { "first", "second" };
    agent.state->failure = std::make_exception_ptr(AgentError::processExited(1, "boom"));
    auto seen = std::make_shared<Observed>();
    start(session, agent, seen);
    ASSERT_TRUE(test::spinUntil([&] { return seen->exited; }));
    EXPECT_EQ(seen->events, (std::vector<std::string> { "begin first", "end first", "begin second", "end second", "exit" }));
    ASSERT_TRUE(seen->exitError);
    EXPECT_THROW(std::rethrow_exception(seen->exitError), AgentError);
}

TEST(AgentSession, StartingARunningSessionChangesNothing)
{
    test::DrainEventsAtEnd drain;
    Session session(AgentProject::ID("p1"), std::nullopt, AIModel::Family::sonnet);
    ScriptedAgent first;
    first.state->release = Event();
    auto seen = std::make_shared<Observed>();
    start(session, first, seen);
    const auto* monitor = &*session.inactivityMonitorTask;
    ScriptedAgent second;
    start(session, second, seen);
    EXPECT_EQ(&*session.inactivityMonitorTask, monitor);
    session.send({ ContentPart::text("hello") });
    EXPECT_EQ(first.state->sent.size(), 1u);
    EXPECT_TRUE(second.state->sent.empty());
    test::drainEvents();
    EXPECT_FALSE(second.state->output);
    session.forceStop();
    ASSERT_TRUE(test::spinUntil([&] { return seen->exited; }));
}

TEST(AgentSession, SendAndStopsReachTheAgentOnlyOnceThereIsOne)
{
    test::DrainEventsAtEnd drain;
    Session session(AgentProject::ID("p1"), std::nullopt, AIModel::Family::sonnet);
    const ToolPermissionRequest question { "q1", "AskUserQuestion", "", std::nullopt, JSON { { "questions", JSON::array() } } };
    // Before the start: nothing happens and nothing fails.
    session.send({ ContentPart::text("early") });
    session.answerQuestion(question, { { "Which?", "This" } });
    session.requestStop();
    EXPECT_FALSE(session.removePendingPermissionRequest("r1"));

    ScriptedAgent agent;
    agent.state->release = Event();
    auto seen = std::make_shared<Observed>();
    start(session, agent, seen);
    session.send({ ContentPart::text("now") });
    session.answerQuestion(question, { { "Which?", "This" } });
    EXPECT_EQ(agent.state->sent.size(), 1u);
    EXPECT_EQ(agent.state->rawData,
        (std::vector<std::string> { CLIControlResponse::allowWithAnswers("q1", question.input, { { "Which?", "This" } }).encoded() }));
    agent.state->sendFailure = std::make_exception_ptr(AgentError::requestFailed("pipe closed"));
    EXPECT_THROW(session.send({ ContentPart::text("again") }), AgentError);

    session.pendingPermissionRequests["r1"] = ToolPermissionRequest { "r1", "Bash", "ls", std::nullopt, JSON::object() };
    EXPECT_EQ(session.removePendingPermissionRequest("r1")->toolName, "Bash");
    EXPECT_FALSE(session.removePendingPermissionRequest("r1"));
    session.forceStop();
    ASSERT_TRUE(test::spinUntil([&] { return seen->exited; }));
}

TEST(AgentSession, RequestStopLetsTheAgentFinishAndStillTellsTheExit)
{
    test::DrainEventsAtEnd drain;
    Session session(AgentProject::ID("p1"), std::nullopt, AIModel::Family::sonnet);
    ScriptedAgent agent;
    agent.state->release = Event();
    auto seen = std::make_shared<Observed>();
    start(session, agent, seen);
    test::drainEvents();
    session.pendingPermissionRequests["r1"] = ToolPermissionRequest { "r1", "Bash", "ls", std::nullopt, JSON::object() };
    const auto monitor = *session.inactivityMonitorTask;
    // This agent does not end when asked: it prints once more, and ends when the test says.
    Event agentEnds = *agent.state->release;
    agent.state->release.reset();
    session.requestStop();
    EXPECT_TRUE(session.pendingPermissionRequests.empty());
    EXPECT_EQ(agent.state->requestStops, 1);
    EXPECT_FALSE(session.runTask);
    EXPECT_FALSE(session.inactivityMonitorTask);
    EXPECT_TRUE(test::spinUntil([&] { return monitor.isFinished(); }));
    agent.state->output("last words");
    test::drainEvents();
    EXPECT_FALSE(seen->exited);
    agentEnds.set();
    ASSERT_TRUE(test::spinUntil([&] { return seen->exited; }));
    EXPECT_EQ(seen->events, (std::vector<std::string> { "begin last words", "end last words", "exit" }));
    EXPECT_FALSE(seen->exitError);
    EXPECT_EQ(agent.state->forceStops, 0);
}

TEST(AgentSession, ForceStopCancelsTheRunAndTheExitCarriesTheStop)
{
    test::DrainEventsAtEnd drain;
    Session session(AgentProject::ID("p1"), std::nullopt, AIModel::Family::gpt5_5);
    ScriptedAgent agent;
    agent.state->lines = { "one" };
    agent.state->release = Event();
    auto seen = std::make_shared<Observed>();
    start(session, agent, seen);
    test::drainEvents();
    session.forceStop();
    EXPECT_EQ(agent.state->forceStops, 1);
    EXPECT_FALSE(session.agent);
    EXPECT_FALSE(session.runTask);
    ASSERT_TRUE(test::spinUntil([&] { return seen->exited; }));
    EXPECT_EQ(seen->events, (std::vector<std::string> { "begin one", "end one", "exit" }));
    ASSERT_TRUE(seen->exitError);
    EXPECT_TRUE(isCancellation(seen->exitError));
}

TEST(AgentSession, SilenceIsMeasuredFromTheAgentsLastLine)
{
    test::DrainEventsAtEnd drain;
    ManualClock clock;
    Session session(AgentProject::ID("p1"), std::nullopt, AIModel::Family::sonnet);
    ScriptedAgent agent;
    agent.state->release = Event();
    auto seen = std::make_shared<Observed>();
    start(session, agent, seen, clock);
    test::drainEvents();
    for (int minute = 1; minute <= 20; ++minute) {
        clock.advance(minutes(1));
        if (minute == 3)
            agent.state->output("still working");
        test::drainEvents();
    }
    // The line at minute 3 moved the first report to minute 8; the next came at minute 18.
    EXPECT_EQ(seen->checkpoints, (std::vector<std::int64_t> { 5, 15 }));
    session.requestStop();
    ASSERT_TRUE(test::spinUntil([&] { return seen->exited; }));
}

// The lines of one batch are noted together when the batch is handed over; the reports must
// still move with every batch, whenever in the run it comes.
TEST(AgentSession, EveryBatchOfLinesRestartsTheSilence)
{
    struct Case {
        std::map<int, int> linesAtMinute;
        std::vector<std::int64_t> reportMinutes;
    };
    const std::vector<Case> cases {
        { {}, { 5, 15 } },
        { { { 3, 1 } }, { 8, 18 } },
        { { { 3, 3 } }, { 8, 18 } },
        { { { 3, 1 }, { 7, 2 } }, { 12, 22 } },
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        const auto& testCase = cases[c];
        test::DrainEventsAtEnd drain;
        ManualClock clock;
        const auto startedAt = clock.continuousNow();
        Session session(AgentProject::ID("p1"), std::nullopt, AIModel::Family::sonnet);
        ScriptedAgent agent;
        agent.state->release = Event();
        auto lines = std::make_shared<int>(0);
        auto reportMinutes = std::make_shared<std::vector<std::int64_t>>();
        bool exited = false;
        session.start(
            agent.connection(),
            [lines](std::string) -> Task<> {
                ++*lines;
                co_return;
            },
            [&exited](std::exception_ptr) -> Task<> {
                exited = true;
                co_return;
            },
            [reportMinutes, &clock, startedAt](Clock::Duration, std::stop_token) -> Task<> {
                reportMinutes->push_back(std::chrono::duration_cast<minutes>(clock.continuousNow() - startedAt).count());
                co_return;
            },
            clock);
        test::drainEvents();
        int printed = 0;
        for (int minute = 1; minute <= 25; ++minute) {
            clock.advance(minutes(1));
            if (const auto batch = testCase.linesAtMinute.find(minute); batch != testCase.linesAtMinute.end()) {
                for (int line = 0; line < batch->second; ++line, ++printed)
                    agent.state->output("working");
            }
            test::drainEvents();
        }
        EXPECT_EQ(*lines, printed);
        EXPECT_EQ(*reportMinutes, testCase.reportMinutes);
        session.requestStop();
        ASSERT_TRUE(test::spinUntil([&] { return exited; }));
    }
}

AIMessage message(std::string id, AIMessage::Role role, std::string text, std::optional<Date> startTime = std::nullopt)
{
    AIMessage m;
    m.id = std::move(id);
    m.role = role;
    m.content.push_back(AITextBlock { std::move(text), startTime, std::nullopt });
    return m;
}

TEST(AgentSession, UpsertReplacesInPlaceOrAppends)
{
    Session session(AgentProject::ID("p1"), std::nullopt, AIModel::Family::sonnet);
    session.upsertMessage(message("m1", AIMessage::Role::assistant, "draft"));
    session.upsertMessage(message("m2", AIMessage::Role::assistant, "second"));
    session.upsertMessage(message("m1", AIMessage::Role::assistant, "final"));
    ASSERT_EQ(session.messages.size(), 2u);
    EXPECT_EQ(session.messages[0].id, "m1");
    EXPECT_EQ(std::get<AITextBlock>(session.messages[0].content[0].value).text, "final");
    EXPECT_EQ(session.messages[1].id, "m2");

    session.appendUserMessage({ ContentPart::text("make it blue") });
    ASSERT_EQ(session.messages.size(), 3u);
    EXPECT_EQ(session.messages[2].role, AIMessage::Role::user);
}

TEST(AgentSession, TurnEndsCloseTheLastMessageOfTheirRole)
{
    test::DrainEventsAtEnd drain;
    ManualClock clock(Date { 1000 });
    Clock::Override useClock(clock);
    Session session(AgentProject::ID("p1"), std::nullopt, AIModel::Family::sonnet);
    session.messages = { message("u1", AIMessage::Role::user, "hi"), message("a1", AIMessage::Role::assistant, "streaming", Date { 990 }),
        message("u2", AIMessage::Role::user, "more") };
    session.messages[1].content.push_back(AIThinkingBlock {});
    std::get<AIThinkingBlock>(session.messages[1].content[1].value).startTime = Date { 995 };
    session.finishStreamingMessages();
    EXPECT_FALSE(session.messages[0].endTurn);
    EXPECT_TRUE(session.messages[1].endTurn);
    EXPECT_FALSE(session.messages[2].endTurn);
    EXPECT_EQ(std::get<AITextBlock>(session.messages[1].content[0].value).stopTime, Date { 1000 });
    EXPECT_EQ(std::get<AIThinkingBlock>(session.messages[1].content[1].value).stopTime, Date { 1000 });

    session.endTurnAtLastUserMessage();
    ASSERT_EQ(session.messages.size(), 3u);
    EXPECT_TRUE(session.messages[2].endTurn);
    EXPECT_FALSE(session.messages[0].endTurn);

    Session users(AgentProject::ID("p1"), std::nullopt, AIModel::Family::sonnet);
    users.messages = { message("u1", AIMessage::Role::user, "hi") };
    users.finishStreamingMessages();
    EXPECT_FALSE(users.messages[0].endTurn);
}

} // namespace
} // namespace vorlix
