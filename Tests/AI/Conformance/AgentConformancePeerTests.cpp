// What every agent program the application drives must do the same way, run against each real
// program (the pinned Claude Code and Codex) and its driver, with only the model service faked.
#include "Support/Agents/AgentUnderTest.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/HangUpServer.h"
#include "Support/MCPTestServer.h"
#include "Support/ProcessTree.h"
#include "Support/ScopedVariables.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace vorlix;
using test::AgentUnderTest;
using Step = AgentUnderTest::Step;
using Program = AgentUnderTest::Program;
using test::ProcessEntry;
using test::allProcesses;
using test::descendantsOf;
using test::describe;
using test::isRunning;

namespace {

std::string textOf(const AIMessage& message)
{
    std::string text;
    for (const auto& block : message.content)
        if (const auto* piece = std::get_if<AITextBlock>(&block.value))
            text += piece->text;
    return text;
}

std::string lastAnswer(const AgentUnderTest::Turn& turn)
{
    const auto texts = turn.answerTexts();
    return texts.empty() ? std::string() : texts.back();
}

class AgentConformance : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override { m_agent = AgentUnderTest::make(GetParam()); }

    test::DrainEventsAtEnd m_drain;
    std::unique_ptr<AgentUnderTest> m_agent;
};

} // namespace

// The model writes a file, runs a shell command that writes another and reads the first back,
// and answers; the turn reads back the same from the conversation the program stored.
TEST_P(AgentConformance, ATurnWritesRunsAShellCommandAndReadsBack)
{
    m_agent->script({ Step::write("written.txt", "from the model\n"), Step::shell("printf shell > shelled.txt && cat written.txt"),
        Step::answer("Both files are written.") });
    const auto turn = m_agent->runTurn({ "Write the two files" });

    EXPECT_TRUE(turn.completed) << turn.error.value_or("");
    EXPECT_EQ(test::readFile(m_agent->project() / "written.txt"), "from the model\n");
    EXPECT_EQ(test::readFile(m_agent->project() / "shelled.txt"), "shell");
    const auto results = turn.toolResults();
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results)
        EXPECT_FALSE(result.isError) << result.name << ": " << result.content;
    EXPECT_EQ(results[1].name, "Bash");
    EXPECT_NE(results[1].content.find("from the model"), std::string::npos) << results[1].content;
    EXPECT_EQ(lastAnswer(turn), "Both files are written.");

    ASSERT_TRUE(turn.conversationID);
    const auto stored = m_agent->storedConversation(*turn.conversationID);
    ASSERT_FALSE(stored.empty());
    EXPECT_TRUE(stored.front().isUserPrompt());
    std::size_t storedResults = 0;
    for (const auto& message : stored)
        for (const auto& block : message.content)
            storedResults += std::holds_alternative<AIToolResultBlock>(block.value) ? 1 : 0;
    EXPECT_EQ(storedResults, 2u);
    ASSERT_FALSE(stored.back().content.empty());
    const auto* storedAnswer = std::get_if<AITextBlock>(&stored.back().content.back().value);
    ASSERT_NE(storedAnswer, nullptr);
    EXPECT_EQ(storedAnswer->text, "Both files are written.");
}

// A shell command runs once it is allowed and not at all when it is denied, and the model hears
// the denial. Codex, as the driver starts it, asks nothing: its commands run unasked.
TEST_P(AgentConformance, AnAllowedCommandRunsAndADeniedOneDoesNot)
{
    using Answer = AgentUnderTest::PermissionAnswer;
    for (const auto answer : { Answer::Allow, Answer::Deny }) {
        const bool allowed = answer == Answer::Allow;
        SCOPED_TRACE(allowed ? "allowed" : "denied");
        if (!allowed && !m_agent->asksPermission())
            continue;
        const auto marker = m_agent->project() / (allowed ? "allowed.txt" : "denied.txt");
        const std::string command = "printf yes > '" + marker.string() + "'";
        m_agent->script({ Step::shell(command), Step::answer("Understood.") });
        const auto requestsBefore = m_agent->modelRequests().size();
        const auto turn = m_agent->runTurn({ "Try the command" }, { .onPrompt = [answer](const auto&) { return answer; } });

        EXPECT_TRUE(turn.completed) << turn.error.value_or("");
        EXPECT_EQ(std::filesystem::exists(marker), allowed);
        if (m_agent->asksPermission()) {
            ASSERT_EQ(turn.prompts.size(), 1u);
            EXPECT_EQ(turn.prompts[0].toolName, "Bash");
            EXPECT_EQ(turn.prompts[0].command, command);
        } else {
            EXPECT_TRUE(turn.prompts.empty()) << turn.prompts[0].toolName;
        }
        const auto results = turn.toolResults();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].name, "Bash");
        EXPECT_EQ(results[0].isError, !allowed) << results[0].content;
        EXPECT_EQ(lastAnswer(turn), "Understood.");
        if (!allowed) {
            EXPECT_NE(results[0].content.find(AgentUnderTest::denialReason), std::string::npos) << results[0].content;
            const auto requests = m_agent->modelRequests();
            ASSERT_GE(requests.size(), requestsBefore + 2);
            EXPECT_NE(requests[requestsBefore + 1].find(AgentUnderTest::denialReason), std::string::npos);
        }
    }
}

