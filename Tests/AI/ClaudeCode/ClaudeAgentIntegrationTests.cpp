// ClaudeAgent's session around a stand-in program that plays the agent's standard streams.
#include "AI/Agent/AgentError.h"
#include "AI/ClaudeCode/CLIControlResponse.h"
#include "AI/ClaudeCode/ClaudeAgent.h"
#include "AI/ClaudeCode/ClaudeOneShotQuery.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace vorlix;

namespace {

// The stand-in's behaviour is chosen by FAKE_MODE:
// echo     prints each input line back, then ends with its input
// files    prints the mode of the file after --mcp-config, then ends with its input
// fail     writes to standard error and exits 1
// linger   prints one line and sleeps
// answer   prints FAKE_ANSWER (the one-shot JSON document) and its last argument on standard error
const char* fakeProgram = R"(#!/bin/sh
case "$FAKE_MODE" in
echo) while IFS= read -r line; do printf '%s\n' "$line"; done ;;
files)
    while [ $# -gt 0 ]; do
        if [ "$1" = "--mcp-config" ]; then stat -c '%a %n' "$2"; fi
        shift
    done
    cat > /dev/null ;;
fail) echo "not logged in" >&2; exit 1 ;;
linger) echo started; exec sleep 60 ;;
answer) for last; do :; done; printf '%s' "$FAKE_ANSWER"; printf '%s' "$last" > "$FAKE_PROMPT_FILE" ;;
esac
)";

class ClaudeAgentSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto root = test::temporaryRoot();
        const auto bundle = root / "resources" / "riviza-zover";
        std::filesystem::create_directories(bundle);
        for (const char* name : { "claude", "vorlixMCP" }) {
            std::ofstream(bundle / name) << fakeProgram;
            std::filesystem::permissions(bundle / name, std::filesystem::perms::owner_all);
        }
        ::setenv(ClaudeLaunch::resourcesVariable, (root / "resources").c_str(), 1);
        m_project = root / "project";
        std::filesystem::create_directories(m_project);
    }
    void TearDown() override { ::unsetenv(ClaudeLaunch::resourcesVariable); }

    ClaudeAgentConfiguration configuration(const std::string& mode)
    {
        ClaudeAgentConfiguration c;
        c.parameters.projectURL = m_project;
        c.parameters.additionalEnvironment = { { "FAKE_MODE", mode } };
        return c;
    }

    static std::vector<std::string> run(ClaudeAgent& agent, std::function<void(const std::string&)> onLine = {})
    {
        auto lines = std::make_shared<std::vector<std::string>>();
        test::awaitTask(agent.run([lines, onLine](std::string line) {
            lines->push_back(line);
            if (onLine)
                onLine(line);
        }),
            std::chrono::seconds(30));
        return *lines;
    }

    std::filesystem::path m_project;
};

// What the agent writes, after a new conversation's first message, to have the program title it.
std::string titleRequest(const std::string& words)
{
    return R"({"type":"control_request","request_id":"vorlix-title","request":{"subtype":"generate_session_title","description":")"
        + words + R"(","persist":true}})";
}

} // namespace

TEST_F(ClaudeAgentSession, QueuedLinesAreWrittenInOrderAndEveryOutputLineIsDelivered)
{
    ClaudeAgent agent(configuration("echo"));
    agent.send({ ContentPart::text("first") });
    agent.sendRawData(R"({"type":"control_response"})"
                      "\n");
    agent.send("second");
    agent.requestStop();
    agent.send({ ContentPart::text("after the stop") });
    const auto lines = run(agent);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"first"}]}})");
    // A new conversation's first message asks for its title, once.
    EXPECT_EQ(lines[1], titleRequest("first"));
    EXPECT_EQ(lines[2], R"({"type":"control_response"})");
    EXPECT_EQ(lines[3], ""); // the raw bytes already ended in a line feed
    EXPECT_EQ(lines[4], R"({"type":"user","message":{"role":"user","content":"second"}})");
}

TEST_F(ClaudeAgentSession, AnAbnormalEndIsAFailureUnlessWeStoppedIt)
{
    ClaudeAgent failing(configuration("fail"));
    try {
        run(failing);
        FAIL();
    } catch (const AgentError& error) {
        EXPECT_EQ(error.errorCase(), AgentError::Case::processExited);
        EXPECT_EQ(error.exitCode(), 1);
        EXPECT_EQ(error.standardErrorText(), "not logged in\n");
    }

    ClaudeAgent lingering(configuration("linger"));
    EXPECT_NO_THROW(run(lingering, [&](const std::string&) { lingering.forceStop(); }));
    lingering.forceStop(); // a second stop has no process to signal
}

TEST_F(ClaudeAgentSession, ChecksComeBeforeAnyLaunch)
{
    auto missingFolder = configuration("echo");
    missingFolder.parameters.projectURL = m_project / "gone";
    ClaudeAgent agent(missingFolder);
    try {
        run(agent);
        FAIL();
    } catch (const AgentError& error) {
        EXPECT_EQ(error.errorCase(), AgentError::Case::failedToStart);
    }
}

TEST_F(ClaudeAgentSession, RuntimeFilesArePrivateWhileTheProcessRunsAndGoneAfter)
{
    ClaudeAgent agent(configuration("files"));
    agent.requestStop();
    const auto lines = run(agent);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("600 ")) << lines[0];
    EXPECT_FALSE(std::filesystem::exists(lines[0].substr(4)));
}

