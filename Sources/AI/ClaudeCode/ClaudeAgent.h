#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/AgentHandle.h"
#include "AI/Agent/AgentProcess.h"
#include "AI/Agent/ContentPart.h"
#include "AI/ClaudeCode/ClaudeLaunch.h"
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
// line it prints goes to the run's output handler unchanged. An object serves one run.
class ClaudeAgent final : public AgentConnection, public AgentConnection::RawDataInput, public AgentConnection::ConversationIdentity {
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
    void sendRawData(std::string bytes) override;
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

    AgentConnection::RawDataInput* rawDataInput() override { return this; }
    AgentConnection::ConversationIdentity* conversationIdentity() override { return this; }

    // The project server's handle on a new agent for these parameters.
    static AgentHandle makeHandle(AgentParameters parameters);

private:
    using InputQueue = std::pair<AsyncStream<std::string>, AsyncStream<std::string>::Continuation>;
    ClaudeAgent(ClaudeAgentConfiguration configuration, InputQueue queue);
    void queue(std::string line);

    ClaudeAgentConfiguration m_configuration;
    std::shared_ptr<AgentRunState> m_runState = std::make_shared<AgentRunState>();
    mutable std::mutex m_mutex;
    std::optional<std::string> m_conversationID;
    std::optional<AsyncStream<std::string>> m_messageStream;
    AsyncStream<std::string>::Continuation m_messageContinuation;
    std::uint64_t m_interruptCount = 0;
};

} // namespace vorlix
