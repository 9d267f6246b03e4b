#pragma once

#include "AI/Agent/AgentProcess.h"
#include "AI/ClaudeCode/AgentHandle.h"
#include "AI/ClaudeCode/ClaudeLaunch.h"
#include "AI/ClaudeCode/ContentPart.h"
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
class ClaudeAgent {
public:
    using OutputHandler = AgentHandle::OutputHandler;

    explicit ClaudeAgent(ClaudeAgentConfiguration configuration);
    // A process still running is sent SIGTERM.
    ~ClaudeAgent();
    ClaudeAgent(const ClaudeAgent&) = delete;
    ClaudeAgent& operator=(const ClaudeAgent&) = delete;

    // Runs the process until both of its output streams end. Throws AgentError; a stop of ours
    // (requestStop, forceStop) is no failure, and neither is a cancelled run.
    Task<> run(OutputHandler onOutput, std::stop_token stop = {});

    // Queues one user message. Throws AgentError (encodingFailed) when it cannot be encoded.
    void send(const std::vector<ContentPart>& parts);
    void send(const std::string& text);
    // Queues already encoded bytes (a control response) as one line: a line feed is appended.
    void sendRawData(std::string bytes);
    // Asks Claude Code to end the running turn; it answers with an error_during_execution result.
    void interrupt();

    // Closes standard input after the lines queued so far; however the process then ends, it
    // is no failure.
    void requestStop();
    // Sends SIGTERM to the running process (once) and ends the input.
    void forceStop();
    // Takes effect at the next run.
    void updateConversationID(std::string conversationID);
    std::optional<std::string> conversationID() const;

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