TEST_F(ClaudeAgentSession, TheTextQueryAcceptsOnlyAUsableAnswer)
{
    const auto promptFile = test::temporaryRoot() / "prompt.txt";
    ::setenv("FAKE_MODE", "answer", 1);
    ::setenv("FAKE_PROMPT_FILE", promptFile.c_str(), 1);
    struct Case {
        const char* answer;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { R"({"is_error":false,"result":"Add a title"})", "Add a title" },
        { R"({"is_error":false,"result":"Not an API Error: here"})", "Not an API Error: here" },
        { R"({"is_error":false,"result":"API Error: 500"})", std::nullopt },
        { R"({"is_error":true,"result":"Add a title"})", std::nullopt },
        { R"({"is_error":false})", std::nullopt },
        { R"({"is_error":false,"result":""})", std::nullopt },
        { "not json", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        ::setenv("FAKE_ANSWER", c.answer, 1);
        ClaudeOneShotQuery::TextQuery query;
        query.prompt = "-p write a title";
        const auto answer = test::awaitTask(ClaudeOneShotQuery::runTextQuery(query), std::chrono::seconds(30));
        EXPECT_EQ(answer, c.expected) << c.answer;
    }
    // Without a folder of its own the query runs in the base folder, made for it.
    EXPECT_TRUE(std::filesystem::is_directory(*ClaudeOneShotQuery::baseDirectoryURL()));
    std::ifstream prompt(promptFile);
    std::string text;
    std::getline(prompt, text);
    EXPECT_EQ(text, "-p write a title");
    ::unsetenv("FAKE_MODE");
    ::unsetenv("FAKE_ANSWER");
    ::unsetenv("FAKE_PROMPT_FILE");
}

TEST_F(ClaudeAgentSession, TheStructuredQueryReportsEachFailureOnce)
{
    ::setenv("FAKE_MODE", "answer", 1);
    ::setenv("FAKE_PROMPT_FILE", (test::temporaryRoot() / "prompt.txt").c_str(), 1);
    struct Answer {
        int value = 0;
        static constexpr auto codingFields() { return std::tuple { jsonField("value", &Answer::value) }; }
    };
    struct Case {
        const char* answer;
        std::string failure; // empty: success
    };
    const Case cases[] = {
        { R"({"is_error":false,"structured_output":{"value":3}})", "" },
        { R"({"is_error":true})", "Unknown API error" },
        { R"({"is_error":false,"structured_output":{"value":"x"}})", "Failed to decode structured output: " },
        { R"({"is_error":false})", "Response missing structured_output" },
        { "", "Empty response" },
        { R"({"result":"x"})", "Failed to decode response: " },
    };
    for (const Case& c : cases) {
        ::setenv("FAKE_ANSWER", c.answer, 1);
        try {
            const auto answer = test::awaitTask(ClaudeOneShotQuery::runStructuredQuery<Answer>("q", JSON { { "type", "object" } },
                                                    AIModel(AIModel::SonnetVersion::v4_6), std::nullopt, std::nullopt),
                std::chrono::seconds(30));
            EXPECT_TRUE(c.failure.empty()) << c.answer;
            EXPECT_EQ(answer.value, 3);
        } catch (const AgentError& error) {
            EXPECT_EQ(error.errorCase(), AgentError::Case::requestFailed) << c.answer;
            EXPECT_FALSE(c.failure.empty()) << c.answer;
            EXPECT_TRUE(error.underlyingText().starts_with(c.failure)) << error.underlyingText();
        }
    }
    ::unsetenv("FAKE_MODE");
    ::unsetenv("FAKE_ANSWER");
    ::unsetenv("FAKE_PROMPT_FILE");
}

// What the connection answers of the agent's control protocol goes to the agent's input
// between the messages it was sent, in order: the acknowledgement of the initialisation, a
// request the policy grants, and a question answered afterwards; the question itself is
// handed over, nothing else is.
TEST_F(ClaudeAgentSession, TheConnectionAnswersTheAgentsControlRequestsOnItsInput)
{
    auto agent = std::make_shared<ClaudeAgent>(configuration("echo"));
    const auto request = [](const std::string& id, const std::string& tool, const JSON& input) {
        return JSONEncoder().encode(JSON { { "type", "control_request" }, { "request_id", id },
            { "request", JSON { { "subtype", "can_use_tool" }, { "tool_name", tool }, { "input", input } } } });
    };
    const AgentConnection::PermissionPolicy askQuestions = [](const ToolPermissionRequest& asked) {
        return asked.isQuestion() ? AgentConnection::PermissionDecision::askUser : AgentConnection::PermissionDecision::allow;
    };
    const JSON questions = { { "questions", JSON::array() } };
    agent->send({ ContentPart::text("hello") });
    EXPECT_TRUE(
        agent->interpretOutput(R"({"type":"control_request","request_id":"i1","request":{"subtype":"initialize"}})", askQuestions).empty());
    EXPECT_TRUE(agent->interpretOutput(request("b1", "Bash", JSON { { "command", "ls" } }), askQuestions).empty());
    const auto handedOver = agent->interpretOutput(request("q1", "AskUserQuestion", questions), askQuestions);
    ASSERT_EQ(handedOver.size(), 1u);
    const auto* question = handedOver[0].as<AgentParseResult::ControlRequest>();
    ASSERT_NE(question, nullptr);
    ASSERT_NE(agent->permissionAnswers(), nullptr);
    agent->permissionAnswers()->answer(question->request, { { "Which?", "Blue" } });
    agent->requestStop();
    std::vector<std::string> lines;
    test::awaitTask(agent->run([&lines](std::string line) { lines.push_back(std::move(line)); }), std::chrono::seconds(30));
    EXPECT_EQ(lines,
        (std::vector<std::string> { R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"hello"}]}})",
            titleRequest("hello"), CLIControlResponse::initializeSuccess("i1").encoded(), CLIControlResponse::allow("b1", JSON { { "command", "ls" } }).encoded(),
            CLIControlResponse::allowWithAnswers("q1", questions, { { "Which?", "Blue" } }).encoded() }));
}
