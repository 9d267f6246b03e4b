#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/AgentProcess.h"
#include "AI/Agent/ContentPart.h"
#include "AI/ClaudeCode/ClaudeLaunch.h"
#include "AI/ClaudeCode/ClaudeOutputInterpreter.h"
#include "AI/ClaudeCode/ClaudeTranscripts.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// One Claude Code process for one agent turn. Lines for its standard input (user messages,
// control responses) queue up from creation on and are written in order once it runs; every
// line it prints goes to the run's output handler unchanged, and interpretOutput reads it and
// answers its control requests. An object serves one run.
class ClaudeAgent final : public AgentConnection,
                          public AgentConnection::ConversationIdentity,
                          public AgentConnection::PermissionAnswers,
                          public AgentConnection::ForkedQuery {
public:
    explicit ClaudeAgent(ClaudeAgentConfiguration configuration);
    // A process still running is sent SIGTERM.
    ~ClaudeAgent() override;
    ClaudeAgent(const ClaudeAgent&) = delete;
    ClaudeAgent& operator=(const ClaudeAgent&) = delete;

    // Runs the process until both of its output streams end. Throws AgentError; a stop of ours
    // (requestStop, forceStop) is no failure, and neither is a cancelled run.
    Task<> run(OutputHandler onOutput, std::stop_token stop = {}) override;

    // Queues one user message. Throws AgentError (encodingFailed) when it cannot be encoded.
    void send(std::vector<ContentPart> parts) override;
    void send(const std::string& text);
    // Queues already encoded bytes (a control response) as one line: a line feed is appended.
    void sendRawData(std::string bytes);
    // Asks Claude Code to end the running turn; it answers with an error_during_execution result.
    void interrupt();

    // Closes standard input after the lines queued so far; however the process then ends, it
    // is no failure.
    void requestStop() override;
    // Sends SIGTERM to the running process (once) and ends the input.
    void forceStop() override;
    // Takes effect at the next run.
    void updateConversationID(std::string conversationID) override;
    std::optional<std::string> conversationID() const override;

    std::vector<AgentParseResult> interpretOutput(std::string_view line, const PermissionPolicy& policy) override;
    std::optional<TurnResult> latestTurnResult() const override { return m_interpreter.latestTurnResult(); }

    void allow(const ToolPermissionRequest& request) override { m_interpreter.allow(request); }
    void answer(const ToolPermissionRequest& request, const std::map<std::string, std::string>& answers) override
    {
        m_interpreter.answer(request, answers);
    }
    void deny(const ToolPermissionRequest& request, std::string reason) override { m_interpreter.deny(request, std::move(reason)); }

    // A tool-less one-shot run of the program that resumes the conversation on a fork, with
    // this agent's folders, model and credentials.
    Task<std::optional<std::string>> askOnFork(std::string prompt, std::string conversationID, std::stop_token stop = {}) override;
    std::unique_ptr<Prepared> prepareOnFork(std::string prompt, std::string conversationID) override;

    AgentConnection::ConversationIdentity* conversationIdentity() override { return this; }
    AgentConnection::PermissionAnswers* permissionAnswers() override { return this; }
    const AgentConnection::StoredTranscripts* storedTranscripts() const override { return &m_transcripts; }
    AgentConnection::ForkedQuery* forkedQuery() override { return this; }

    const ClaudeAgentConfiguration& configuration() const { return m_configuration; }

private:
    using InputQueue = std::pair<AsyncStream<std::string>, AsyncStream<std::string>::Continuation>;
    ClaudeAgent(ClaudeAgentConfiguration configuration, InputQueue queue);
    void queue(std::string line);
    void askForTitle(std::string words);

    ClaudeAgentConfiguration m_configuration;
    std::shared_ptr<AgentRunState> m_runState = std::make_shared<AgentRunState>();
    mutable std::mutex m_mutex;
    std::optional<std::string> m_conversationID;
    std::optional<AsyncStream<std::string>> m_messageStream;
    AsyncStream<std::string>::Continuation m_messageContinuation;
    std::uint64_t m_interruptCount = 0;
    bool m_titleAsked = false;
    ClaudeOutputInterpreter m_interpreter;
    const ClaudeTranscripts m_transcripts;
};

} // namespace vorlix
