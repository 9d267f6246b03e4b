// Claude Code behind the conformance suite's face: ClaudeAgent runs the program against a fake
// Messages API; permission prompts arrive as control requests, which the connection hands over
// and answers on the program's input.
#include "AI/ClaudeCode/ClaudeAgent.h"
#include "Support/Agents/AgentUnderTest.h"
#include "Support/Agents/TurnRecorder.h"
#include "Support/FakeMessagesServer.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

namespace vorlix::test {

namespace {

// Translates scripted steps into answers of the fake server and gives each turn a newly made
// ClaudeAgent. Those agents share nothing as objects; what they have in common is m_server and the
// folders set up by the constructor.
class ClaudeCodeUnderTest final : public AgentUnderTest {
public:
    // The base constructor has finished before m_resources is initialised, so m_root can already
    // be used here.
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
        // The call needs this-> because the local variable hides the method of the same name. A
        // Write step needs a concrete folder even when no project is given, hence the fallback to
        // m_project; the queue choice below still depends on whether one was passed.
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
        // Selects by streaming alone and doesn't look into the bodies, whereas
        // modelServiceRequests() returns the server's whole list.
        for (const auto& request : m_server.streamedHttpRequests())
            bodies.push_back(request.body);
        return bodies;
    }

    std::vector<HTTPServerRequest> modelServiceRequests() override { return m_server.http().requests(); }

    std::shared_ptr<AgentConnection> connection(const TurnRequest& request) override { return makeAgent(request); }

    StartedTurn startTurn(TurnRequest request, TurnEvents events) override
    {
        auto agent = makeAgent(request);
        agent->send({ ContentPart::text(request.prompt) });
        // Both lambdas hold the agent by shared_ptr, so the control stays usable even after this
        // function's own reference is gone. Unlike forceStop, interrupt goes to the agent's
        // separate interrupt operation.
        auto control = std::make_shared<DriverControl>([agent] { agent->interrupt(); }, [agent] { agent->forceStop(); });
        return { control, recordTurn(agent, control, std::move(events), request.prompt) };
    }

private:
    // Every call builds a separate agent, so the one from connection() is never the one a
    // startTurn() runs.
    std::shared_ptr<ClaudeAgent> makeAgent(const TurnRequest& request)
    {
        AgentParameters p = parameters(request, m_server.baseURL());
        p.mcpEnvironment = { { "VORLIX_PROJECT_ID", "p1" } };
        // Keeps the agent from reaching any host but ours.
        p.additionalEnvironment = { { "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1" } };
        return std::make_shared<ClaudeAgent>(ClaudeAgentConfiguration { std::move(p), false, false });
    }

    FakeMessagesServer::Answer answer(const Step& step, const std::filesystem::path& project)
    {
        using Fake = FakeMessagesServer;
        // The counter rises for every step, text included, so ids are unique within this object
        // but may skip: a text step followed by a shell step gives the shell call
        // "toolu_conformance2".
        const std::string toolID = "toolu_conformance" + std::to_string(++m_toolCalls);
        switch (step.kind) {
        case Step::Kind::Text: return Fake::text(step.text);
        case Step::Kind::Stalled: return Fake::stalled(step.text);
        case Step::Kind::Cut: {
            // A cut starts as a stalled answer, whose response is then changed in place.
            auto cut = Fake::stalled(step.text);
            cutAfterFirstText(cut.response);
            return cut;
        }
        case Step::Kind::Overloaded: return Fake::error(529, "overloaded_error", "Overloaded");
        case Step::Kind::Shell: return Fake::toolUse(toolID, "Bash", JSON { { "command", step.text }, { "description", "Run a command" } });
        case Step::Kind::Write:
            // The tool gets the path joined to the project: "a.txt" in /tmp/p becomes
            // /tmp/p/a.txt. An absolute step.path would replace the project folder altogether.
            return Fake::toolUse(toolID, "Write", JSON { { "file_path", (project / step.path).string() }, { "content", step.text } });
        // The slug goes in unchanged: server "my-notes" with tool "find" gives
        // "mcp__my-notes__find".
        case Step::Kind::UserServerTool: return Fake::toolUse(toolID, "mcp__" + step.server + "__" + step.tool, step.arguments);
        }
        // Reached only for a value outside the enumerators, since each case above returns.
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
