/*
 * Stands in for an agent process by routing run, input and stop calls to functions held in one
 * Operations value. Output takes one of two paths chosen at construction: for Codex the standard
 * agent interprets the lines, otherwise a ClaudeOutputInterpreter owned here does. That
 * interpreter also takes the permission answers, and the bytes it writes come out through
 * sendRawData. The standard agent is created in both cases, because stored transcripts and forked
 * queries come from it, but its run is not called here.
 */
#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/ClaudeCode/ClaudeOutputInterpreter.h"
#include "AppServer/Agents/AppServerEnvironment.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace vorlix::test {

// A connection whose run, input and stops the test supplies as functions (an operation left
// empty does nothing; a run left empty fails). Its lines are read as the agent the parameters
// choose would read them; Claude Code's control responses go to sendRawData, so a test sees
// what the agent was answered. What it stored and what it can be asked on a fork are the
// standard agent's for the same parameters.
class FunctionAgent final : public AgentConnection,
                            public AgentConnection::ConversationIdentity,
                            public AgentConnection::PermissionAnswers {
public:
    struct Operations {
        std::function<Task<>(OutputHandler onOutput, std::stop_token stop)> run {};
        std::function<void(std::vector<ContentPart> message)> send {};
        std::function<void()> forceStop {};
        std::function<void()> requestStop {};
        std::function<void(std::string conversationID)> updateConversationID {};
        std::function<void(std::string bytes)> sendRawData {};
    };

    static std::shared_ptr<AgentConnection> make(Operations operations, AgentParameters parameters = {})
    {
        return std::make_shared<FunctionAgent>(std::move(operations), std::move(parameters));
    }

    // The initialisers depend on the member order: m_codex must read parameters.model before
    // m_standard takes the parameters by move, and m_claude copies sendRawData out of
    // m_operations, which therefore has to come first.
    FunctionAgent(Operations operations, AgentParameters parameters)
        : m_operations(std::move(operations))
        , m_codex(AppServerEnvironment::agentProgram(parameters.model) == AppServerEnvironment::AgentProgram::codex)
        , m_standard(AppServerEnvironment::createStandardAgent(std::move(parameters)))
        , m_claude([write = m_operations.sendRawData](std::string bytes) {
            // Without a sendRawData function the interpreter's bytes are dropped; calling the
            // empty function would throw.
            if (write)
                write(std::move(bytes));
        })
    { }

    Task<> run(OutputHandler onOutput, std::stop_token stop) override
    {
        if (!m_operations.run)
            return failedRun();
        // If the supplied function is a coroutine lambda with captures, its body reads them from
        // the closure stored in m_operations, so this agent must outlive the returned task.
        return m_operations.run(std::move(onOutput), std::move(stop));
    }
    void send(std::vector<ContentPart> message) override
    {
        if (m_operations.send)
            m_operations.send(std::move(message));
    }
    // An empty requestStop does not fall back to forceStop; a test that wants both to end the run
    // must supply both.
    void requestStop() override
    {
        if (m_operations.requestStop)
            m_operations.requestStop();
    }
    void forceStop() override
    {
        if (m_operations.forceStop)
            m_operations.forceStop();
    }
    std::vector<AgentParseResult> interpretOutput(std::string_view line, const PermissionPolicy& policy) override
    {
        return m_codex ? m_standard->interpretOutput(line, policy) : m_claude.interpret(line, policy);
    }
    // Has to choose by the same flag as interpretOutput, since the result comes from whichever
    // side read the lines.
    std::optional<TurnResult> latestTurnResult() const override
    {
        return m_codex ? m_standard->latestTurnResult() : m_claude.latestTurnResult();
    }

    void updateConversationID(std::string conversationID) override
    {
        // Copied before the move below, and kept even when no callback is set. Until the first
        // update conversationID() is empty, as an id in the parameters is not taken over.
        m_conversationID = conversationID;
        if (m_operations.updateConversationID)
            m_operations.updateConversationID(std::move(conversationID));
    }
    std::optional<std::string> conversationID() const override { return m_conversationID; }

    void allow(const ToolPermissionRequest& request) override { m_claude.allow(request); }
    void answer(const ToolPermissionRequest& request, const std::map<std::string, std::string>& answers) override
    {
        m_claude.answer(request, answers);
    }
    void deny(const ToolPermissionRequest& request, std::string reason) override { m_claude.deny(request, std::move(reason)); }

    AgentConnection::ConversationIdentity* conversationIdentity() override { return this; }
    // Null for Codex, so callers have to check before answering a prompt. Otherwise the pointer is
    // this object itself and is valid only as long as it lives.
    AgentConnection::PermissionAnswers* permissionAnswers() override { return m_codex ? nullptr : this; }
    const AgentConnection::StoredTranscripts* storedTranscripts() const override { return m_standard->storedTranscripts(); }
    AgentConnection::ForkedQuery* forkedQuery() override { return m_standard->forkedQuery(); }

private:
    static Task<> failedRun()
    {
        throw std::bad_function_call();
        // Never reached, but it makes the function a coroutine: the throw then passes through the
        // task's promise. Without it the exception would leave run() directly, before there was a
        // task.
        co_return;
    }

    Operations m_operations;
    bool m_codex;
    std::shared_ptr<AgentConnection> m_standard;
    ClaudeOutputInterpreter m_claude;
    std::optional<std::string> m_conversationID;
};

} // namespace vorlix::test
