#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/AgentHandle.h"
#include "AI/Agent/AgentParameters.h"
#include "AI/Agent/AgentProcess.h"
#include "AI/Agent/ContentPart.h"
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
// It takes no raw input: the app-server's own requests are answered inside the session.
class CodexAgent final : public AgentConnection, public AgentConnection::ConversationIdentity {
public:
    struct Configuration {
        AgentParameters parameters;
        std::optional<std::string> modelName {};
        std::optional<std::string> reasoningEffort {};
        // The "codex" program; by default the one in the application's agent folder.
        std::optional<std::filesystem::path> executable {};
    };

    explicit CodexAgent(Configuration configuration);
    // A process still running is sent SIGTERM.
    ~CodexAgent() override;
    CodexAgent(const CodexAgent&) = delete;
    CodexAgent& operator=(const CodexAgent&) = delete;

    // Runs the process until its output ends. Throws AgentError; a stop of ours is no failure.
    Task<> run(OutputHandler onOutput, std::stop_token stop = {}) override;

    // Queues one user message; it becomes a turn as soon as the thread is known.
    void send(std::vector<ContentPart> message) override;
    // The messages sent so far still become turns; then standard input is closed.
    void requestStop() override;
    // SIGTERM to the running process (once), and the input ends.
    void forceStop() override;
    // Takes effect at the next run.
    void updateConversationID(std::string conversationID) override;
    // The thread the next run resumes.
    std::optional<std::string> conversationID() const override;

    AgentConnection::ConversationIdentity* conversationIdentity() override { return this; }

    static AgentHandle makeHandle(AgentParameters parameters);

    class Session;

private:
    Configuration m_configuration;
    std::shared_ptr<AgentRunState> m_runState = std::make_shared<AgentRunState>();
    std::shared_ptr<Session> m_session;
};

} // namespace vorlix