// What a connection offers beside its turns: the conversation the program stored, read back
// whole and (where the program's files allow it) from its end, and a question asked on a fork
// of the conversation, answered without adding anything to the conversation itself.
TEST_P(AgentConformance, TheStoredConversationIsReadBackAndAQuestionOnAForkLeavesItAsItWas)
{
    m_agent->script({ Step::answer("The first answer.") });
    const auto first = m_agent->runTurn({ "First question" });
    m_agent->script({ Step::answer("The second answer.") });
    ASSERT_TRUE(first.conversationID);
    const auto turn = m_agent->runTurn({ "Second question", std::nullopt, first.conversationID });
    ASSERT_TRUE(turn.completed) << turn.error.value_or("");
    ASSERT_EQ(turn.conversationID, first.conversationID);
    const std::string conversationID = *turn.conversationID;

    const auto agent = m_agent->connection({ "", std::nullopt, conversationID });
    const auto* transcripts = agent->storedTranscripts();
    ASSERT_NE(transcripts, nullptr);
    const auto file = transcripts->transcriptFile(conversationID);
    ASSERT_TRUE(file);
    EXPECT_TRUE(std::filesystem::is_regular_file(*file)) << *file;
    EXPECT_FALSE(transcripts->transcriptFile("../" + conversationID));
    const auto stored = transcripts->loadConversation(conversationID);
    std::vector<std::string> texts;
    for (const auto& message : stored.messages)
        if (message.role == AIMessage::Role::assistant && !textOf(message).empty())
            texts.push_back(textOf(message));
    EXPECT_EQ(texts, (std::vector<std::string> { "The first answer.", "The second answer." }));
    if (const auto tail = transcripts->loadConversationTail(conversationID, 1)) {
        EXPECT_TRUE(tail->hasMoreHistory);
        ASSERT_FALSE(tail->loaded.messages.empty());
        EXPECT_EQ(textOf(tail->loaded.messages.front()), "Second question");
        EXPECT_EQ(textOf(tail->loaded.messages.back()), "The second answer.");
    }

    m_agent->script({ Step::answer("Asked on the side.") });
    auto* forked = agent->forkedQuery();
    ASSERT_NE(forked, nullptr);
    const auto answer = test::awaitTask(forked->askOnFork("What did I ask first?", conversationID), AgentUnderTest::turnDeadline);
    EXPECT_EQ(answer, "Asked on the side.");
    const auto after = transcripts->loadConversation(conversationID);
    EXPECT_EQ(after.messages.size(), stored.messages.size()) << "the question on the fork went into the conversation";
}

