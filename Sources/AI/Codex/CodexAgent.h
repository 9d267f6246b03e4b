#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/AgentParameters.h"
#include "AI/Agent/AgentProcess.h"
#include "AI/Agent/ContentPart.h"
#include "AI/Codex/CodexOutputParser.h"
#include "AI/Codex/CodexRequests.h"
#include "AI/Codex/CodexTranscripts.h"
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
// The app-server's own requests (approvals, elicitations) are answered inside the session and
// granted: none of them is a question for the user, so none is handed over.
class CodexAgent final : public AgentConnection, public AgentConnection::ConversationIdentity, public AgentConnection::ForkedQuery {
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

    // The tool uses the line ended come first, each as its final message, then what the line
    // itself means.
    std::vector<AgentParseResult> interpretOutput(std::string_view line, const PermissionPolicy& policy) override;
    std::optional<TurnResult> latestTurnResult() const override { return m_parser.latestTurnResult(); }

    // A second app-server answers on an ephemeral fork of the thread, with this agent's
    // folders, model and credentials.
    Task<std::optional<std::string>> askOnFork(std::string prompt, std::string conversationID, std::stop_token stop = {}) override;

    AgentConnection::ConversationIdentity* conversationIdentity() override { return this; }
    const AgentConnection::StoredTranscripts* storedTranscripts() const override { return &m_transcripts; }
    AgentConnection::ForkedQuery* forkedQuery() override { return this; }

    const Configuration& configuration() const { return m_configuration; }

    class Session;

private:
    Configuration m_configuration;
    std::shared_ptr<AgentRunState> m_runState = std::make_shared<AgentRunState>();
    std::shared_ptr<Session> m_session;
    CodexOutputParser m_parser;
    const CodexTranscripts m_transcripts;
};

} // namespace vorlix
