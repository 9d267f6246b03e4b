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
#include <fstream>

namespace vorlix::test {

namespace {

std::filesystem::path codexProgram()
{
    return std::filesystem::path(VORLIX_AGENTS_DIR) / "node_modules" / ".bin" / "codex";
}

class CodexControl final : public AgentUnderTest::TurnControl {
public:
    explicit CodexControl(std::shared_ptr<CodexAgent> agent) : m_agent(std::move(agent)) { }
    void interrupt() override { m_agent->forceStop(); }
    void forceStop() override { m_agent->forceStop(); }

private:
    std::shared_ptr<CodexAgent> m_agent;
};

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

Task<AgentUnderTest::Turn> runCodexTurn(
    std::shared_ptr<CodexAgent> agent, std::shared_ptr<CodexControl> control, AgentUnderTest::TurnEvents events, std::string prompt)
{
    using Result = CodexOutputParser::ParseResult;
    auto recorder = std::make_shared<TurnRecorder>(prompt);
    auto parser = std::make_shared<CodexOutputParser>();
    auto onOutput = [agent, control, events, recorder, parser](std::string line) {
        if (auto approval = approvalRequest(line))
            recorder->addPrompt(std::move(*approval));
        const Result result = parser->parseNotification(line);
        recorder->record(std::move(line), result);
        if (const auto* partial = result.as<Result::PartialMessage>(); partial && events.onPartial)
            events.onPartial(partial->message, *control);
        if (TurnRecorder::endsTurn(result))
            agent->requestStop();
    };
    co_await agent->run(onOutput);
    co_return recorder->turn();
}

class CodexUnderTest final : public AgentUnderTest {
public:
    CodexUnderTest()
    {
        EXPECT_TRUE(std::filesystem::exists(codexProgram())) << "The Codex program is missing at " << codexProgram() << ": run scripts/setup.";
        m_config = m_root / "CodexConfig";
        std::filesystem::create_directories(m_config);
        // Keeps the agent from reaching any host but ours. One retry of a failed request or a
        // broken stream, as the provider's own settings allow several.
        std::ofstream(m_config / "config.toml") << "check_for_update_on_startup = false\n"
                                                   "[analytics]\nenabled = false\n"
                                                   "[features]\napps = false\nplugins = false\n"
                                                   "[model_providers.vorlix-openai]\nwire_api = \"responses\"\n"
                                                   "request_max_retries = 1\nstream_max_retries = 1\n";
    }

    Program program() const override { return Program::Codex; }
    bool asksPermission() const override { return false; }
    // The program records an answer only once it is complete: an interrupted one is gone, and
    // the next turn hears only that the earlier one was interrupted.
    bool keepsInterruptedAnswer() const override { return false; }

    void script(const std::vector<Step>& steps, const std::optional<std::filesystem::path>& project) override
    {
        for (const auto& step : steps) {
            auto answer = this->answer(step);
            if (project)
                m_server.enqueue(std::move(answer), project->string());
            else
                m_server.enqueue(std::move(answer));
        }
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

    StartedTurn startTurn(TurnRequest request, TurnEvents events) override
    {
        AgentParameters p;
        p.projectURL = request.project.value_or(m_project);
        p.configDirectoryURL = m_config;
        p.conversationID = request.conversationID;
        p.oauthToken = "session-token-for-test";
        p.baseURL = m_server.baseURL();
        for (const auto& server : request.userServers)
            p.userMCPServers.push_back(ResolvedUserMCPServer { server.slug, UserMCPServer::Transport::http, server.url,
                { { "Authorization", "Bearer " + server.bearerToken } } });
        auto agent = std::make_shared<CodexAgent>(CodexAgent::Configuration { std::move(p), "gpt-5.2", "medium", codexProgram() });
        agent->send({ ContentPart::text(request.prompt) });
        auto control = std::make_shared<CodexControl>(agent);
        return { control, runCodexTurn(agent, control, std::move(events), request.prompt) };
    }

    std::vector<AIMessage> storedConversation(const std::string& conversationID) const override
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_config / "sessions"))
            if (entry.path().extension() == ".jsonl" && entry.path().filename().string().find(conversationID) != std::string::npos)
                return CodexOutputParser::parseStoredSession(readFile(entry.path())).messages;
        ADD_FAILURE() << "Codex stored no session for " << conversationID;
        return {};
    }

private:
    FakeResponsesServer::Answer answer(const Step& step)
    {
        using Fake = FakeResponsesServer;
        const std::string callID = "call_conformance" + std::to_string(++m_toolCalls);
        switch (step.kind) {
        case Step::Kind::Text: return Fake::text(step.text);
        case Step::Kind::Stalled: return Fake::stalled(step.text);
        case Step::Kind::Cut: {
            auto cut = Fake::stalled(step.text);
            cut.response.hold = HttpResponse::Hold::None;
            // The program has read the text before the connection goes.
            cut.response.parts.push_back({ std::chrono::milliseconds(300), {} });
            cut.response.cutAtEnd = true;
            return cut;
        }
        case Step::Kind::Overloaded:
            return { HttpResponse::json(529, R"({"error":{"message":"Overloaded","type":"server_error","code":"overloaded"}})") };
        case Step::Kind::Shell: return Fake::shellCommand(callID, step.text);
        case Step::Kind::Write: {
            // Without the model's metadata (not fetched offline) no patch tool is offered; a patch
            // handed to the shell tool is still taken over by the agent as a file change.
            std::string patch = "apply_patch <<'EOF'\n*** Begin Patch\n*** Add File: " + step.path.string() + "\n";
            std::size_t start = 0;
            while (start < step.text.size()) {
                const auto end = step.text.find('\n', start);
                patch += "+" + step.text.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
                start = end == std::string::npos ? step.text.size() : end + 1;
            }
            return Fake::shellCommand(callID, patch + "*** End Patch\nEOF\n");
        }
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