// Stopped in the middle of a streamed answer, the turn ends without a failure and the
// conversation shows the answer so far; the next turn continues the same conversation and, where
// the program keeps it, carries that partial answer to the model.
TEST_P(AgentConformance, AnInterruptedAnswerIsKeptAndTheResumedTurnCarriesIt)
{
    m_agent->script({ Step::stalled("Thinking about it") });
    bool interrupted = false;
    const auto first = m_agent->runTurn({ "Take your time" },
        { .onPartial = [&](const AIMessage& message, AgentUnderTest::TurnControl& control) {
            if (interrupted || textOf(message) != "Thinking about it")
                return;
            interrupted = true;
            control.interrupt();
        } });
    m_agent->releaseHeld();
    ASSERT_TRUE(interrupted);
    EXPECT_EQ(first.answerTexts(), (std::vector<std::string> { "Thinking about it" }));
    ASSERT_TRUE(first.conversationID);

    m_agent->script({ Step::answer("Picking up where I stopped.") });
    const auto requestsBefore = m_agent->modelRequests().size();
    const auto resumed = m_agent->runTurn({ "Go on", std::nullopt, first.conversationID });
    EXPECT_TRUE(resumed.completed) << resumed.error.value_or("");
    EXPECT_EQ(lastAnswer(resumed), "Picking up where I stopped.");
    const auto requests = m_agent->modelRequests();
    ASSERT_GT(requests.size(), requestsBefore);
    const std::string& request = requests[requestsBefore];
    EXPECT_NE(request.find("Take your time"), std::string::npos) << "the resumed turn carries the earlier prompt";
    EXPECT_NE(request.find("Go on"), std::string::npos);
    if (m_agent->keepsInterruptedAnswer()) {
        EXPECT_NE(request.find("Thinking about"), std::string::npos) << "the resumed turn carries the partial answer";
    }
}

// The project server's stop in the middle of a long shell command ends the program and every
// process it started; the check runs as soon as the command is seen running, not 40 s later.
TEST_P(AgentConformance, AStopDuringALongShellCommandLeavesNoProcessOfTheAgentsGroup)
{
    m_agent->script({ Step::shell("sleep 40"), Step::answer("Slept.") });
    auto started = m_agent->startTurn({ "Sleep for a while" });
    std::vector<ProcessEntry> tree;
    const bool sleeping = test::spinUntil(
        [&] {
            tree = descendantsOf(::getpid());
            return std::any_of(tree.begin(), tree.end(), [](const ProcessEntry& p) { return p.commandLine.starts_with("sleep 40"); });
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(sleeping) << "the command never ran; the agent's processes:\n" << describe(tree);
    std::set<pid_t> groups;
    for (const auto& process : tree)
        if (process.parent == ::getpid())
            groups.insert(process.group);

    started.control->forceStop();
    EXPECT_NO_THROW(test::awaitTask(std::move(started.finished), std::chrono::seconds(30)));

    std::vector<ProcessEntry> survivors;
    const bool gone = test::spinUntil(
        [&] {
            survivors.clear();
            for (const auto& process : tree)
                if (isRunning(process))
                    survivors.push_back(process);
            for (const auto& process : allProcesses())
                if (groups.contains(process.group) && process.state != 'Z')
                    survivors.push_back(process);
            return survivors.empty();
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(gone) << "still running after the stop:\n" << describe(survivors);
    for (const auto& process : survivors)
        if (isRunning(process))
            ::kill(process.pid, SIGKILL);
}

// An overloaded provider (HTTP 529) is retried by the program, and the turn answers once.
TEST_P(AgentConformance, AnOverloadedProviderIsRetriedAndTheTurnAnswers)
{
    m_agent->script({ Step::overloaded(), Step::answer("After the overload.") });
    const auto turn = m_agent->runTurn({ "Hello" });
    EXPECT_TRUE(turn.completed) << turn.error.value_or("");
    EXPECT_EQ(turn.answerTexts(), (std::vector<std::string> { "After the overload." }));
    EXPECT_EQ(m_agent->modelRequests().size(), 2u);
}

// A stream broken off in the middle of an answer is retried by the program under a new message;
// the conversation ends with that one answer, and nothing of the broken attempt stays in it.
TEST_P(AgentConformance, AnAnswerCutAndRetriedLeavesExactlyOneAnswer)
{
    m_agent->script({ Step::cut("Half of an ans"), Step::answer("The whole answer, at last.") });
    const auto turn = m_agent->runTurn({ "Hello" });
    EXPECT_TRUE(turn.completed) << turn.error.value_or("");
    EXPECT_EQ(m_agent->modelRequests().size(), 2u) << "the program retried the broken stream";
    EXPECT_EQ(turn.answerTexts(), (std::vector<std::string> { "The whole answer, at last." }));
    EXPECT_FALSE(turn.hasStreamingMessage());
    std::size_t assistantMessages = 0;
    for (const auto& message : turn.conversation)
        assistantMessages += message.role == AIMessage::Role::assistant ? 1 : 0;
    EXPECT_EQ(assistantMessages, 1u);
}

// A one-megabyte answer arrives whole, and files with non-ASCII names are written and listed
// with their names intact.
TEST_P(AgentConformance, AOneMegabyteAnswerAndNonASCIIFileNamesArriveIntact)
{
    const std::filesystem::path name = "Grüße aus Zürich – 日本語.txt";
    std::string answer;
    while (answer.size() < 1024 * 1024)
        answer += "ü";
    m_agent->script({ Step::write(name, "äöü\n"), Step::shell("ls"), Step::answer(answer) });
    const auto turn = m_agent->runTurn({ "Write the file, list the folder and answer at length" });

    EXPECT_TRUE(turn.completed) << turn.error.value_or("");
    EXPECT_EQ(test::readFile(m_agent->project() / name), "äöü\n");
    const auto results = turn.toolResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[1].content.find(name.string()), std::string::npos) << results[1].content;
    const auto texts = turn.answerTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().size(), answer.size());
    EXPECT_TRUE(texts.back() == answer) << "the long answer arrived changed";
}

// A tool of a server the user added is called with the model's arguments, without a prompt,
// and its result comes back under the server's name.
TEST_P(AgentConformance, AUserServersToolIsCalled)
{
    test::MCPTestServer mcp(test::MCPTestServer::Transport::StreamableHTTP, "user-secret-1");
    m_agent->script({ Step::userServerTool("my-tools", "echo", JSON { { "text", "hello" } }), Step::answer("Echoed.") });
    const auto turn = m_agent->runTurn({ "Echo hello", std::nullopt, std::nullopt, { { "my-tools", mcp.url(), "user-secret-1" } } });

    EXPECT_TRUE(turn.completed) << turn.error.value_or("");
    EXPECT_TRUE(turn.prompts.empty());
    ASSERT_EQ(mcp.calls().size(), 1u);
    EXPECT_EQ(mcp.calls()[0].tool, "echo");
    EXPECT_EQ(mcp.calls()[0].arguments, (JSON { { "text", "hello" } }));
    EXPECT_EQ(mcp.refusedCount(), 0u);
    const auto results = turn.toolResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].name, "mcp__my-tools__echo");
    EXPECT_EQ(results[0].content, "echo: hello");
    EXPECT_FALSE(results[0].isError);
    EXPECT_EQ(lastAnswer(turn), "Echoed.");
}

