// The agent programs themselves start vorlix-mcp from the configuration the app's drivers
// write, and a tool call of the model travels through it to the app's socket and back.
#include "AI/ClaudeCode/CLIControlResponse.h"
#include "AI/ClaudeCode/ClaudeAgent.h"
#include "AI/ClaudeCode/ClaudeLaunch.h"
#include "AI/ClaudeCode/ClaudeOutputParser.h"
#include "AI/Codex/CodexAgent.h"
#include "AI/Codex/CodexOutputParser.h"
#include "AgentTool/AgentToolHarness.h"
#include "Support/FakeMessagesServer.h"
#include "Support/FakeResponsesServer.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

using namespace vorlix;
using namespace vorlix::test;

namespace {

constexpr auto turnDeadline = std::chrono::seconds(120);
const std::string projectID = "project-7";

std::filesystem::path agentProgram(const std::string& name)
{
    return std::filesystem::path(VORLIX_AGENTS_DIR) / "node_modules" / ".bin" / name;
}

// Runs inside the tool's call, while the agent and vorlix-mcp are alive, when a test sets it.
std::function<void()> duringToolCall;

// The command line of every process this user can see, as "pid: argv joined by spaces".
std::vector<std::string> commandLines()
{
    std::vector<std::string> lines;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc", error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        const auto pid = it->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::string text = test::readProcessFile(it->path() / "cmdline");
        std::replace(text.begin(), text.end(), '\0', ' ');
        if (!text.empty())
            lines.push_back(pid + ": " + text);
    }
    return lines;
}

// A tool with one required string; it records what reached the app.
class NoteTool : public TypedTool<NoteTool> {
public:
    struct Arguments {
        JSON raw;
        std::string note;
        static Arguments make(const std::optional<JSON>& arguments)
        {
            const JSON object = arguments.value_or(JSON::object());
            return { object, requiredString("note", object) };
        }
    };
    explicit NoteTool(std::shared_ptr<FakeApp::Seen> seen) : m_seen(std::move(seen)) { }
    std::string name() const override { return "keep_note"; }
    std::string description() const override { return "Keeps a note for the user."; }
    JSON inputSchema() const override
    {
        return JSON::parse(
            R"({"type":"object","properties":{"note":{"type":"string","description":"The note"}},"required":["note"],"additionalProperties":false})");
    }
    Task<MCPCallToolResult> call(Arguments arguments, std::stop_token) const
    {
        m_seen->arguments.push_back(arguments.raw);
        if (duringToolCall)
            duringToolCall();
        co_return MCPCallToolResult::text("Kept note #41: " + arguments.note);
    }

private:
    std::shared_ptr<FakeApp::Seen> m_seen;
};

// The lines a turn printed, and the tool results the driver's parser made of them.
struct TurnOutput {
    std::vector<std::string> lines;
    std::vector<AIToolResultBlock> toolResults;

    void collect(const AIMessage& message)
    {
        for (const auto& block : message.content)
            if (const auto* toolResult = std::get_if<AIToolResultBlock>(&block.value))
                toolResults.push_back(*toolResult);
    }
    std::string printed() const
    {
        std::string text;
        for (const auto& line : lines)
            text += line.substr(0, 400) + "\n";
        return text;
    }
    // The driver shows the call's result under the name the agents give the app's tools.
    void expectTheNoteResult() const
    {
        ASSERT_EQ(toolResults.size(), 1u) << printed();
        EXPECT_EQ(toolResults[0].name, "mcp__vorlix__keep_note");
        EXPECT_NE(toolResults[0].content.find("Kept note #41: buy kumquats"), std::string::npos) << toolResults[0].content;
        EXPECT_FALSE(toolResults[0].isError);
    }
};

FakeApp::Tools noteTools()
{
    return [](std::shared_ptr<FakeApp::Seen> seen) -> std::vector<std::shared_ptr<const Tool>> {
        return { std::make_shared<NoteTool>(std::move(seen)) };
    };
}

