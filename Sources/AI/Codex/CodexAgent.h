#pragma once

#include "AI/Agent/AgentProcess.h"
#include "AI/ClaudeCode/AgentHandle.h"
#include "AI/ClaudeCode/AgentParameters.h"
#include "AI/ClaudeCode/ContentPart.h"
#include "AI/Codex/CodexRequests.h"
#include "Base/Async/Task.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// One Codex app-server process for one agent session: the handshake, one thread (started or
// resumed), one turn per user message, and the app-server's own requests answered on the
// spot. Every line it prints goes to the run's output handler unchanged. An object serves one run.
class CodexAgent {
public:
    using OutputHandler = AgentHandle::OutputHandler;

    struct Configuration {
        AgentParameters parameters;
        std::optional<std::string> modelName {};
        std::optional<std::string> reasoningEffort {};
        // The "codex" program; by default the one in the application's agent folder.
        std::optional<std::filesystem::path> executable {};
    };

    explicit CodexAgent(Configuration configuration);
    // A process still running is sent SIGTERM.
    ~CodexAgent();
    CodexAgent(const CodexAgent&) = delete;
    CodexAgent& operator=(const CodexAgent&) = delete;

    // Runs the process until its output ends. Throws AgentError; a stop of ours is no failure.
    Task<> run(OutputHandler onOutput, std::stop_token stop = {});

    // Queues one user message; it becomes a turn as soon as the thread is known.
    void send(std::vector<ContentPart> message);
    // The messages sent so far still become turns; then standard input is closed.
    void requestStop();
    // SIGTERM to the running process (once), and the input ends.
    void forceStop();
    // Takes effect at the next run.
    void updateConversationID(std::string conversationID);

    static AgentHandle makeHandle(AgentParameters parameters);

    class Session;

private:
    Configuration m_configuration;
    std::shared_ptr<AgentRunState> m_runState = std::make_shared<AgentRunState>();
    std::shared_ptr<Session> m_session;
};

} // namespace vorlix