// Two projects' turns run at once, sharing the model service and the agent's configuration
// folder, and neither sees anything of the other.
TEST_P(AgentConformance, TwoProjectsTurnsRunAtOnce)
{
    const std::vector<std::filesystem::path> projects { m_agent->project(), test::temporaryRoot() / "other project" };
    std::filesystem::create_directories(projects[1]);
    const std::vector<std::string> names { "first", "second" };
    std::vector<AgentUnderTest::StartedTurn> started;
    for (std::size_t i = 0; i < projects.size(); ++i) {
        m_agent->script({ Step::shell("printf " + names[i] + " > which.txt"), Step::answer("The " + names[i] + " is marked.") }, projects[i]);
        started.push_back(m_agent->startTurn({ "Mark the " + names[i] + " project", projects[i] }));
    }
    std::vector<AgentUnderTest::Turn> turns;
    for (auto& turn : started)
        turns.push_back(test::awaitTask(std::move(turn.finished), AgentUnderTest::turnDeadline));

    ASSERT_EQ(turns.size(), 2u);
    EXPECT_NE(turns[0].conversationID, turns[1].conversationID);
    for (std::size_t i = 0; i < turns.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(turns[i].completed) << turns[i].error.value_or("");
        EXPECT_EQ(test::readFile(projects[i] / "which.txt"), names[i]);
        EXPECT_EQ(lastAnswer(turns[i]), "The " + names[i] + " is marked.");
        const auto& other = names[1 - i];
        for (const auto& line : turns[i].lines)
            EXPECT_EQ(line.find("Mark the " + other), std::string::npos) << line.substr(0, 300);
    }
}