// The app's resource folder with the agent's program and the real vorlix-mcp in it, as the
// drivers look for them.
class AgentMCPPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto bundle = temporaryRoot() / "resources" / "riviza-zover";
        std::filesystem::create_directories(bundle);
        for (const auto* name : { "claude", "codex" }) {
            ASSERT_TRUE(std::filesystem::exists(agentProgram(name)))
                << agentProgram(name) << " is missing: run scripts/setup to install the pinned agent CLIs";
            std::filesystem::create_symlink(agentProgram(name), bundle / name);
        }
        std::filesystem::create_symlink(agentToolPath(), bundle / "vorlixMCP");
        ::setenv(ClaudeLaunch::resourcesVariable, (temporaryRoot() / "resources").c_str(), 1);
        // Keeps the agents from reaching any host but ours.
        ::setenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1", 1);
        ::unsetenv("ANTHROPIC_API_KEY");
        std::filesystem::create_directories(m_project);
        std::filesystem::create_directories(m_config);
    }
    void TearDown() override
    {
        ::unsetenv(ClaudeLaunch::resourcesVariable);
        ::unsetenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC");
    }

    AgentParameters parameters(const std::string& baseURL) const
    {
        AgentParameters p;
        p.projectURL = m_project;
        p.configDirectoryURL = m_config;
        p.oauthToken = "session-token-for-test";
        p.baseURL = baseURL;
        p.mcpEnvironment = m_app.environment(projectID);
        p.additionalEnvironment = { { "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1" } };
        return p;
    }

    // What reached the app: the registry was asked for this project, the call carried the
    // model's arguments.
    void expectTheAppGotTheCall() const
    {
        ASSERT_EQ(m_app.seen->arguments.size(), 1u);
        EXPECT_EQ(m_app.seen->arguments[0], JSON::parse(R"({"note":"buy kumquats"})"));
        ASSERT_FALSE(m_app.seen->projects.empty());
        for (const auto& project : m_app.seen->projects)
            EXPECT_EQ(project, projectID);
    }

    FakeApp m_app { noteTools() };
    std::filesystem::path m_project = temporaryRoot() / "project";
    std::filesystem::path m_config = temporaryRoot() / "AgentConfig";
};

TEST_F(AgentMCPPeer, ClaudeCodeCallsTheAppsToolThroughVorlixMcp)
{
    FakeMessagesServer model;
    model.enqueue(FakeMessagesServer::toolUse("toolu_note1", "mcp__vorlix__keep_note", JSON { { "note", "buy kumquats" } }));
    model.enqueue(FakeMessagesServer::text("The note is kept."));

    ClaudeAgent agent(ClaudeAgentConfiguration { parameters(model.baseURL()), false, false });
    agent.send({ ContentPart::text("Keep a note to buy kumquats") });
    auto parser = std::make_shared<ClaudeOutputParser>();
    auto output = std::make_shared<TurnOutput>();
    auto onOutput = [&agent, parser, output](std::string line) {
        output->lines.push_back(line);
        using Result = ClaudeOutputParser::ParseResult;
        const Result result = parser->parse(line);
        if (const auto* request = result.as<Result::ControlRequest>())
            agent.sendRawData(CLIControlResponse::allow(request->request.requestId, request->request.input).encoded());
        else if (const auto* initialize = result.as<Result::ControlInitialize>())
            agent.sendRawData(CLIControlResponse::initializeSuccess(initialize->requestId).encoded());
        else if (const auto* complete = result.as<Result::CompleteMessage>())
            output->collect(complete->message);
        if (result.is<Result::TurnComplete>() || result.is<Result::Error>())
            agent.requestStop();
    };
    awaitTask(agent.run(onOutput), turnDeadline);

    // The model was offered the app's tool under the name the agent gives MCP tools.
    const auto requests = model.streamedRequests();
    ASSERT_EQ(requests.size(), 2u) << output->printed();
    bool offered = false;
    for (const auto& tool : requests[0].value("tools", JSON::array()))
        if (tool.value("name", "") == "mcp__vorlix__keep_note") {
            offered = true;
            EXPECT_EQ(tool["input_schema"]["required"], JSON::array({ "note" }));
        }
    EXPECT_TRUE(offered) << requests[0].value("tools", JSON::array()).dump().substr(0, 2000);

    expectTheAppGotTheCall();

    // The tool's answer went back to the model as the result of that call.
    bool answered = false;
    for (const auto& message : requests[1]["messages"])
        for (const auto& block : message.value("content", JSON::array()))
            if (block.is_object() && block.value("type", "") == "tool_result" && block.value("tool_use_id", "") == "toolu_note1") {
                answered = true;
                EXPECT_FALSE(block.value("is_error", false));
                EXPECT_NE(block["content"].dump().find("Kept note #41: buy kumquats"), std::string::npos) << block.dump();
            }
    EXPECT_TRUE(answered) << requests[1]["messages"].dump().substr(0, 4000);
    output->expectTheNoteResult();
}

