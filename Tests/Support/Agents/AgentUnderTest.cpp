#include "Support/Agents/AgentUnderTest.h"

#include "Support/Agents/TurnRecorder.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace vorlix::test {

std::unique_ptr<AgentUnderTest> makeClaudeCodeUnderTest();
std::unique_ptr<AgentUnderTest> makeCodexUnderTest();

std::vector<std::string> AgentUnderTest::Turn::answerTexts() const
{
    std::vector<std::string> texts;
    for (const auto& message : conversation) {
        if (message.role != AIMessage::Role::assistant)
            continue;
        for (const auto& block : message.content)
            if (const auto* text = std::get_if<AITextBlock>(&block.value))
                texts.push_back(text->text);
    }
    return texts;
}

std::vector<AIToolResultBlock> AgentUnderTest::Turn::toolResults() const
{
    std::vector<AIToolResultBlock> results;
    for (const auto& message : conversation)
        for (const auto& block : message.content)
            if (const auto* result = std::get_if<AIToolResultBlock>(&block.value))
                results.push_back(*result);
    return results;
}

bool AgentUnderTest::Turn::hasStreamingMessage() const
{
    return std::any_of(conversation.begin(), conversation.end(), [](const AIMessage& message) { return message.isStreaming; });
}

AgentUnderTest::AgentUnderTest() : m_root(temporaryRoot()), m_project(m_root / "project")
{
    std::filesystem::create_directories(m_project);
}

std::unique_ptr<AgentUnderTest> AgentUnderTest::make(Program program)
{
    switch (program) {
    case Program::ClaudeCode: return makeClaudeCodeUnderTest();
    case Program::Codex: return makeCodexUnderTest();
    }
    return nullptr;
}

std::string AgentUnderTest::name(Program program)
{
    return program == Program::ClaudeCode ? "ClaudeCode" : "Codex";
}

void AgentUnderTest::script(const std::vector<Step>& steps, const std::optional<std::filesystem::path>& project)
{
    for (const auto& step : steps)
        enqueue(step, project);
}

AgentParameters AgentUnderTest::parameters(const TurnRequest& request, const std::string& modelBaseURL) const
{
    AgentParameters p;
    p.projectURL = request.project.value_or(m_project);
    p.configDirectoryURL = m_config;
    p.conversationID = request.conversationID;
    p.oauthToken = "session-token-for-test";
    p.baseURL = modelBaseURL;
    p.userMCPServers = resolvedUserServers(request.userServers);
    return p;
}

std::vector<AIMessage> AgentUnderTest::storedConversation(const std::string& conversationID)
{
    const auto agent = connection({ "", std::nullopt, conversationID });
    const auto* transcripts = agent->storedTranscripts();
    if (!transcripts) {
        ADD_FAILURE() << name(program()) << " offers no stored transcripts";
        return {};
    }
    if (!transcripts->transcriptFile(conversationID))
        ADD_FAILURE() << name(program()) << " stored no transcript for " << conversationID;
    return transcripts->loadConversation(conversationID).messages;
}

AgentUnderTest::StartedTurn AgentUnderTest::startTurn(TurnRequest request)
{
    return startTurn(std::move(request), TurnEvents {});
}

AgentUnderTest::Turn AgentUnderTest::runTurn(TurnRequest request)
{
    return runTurn(std::move(request), TurnEvents {});
}

AgentUnderTest::Turn AgentUnderTest::runTurn(TurnRequest request, TurnEvents events)
{
    auto started = startTurn(std::move(request), std::move(events));
    return awaitTask(std::move(started.finished), turnDeadline);
}

TurnRecorder::TurnRecorder(const std::string& prompt)
{
    m_turn.conversation.push_back(ContentPart::userMessage({ ContentPart::text(prompt) }));
}

void TurnRecorder::record(const Result& result)
{
    if (const auto* partial = result.as<Result::PartialMessage>())
        upsert(partial->message);
    else if (const auto* complete = result.as<Result::CompleteMessage>())
        upsert(complete->message);
    else if (const auto* started = result.as<Result::SessionStarted>())
        m_turn.conversationID = started->sessionID;
    else if (result.is<Result::TurnComplete>())
        m_turn.completed = true;
    else if (const auto* error = result.as<Result::Error>())
        m_turn.error = error->message;
}

std::vector<ResolvedUserMCPServer> resolvedUserServers(const std::vector<AgentUnderTest::UserServer>& servers)
{
    std::vector<ResolvedUserMCPServer> resolved;
    for (const auto& server : servers)
        resolved.push_back(ResolvedUserMCPServer { server.slug, UserMCPServer::Transport::http, server.url,
            { { "Authorization", "Bearer " + server.bearerToken } } });
    return resolved;
}

void cutAfterFirstText(HttpResponse& response)
{
    response.hold = HttpResponse::Hold::None;
    // The program has read the text before the connection goes.
    response.parts.push_back({ std::chrono::milliseconds(300), {} });
    response.cutAtEnd = true;
}

void TurnRecorder::upsert(AIMessage message)
{
    for (auto& existing : m_turn.conversation) {
        if (existing.id == message.id) {
            existing = std::move(message);
            return;
        }
    }
    m_turn.conversation.push_back(std::move(message));
}

Task<AgentUnderTest::Turn> recordTurn(std::shared_ptr<AgentConnection> agent, std::shared_ptr<AgentUnderTest::TurnControl> control,
    AgentUnderTest::TurnEvents events, std::string prompt, std::function<void(const std::string&, TurnRecorder&)> onLine)
{
    auto recorder = std::make_shared<TurnRecorder>(prompt);
    static const AgentConnection::PermissionPolicy askForEverything
        = [](const ToolPermissionRequest&) { return AgentConnection::PermissionDecision::askUser; };
    auto onOutput = [agent, control, events, recorder, onLine](std::string line) {
        if (onLine)
            onLine(line, *recorder);
        const auto results = agent->interpretOutput(line, askForEverything);
        recorder->addLine(std::move(line));
        for (const auto& result : results) {
            if (const auto* request = result.as<TurnRecorder::Result::ControlRequest>()) {
                AgentUnderTest::PermissionPrompt asked { request->request.toolName, std::nullopt };
                if (!request->request.command.empty())
                    asked.command = request->request.command;
                recorder->addPrompt(asked);
                auto* answers = agent->permissionAnswers();
                EXPECT_NE(answers, nullptr) << "a permission request was handed over by an agent that takes no answers";
                if (!answers)
                    continue;
                if ((events.onPrompt ? events.onPrompt(asked) : AgentUnderTest::PermissionAnswer::Allow)
                    == AgentUnderTest::PermissionAnswer::Allow)
                    answers->allow(request->request);
                else
                    answers->deny(request->request, std::string(AgentUnderTest::denialReason));
            }
            recorder->record(result);
            if (const auto* partial = result.as<TurnRecorder::Result::PartialMessage>(); partial && events.onPartial)
                events.onPartial(partial->message, *control);
            if (TurnRecorder::endsTurn(result))
                agent->requestStop();
        }
    };
    co_await agent->run(onOutput);
    co_return recorder->turn();
}

} // namespace vorlix::test