// A developer's own provider credentials in the application's environment stay out of the
// turn: every request reaching the model carries the session the driver was given and nothing
// of the user's, and the turn answers.
TEST_P(AgentConformance, TheUsersOwnProviderKeysStayOutOfTheTurn)
{
    test::ScopedVariables variables;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>> {
             { "ANTHROPIC_API_KEY", "sk-ant-users-own-key" },
             { "ANTHROPIC_AUTH_TOKEN", "users-own-bearer" },
             { "ANTHROPIC_CUSTOM_HEADERS", "X-Users-Own: users-own-header" },
             { "OPENAI_API_KEY", "sk-users-own-openai" },
             { "CODEX_API_KEY", "sk-users-own-codex" },
             { "CODEX_ACCESS_TOKEN", "users-own-access" },
         })
        variables.set(name, value);
    m_agent->script({ Step::answer("Answered on the session.") });
    const auto turn = m_agent->runTurn({ "Say something" });

    EXPECT_TRUE(turn.completed) << turn.error.value_or("");
    EXPECT_EQ(lastAnswer(turn), "Answered on the session.");
    const auto requests = m_agent->modelServiceRequests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        SCOPED_TRACE(request.method + " " + request.target);
        EXPECT_EQ(request.header("Authorization"), "Bearer session-token-for-test");
        EXPECT_EQ(request.header("x-api-key"), std::nullopt);
        for (const auto& [name, value] : request.headers)
            EXPECT_EQ(value.find("users-own"), std::string::npos) << name;
    }
}

// An agent that prints its environment (a common first step when something fails) sends what
// it sees to the model: the user's secrets and provider addresses in the application's
// environment are not among it, while what the driver sets and the user's other variables are.
TEST_P(AgentConformance, AShellThatPrintsItsEnvironmentSeesNoneOfTheUsersSecrets)
{
    const std::vector<std::string> withheld { "GH_TOKEN", "GITHUB_TOKEN", "HF_TOKEN", "NPM_TOKEN", "AWS_ACCESS_KEY_ID",
        "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "Stripe_Secret", "DATABASE_PASSWORD", "GOOGLE_APPLICATION_CREDENTIALS",
        "SSH_KEY_PATH", "OPENAI_BASE_URL", "ANTHROPIC_VERTEX_BASE_URL", "ANTHROPIC_BEDROCK_BASE_URL" };
    test::ScopedVariables variables;
    for (const auto& name : withheld)
        variables.set(name, "users-secret-" + name);
    variables.set("VORLIX_TEST_USERS_OWN_SETTING", "kept-for-the-agent");
    m_agent->script({ Step::shell("env"), Step::answer("That is the environment.") });
    const auto turn = m_agent->runTurn({ "Print your environment" });

    EXPECT_TRUE(turn.completed) << turn.error.value_or("");
    const auto results = turn.toolResults();
    ASSERT_EQ(results.size(), 1u);
    const auto& printed = results[0].content;
    EXPECT_NE(printed.find("VORLIX_TEST_USERS_OWN_SETTING=kept-for-the-agent"), std::string::npos) << printed;
    EXPECT_NE(printed.find("GIT_TERMINAL_PROMPT=0"), std::string::npos) << printed;
    for (const auto& name : withheld)
        EXPECT_EQ(printed.find("users-secret-" + name), std::string::npos) << name << " reached the agent's shell";
    // Nor did the model hear of them some other way (the program's own context, say).
    for (const auto& request : m_agent->modelRequests())
        EXPECT_EQ(request.find("users-secret-"), std::string::npos) << request.substr(0, 300);
}

// The user's proxy variables send nothing of the turn through the proxy while the model service
// is on this machine: the proxy would be handed the session, and every turn would fail.
TEST_P(AgentConformance, ATurnWithTheUsersProxySetStillReachesTheLoopbackService)
{
    test::HangUpServer proxy(0);
    const auto address = "http://127.0.0.1:" + std::to_string(proxy.port());
    test::ScopedVariables variables;
    for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        variables.set(name, address);
    for (const char* name : { "no_proxy", "NO_PROXY" })
        variables.unset(name);
    m_agent->script({ Step::shell("echo through"), Step::answer("Reached the service directly.") });
    const auto turn = m_agent->runTurn({ "Say something" });

    EXPECT_TRUE(turn.completed) << turn.error.value_or("");
    EXPECT_EQ(lastAnswer(turn), "Reached the service directly.");
    EXPECT_TRUE(proxy.requestLines().empty()) << proxy.requestLines().front();
    for (const auto& request : m_agent->modelServiceRequests())
        EXPECT_EQ(request.header("Authorization"), "Bearer session-token-for-test") << request.target;
}

INSTANTIATE_TEST_SUITE_P(EachProgram, AgentConformance, ::testing::Values(Program::ClaudeCode, Program::Codex),
    [](const ::testing::TestParamInfo<Program>& program) { return AgentUnderTest::name(program.param); });