TEST_F(AgentMCPPeer, CodexCallsTheAppsToolThroughVorlixMcp)
{
    // Keeps the agent from reaching any host but ours, and from retrying a failed request.
    std::ofstream(m_config / "config.toml") << "check_for_update_on_startup = false\n"
                                               "[analytics]\nenabled = false\n"
                                               "[features]\napps = false\nplugins = false\n"
                                               "[model_providers.vorlix-openai]\nwire_api = \"responses\"\n"
                                               "request_max_retries = 0\nstream_max_retries = 0\n";
    FakeResponsesServer model;
    model.enqueue(FakeResponsesServer::functionCall("call_note1", "keep_note", JSON { { "note", "buy kumquats" } }, "mcp__vorlix"));
    model.enqueue(FakeResponsesServer::text("The note is kept."));

    // The run's secret reaches vorlix-mcp (the call below gets through) but is on no command
    // line, where any user of the machine could read it.
    const auto runParameters = parameters(model.baseURL());
    const auto runSecret = runParameters.mcpEnvironment.at(std::string(MCPRunSecrets::environmentVariable));
    std::vector<std::string> showingTheSecret;
    std::size_t agentsSeen = 0;
    duringToolCall = [&] {
        for (const auto& line : commandLines()) {
            agentsSeen += line.find(" app-server") != std::string::npos ? 1 : 0;
            if (line.find(runSecret) != std::string::npos)
                showingTheSecret.push_back(line.substr(0, 300));
        }
    };
    struct Reset {
        ~Reset() { duringToolCall = nullptr; }
    } reset;
    CodexAgent agent(CodexAgent::Configuration { runParameters, "gpt-5.2", "medium", std::nullopt });
    agent.send({ ContentPart::text("Keep a note to buy kumquats") });
    auto parser = std::make_shared<CodexOutputParser>();
    auto output = std::make_shared<TurnOutput>();
    auto onOutput = [&agent, parser, output](std::string line) {
        output->lines.push_back(line);
        using Result = CodexOutputParser::ParseResult;
        const Result result = parser->parseNotification(line);
        if (const auto* complete = result.as<Result::CompleteMessage>())
            output->collect(complete->message);
        if (result.is<Result::TurnComplete>() || result.is<Result::Error>())
            agent.requestStop();
    };
    awaitTask(agent.run(onOutput), turnDeadline);

    // Turn requests only: a title written beside the turn asks for structured output.
    std::vector<JSON> requests;
    for (const auto& request : model.requests())
        if (!request.contains("text") || !request["text"].contains("format"))
            requests.push_back(request);
    ASSERT_EQ(requests.size(), 2u) << output->printed();
    // The agent offers a server's tools together, as a namespace named like Claude Code's prefix,
    // and the model calls one by its own name within it.
    bool offered = false;
    for (const auto& tool : requests[0].value("tools", JSON::array()))
        if (tool.value("type", "") == "namespace" && tool.value("name", "") == "mcp__vorlix")
            for (const auto& inner : tool.value("tools", JSON::array()))
                if (inner.value("name", "") == "keep_note") {
                    offered = true;
                    EXPECT_EQ(inner["parameters"]["required"], JSON::array({ "note" }));
                }
    EXPECT_TRUE(offered) << requests[0].value("tools", JSON::array()).dump().substr(0, 3000);

    expectTheAppGotTheCall();

    // The tool's answer went back to the model as the output of that call.
    bool answered = false;
    for (const auto& item : requests[1]["input"])
        if (item.value("type", "") == "function_call_output" && item.value("call_id", "") == "call_note1") {
            answered = true;
            EXPECT_NE(item["output"].dump().find("Kept note #41: buy kumquats"), std::string::npos) << item.dump();
        }
    EXPECT_TRUE(answered) << requests[1]["input"].dump().substr(0, 4000);
    output->expectTheNoteResult();
    EXPECT_GE(agentsSeen, 1u) << "the agent's process was not among those looked at";
    EXPECT_TRUE(showingTheSecret.empty()) << testing::PrintToString(showingTheSecret);
}

} // namespace
