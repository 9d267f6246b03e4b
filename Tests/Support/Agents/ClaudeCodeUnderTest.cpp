// Claude Code behind the conformance suite's face: ClaudeAgent runs the program against a fake
// Messages API; permission prompts arrive as control requests and are answered on its input.
#include "AI/ClaudeCode/CLIControlResponse.h"
#include "AI/ClaudeCode/ClaudeAgent.h"
#include "AI/ClaudeCode/ClaudeOutputParser.h"
#include "Support/Agents/AgentUnderTest.h"
#include "Support/Agents/TurnRecorder.h"
#include "Support/FakeMessagesServer.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

namespace vorlix::test {

namespace {

// Permission prompts are answered as the test says, the initialisation as the project server does.
TurnRecorder::Result parseClaudeLine(
    const std::string& line, TurnRecorder& recorder, ClaudeOutputParser& parser, ClaudeAgent& agent, const AgentUnderTest::TurnEvents& events)
{
    using Result = TurnRecorder::Result;
    Result result = parser.parse(line);
    if (const auto* request = result.as<Result::ControlRequest>()) {
        AgentUnderTest::PermissionPrompt asked { request->request.toolName, std::nullopt };
        if (!request->request.command.empty())
            asked.command = request->request.command;
        recorder.addPrompt(asked);
        const auto answer = events.onPrompt ? events.onPrompt(asked) : AgentUnderTest::PermissionAnswer::Allow;
        agent.sendRawData(answer == AgentUnderTest::PermissionAnswer::Allow
                ? CLIControlResponse::allow(request->request.requestId, request->request.input).encoded()
                : CLIControlResponse::deny(request->request.requestId, std::string(AgentUnderTest::denialReason)).encoded());
    } else if (const auto* initialize = result.as<Result::ControlInitialize>()) {
        agent.sendRawData(CLIControlResponse::initializeSuccess(initialize->requestId).encoded());
    }
    return result;
}

class ClaudeCodeUnderTest final : public AgentUnderTest {
public:
    ClaudeCodeUnderTest() : m_resources(m_root)
    {
        m_config = m_root / "ClaudeConfig";
        std::filesystem::create_directories(m_config);
    }

    Program program() const override { return Program::ClaudeCode; }
    bool asksPermission() const override { return true; }
    bool keepsInterruptedAnswer() const override { return true; }

    void enqueue(const Step& step, const std::optional<std::filesystem::path>& project) override
    {
        auto answer = this->answer(step, project.value_or(m_project));
        if (project)
            m_server.enqueue(std::move(answer), project->string());
        else
            m_server.enqueue(std::move(answer));
    }

    void releaseHeld() override { m_server.http().releaseHeld(); }

    std::vector<std::string> modelRequests() override
    {
        std::vector<std::string> bodies;
        for (const auto& request : m_server.streamedHttpRequests())
            bodies.push_back(request.body);
        return bodies;
    }

    StartedTurn startTurn(TurnRequest request, TurnEvents events) override
    {
        AgentParameters p;
        p.projectURL = request.project.value_or(m_project);
        p.configDirectoryURL = m_config;
        p.conversationID = request.conversationID;
        p.oauthToken = "session-token-for-test";
        p.baseURL = m_server.baseURL();
        p.mcpEnvironment = { { "VORLIX_PROJECT_ID", "p1" } };
        // Keeps the agent from reaching any host but ours.
        p.additionalEnvironment = { { "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1" } };
        p.userMCPServers = resolvedUserServers(request.userServers);
        auto agent = std::make_shared<ClaudeAgent>(ClaudeAgentConfiguration { std::move(p), false, false });
        agent->send({ ContentPart::text(request.prompt) });
        auto control = std::make_shared<DriverControl>([agent] { agent->interrupt(); }, [agent] { agent->forceStop(); });
        auto parser = std::make_shared<ClaudeOutputParser>();
        ClaudeAgent* raw = agent.get();
        auto parse = [parser, raw, events](const std::string& line, TurnRecorder& recorder) {
            return parseClaudeLine(line, recorder, *parser, *raw, events);
        };
        return { control, recordTurn(agent, control, std::move(events), request.prompt, parse) };
    }

    std::vector<AIMessage> storedConversation(const std::string& conversationID) const override
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_config / "projects"))
            if (entry.path().filename() == conversationID + ".jsonl")
                return ClaudeOutputParser::loadStoredConversation(readFile(entry.path())).messages;
        ADD_FAILURE() << "Claude Code stored no transcript for " << conversationID;
        return {};
    }

private:
    FakeMessagesServer::Answer answer(const Step& step, const std::filesystem::path& project)
    {
        using Fake = FakeMessagesServer;
        const std::string toolID = "toolu_conformance" + std::to_string(++m_toolCalls);
        switch (step.kind) {
        case Step::Kind::Text: return Fake::text(step.text);
        case Step::Kind::Stalled: return Fake::stalled(step.text);
        case Step::Kind::Cut: {
            auto cut = Fake::stalled(step.text);
            cutAfterFirstText(cut.response);
            return cut;
        }
        case Step::Kind::Overloaded: return Fake::error(529, "overloaded_error", "Overloaded");
        case Step::Kind::Shell: return Fake::toolUse(toolID, "Bash", JSON { { "command", step.text }, { "description", "Run a command" } });
        case Step::Kind::Write:
            return Fake::toolUse(toolID, "Write", JSON { { "file_path", (project / step.path).string() }, { "content", step.text } });
        case Step::Kind::UserServerTool: return Fake::toolUse(toolID, "mcp__" + step.server + "__" + step.tool, step.arguments);
        }
        return Fake::text(step.text);
    }

    AgentProgramResources m_resources;
    FakeMessagesServer m_server;
    std::size_t m_toolCalls = 0;
};

} // namespace

std::unique_ptr<AgentUnderTest> makeClaudeCodeUnderTest()
{
    return std::make_unique<ClaudeCodeUnderTest>();
}

} // namespace vorlix::test
