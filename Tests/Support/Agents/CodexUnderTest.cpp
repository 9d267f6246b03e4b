// Codex behind the conformance suite's face: CodexAgent runs the app-server against a fake
// Responses API. The driver answers the program's own requests itself, so a turn has no
// prompts of ours to answer; an approval request that reaches the driver is still recorded.
#include "AI/Codex/CodexAgent.h"
#include "AI/Codex/CodexOutputParser.h"
#include "Support/Agents/AgentUnderTest.h"
#include "Support/Agents/TurnRecorder.h"
#include "Support/FakeResponsesServer.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlix::test {

namespace {

// An approval the program asks of the driver, as a prompt; nothing for any other line.
std::optional<AgentUnderTest::PermissionPrompt> approvalRequest(const std::string& line)
{
    const auto envelope = CodexOutputParser::parseEnvelope(line);
    if (!envelope || !envelope->id || !envelope->method || !envelope->method->ends_with("Approval"))
        return std::nullopt;
    AgentUnderTest::PermissionPrompt prompt { *envelope->method, std::nullopt };
    if (const auto command = envelope->params.find("command"); command != envelope->params.end() && command->is_string())
        prompt.command = command->get<std::string>();
    return prompt;
}

class CodexUnderTest final : public AgentUnderTest {
public:
    CodexUnderTest()
    {
        m_config = m_root / "CodexConfig";
        writeOfflineCodexConfiguration(m_config);
    }

    Program program() const override { return Program::Codex; }
    bool asksPermission() const override { return false; }
    // The program records an answer only once it is complete: an interrupted one is gone, and
    // the next turn hears only that the earlier one was interrupted.
    bool keepsInterruptedAnswer() const override { return false; }

    void enqueue(const Step& step, const std::optional<std::filesystem::path>& project) override
    {
        if (project)
            m_server.enqueue(answer(step), project->string());
        else
            m_server.enqueue(answer(step));
    }

    void releaseHeld() override { m_server.http().releaseHeld(); }

    std::vector<std::string> modelRequests() override
    {
        std::vector<std::string> bodies;
        for (const auto& request : m_server.http().requests()) {
            if (request.path != "/v1/responses" || request.body.find("\"json_schema\"") != std::string::npos)
                continue;
            bodies.push_back(request.body);
        }
        return bodies;
    }

    std::vector<HTTPServerRequest> modelServiceRequests() override { return m_server.http().requests(); }

    std::shared_ptr<AgentConnection> connection(const TurnRequest& request) override { return makeAgent(request); }

    StartedTurn startTurn(TurnRequest request, TurnEvents events) override
    {
        auto agent = makeAgent(request);
        agent->send({ ContentPart::text(request.prompt) });
        // The driver sends the program no interrupt request: ending a turn early stops it.
        auto control = std::make_shared<DriverControl>([agent] { agent->forceStop(); }, [agent] { agent->forceStop(); });
        auto onLine = [](const std::string& line, TurnRecorder& recorder) {
            if (auto approval = approvalRequest(line))
                recorder.addPrompt(std::move(*approval));
        };
        return { control, recordTurn(agent, control, std::move(events), request.prompt, onLine) };
    }

private:
    std::shared_ptr<CodexAgent> makeAgent(const TurnRequest& request)
    {
        AgentParameters p = parameters(request, m_server.baseURL());
        return std::make_shared<CodexAgent>(
            CodexAgent::Configuration { std::move(p), "gpt-5.2", "medium", installedAgentProgram("codex") });
    }

    FakeResponsesServer::Answer answer(const Step& step)
    {
        using Fake = FakeResponsesServer;
        const std::string callID = "call_conformance" + std::to_string(++m_toolCalls);
        switch (step.kind) {
        case Step::Kind::Text: return Fake::text(step.text);
        case Step::Kind::Stalled: return Fake::stalled(step.text);
        case Step::Kind::Cut: {
            auto cut = Fake::stalled(step.text);
            cutAfterFirstText(cut.response);
            return cut;
        }
        case Step::Kind::Overloaded:
            return { HttpResponse::json(529, R"({"error":{"message":"Overloaded","type":"server_error","code":"overloaded"}})") };
        case Step::Kind::Shell: return Fake::shellCommand(callID, step.text);
        case Step::Kind::Write: return Fake::shellPatchAddingFile(callID, step.path.string(), step.text);
        case Step::Kind::UserServerTool: {
            // The agent offers a server's tools in a namespace of its slug with "-" made "_".
            std::string space = "mcp__" + step.server;
            std::replace(space.begin(), space.end(), '-', '_');
            return Fake::functionCall(callID, step.tool, step.arguments, space);
        }
        }
        return Fake::text(step.text);
    }

    FakeResponsesServer m_server;
    std::size_t m_toolCalls = 0;
};

} // namespace

std::unique_ptr<AgentUnderTest> makeCodexUnderTest()
{
    return std::make_unique<CodexUnderTest>();
}

} // namespace vorlix::test
