#pragma once

#include "AppServer/Server/AgentSessionRegistry.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Turns/AgentErrorReport.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

class AgentReminders;
class AppServerConnections;
class ProjectRegistry;
class ProjectTracking;
class RemoteSync;
class TranscriptPublisher;

// The agent turn (Turns/): a client's message, handed here by the request router, starts it,
// the agent's lines are applied to the project's agent session, and it ends completed (commit
// under a model-written title, push, send state idle), failed (an agent error in the
// transcript) or stopped (a checkpoint commit). It owns the running turn of each project and is
// given the services it uses when it is made (Services); what still belongs to the server's own
// files it asks of the server's operations. Main thread only, made and owned by the server.
class TurnRunner {
public:
    using AgentSession = AppServerAgentSession;
    using ClientMessage = AppServerClientMessage;
    using ConnectionID = AppServerConnectionID;
    using TurnRequest = AppServer::TurnRequest;
    using CommitTitleQuery = AppServer::CommitTitleQuery;
    using TranscriptWindow = AppServer::TranscriptWindow;

    // What a turn asks of the world beyond its own state: the title query of its commit, the
    // commits themselves, the conversation's metadata sync, the service's count of agent sends
    // and the pull of the project before the turn. Each is the real work until it is replaced
    // (tests do so as their server is made), and every call of the operation of the same name
    // goes through it, the server's as well as the runner's own; the pull is the turn's own
    // call only.
    struct Ports {
        std::function<Task<std::optional<std::string>>(CommitTitleQuery query, std::stop_token stop)> runCommitTitleQuery;
        std::function<Task<>(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID,
            std::optional<std::string> commitTitle, std::stop_token stop)>
            commitTurnChanges;
        std::function<Task<>(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop)> commitInterruptedTurn;
        // The server's own (AppServer::syncConversationMetadata) unless replaced.
        std::function<Task<>(
            AgentProject::ID projectID, Conversation::ID conversationID, std::optional<TurnResult> turnResult, std::stop_token stop)>
            syncConversationMetadata;
        std::function<void(const AgentProject::ID& projectID, std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> family)>
            trackAgentSend;
        // The sync service's pull unless replaced.
        std::function<Task<>(AgentProject::ID projectID, std::stop_token stop)> syncWithRemote;
    };

    // What the runner uses, each made before it by the same server and there as long as it is.
    struct Services {
        ProjectRegistry& registry;
        AppServerConnections& connections;
        // The fan-out's transcript half: what the project's transcript watchers are told.
        TranscriptPublisher& transcripts;
        // The notes queued for the agent and the restore preview, owned by the project files.
        AgentReminders& reminders;
        // The pull before a turn.
        RemoteSync& sync;
        const ProjectTracking& tracking;
        // The agent factory: the agents a turn and its title query run.
        const AppServerEnvironment& agents;
        // The service's session, told of each agent send.
        const ServiceSession& session;
        Logger logger;
    };

    TurnRunner(AppServer& server, Services services);

    Ports& ports() { return m_ports; }
    // What the turn's detached work publishes through and takes reminders from; the runner's
    // own services, there as long as the server is.
    ProjectRegistry& registry() { return m_services.registry; }
    TranscriptPublisher& transcripts() { return m_services.transcripts; }
    AgentReminders& reminders() { return m_services.reminders; }
    const Logger& logger() const { return m_services.logger; }

    // The running turn of each project.
    AgentSessionRegistry& agentSessions() { return m_agentSessions; }
    const AgentSessionRegistry& agentSessions() const { return m_agentSessions; }
    // Ends every agent now and forgets every turn (sign-out, shutdown).
    void forceStopAll() { m_agentSessions.forceStopAll(); }

    // The requests of turns and conversations.
    Task<> sendMessage(ClientMessage::SendMessage request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> stopAgent(ClientMessage::StopAgent request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> respondToQuestion(ClientMessage::RespondToQuestion request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> setActiveConversation(ClientMessage::SetActiveConversation request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> setConversationModel(ClientMessage::SetConversationModel request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> loadTranscriptHistory(ClientMessage::LoadTranscriptHistory request, ConnectionID connectionID, std::stop_token stop = {});

    // The project's agent session, made and registered when there is none. With a conversation
    // its stored messages and title are read first, and a session registered meanwhile wins.
    Task<std::shared_ptr<AgentSession>> agentSession(
        AgentProject::ID projectID, std::optional<Conversation::ID> conversationID, AIModel::Family modelFamily, std::stop_token stop = {});
    // The family the record stores for the conversation; none without one of the three.
    std::optional<AIModel::Family> storedModelFamily(
        const AgentProject::ID& projectID, const std::optional<Conversation::ID>& conversationID) const;
    // The model family stored for the conversation: the first of that identifier in the record.
    std::optional<AIModel::Family> conversationModel(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const;
    // Names the conversation by the title's first 60 characters unless it has that name.
    void applyConversationTitle(
        const std::optional<std::string>& title, const AgentProject::ID& projectID, const Conversation::ID& conversationID);
    // A conversation title read back from a stored transcript, applied as a turn's is.
    void applyStoredConversationTitle(const std::string& title, const AgentProject::ID& projectID, const Conversation::ID& conversationID);

    Task<> handleAgentOutputLine(std::string line, AgentProject::ID projectID, std::stop_token stop = {});
    // The agent's run ended with `error`: reported with its standard error and the turn ended,
    // unless the turn had completed already.
    void handleAgentFailure(std::exception_ptr error, const AgentProject::ID& projectID);
    // Ends a failed turn: the session's agent is stopped, its last message closed and published,
    // the session dropped while it is still the project's, idle and the agent error sent.
    void endTurnWithError(const AgentProject::ID& projectID, std::shared_ptr<AgentSession> session, const std::string& message,
        const std::optional<std::string>& errorType, AgentErrorReport report);
    // Drops the session and publishes idle only while it is the project's own; false otherwise.
    bool endAgentSessionIfCurrent(const AgentProject::ID& projectID, const std::shared_ptr<AgentSession>& session);
    // The inactivity report of a turn: nothing once the project has no running turn.
    void reportAgentInactivity(const AgentProject::ID& projectID, Clock::Duration idle);
    // A stop that comes while a turn start is still on its way to the agent (the session
    // exists, its agent does not yet): the turn start ends itself without starting an agent and
    // puts back the reminders it took, as it sees at its next step that its session is gone:
    // nothing more to do here.
    void turnStartWasStopped(const AgentProject::ID& projectID, const std::shared_ptr<AgentSession>& session);

    Task<> commitTurnChanges(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID,
        std::optional<std::string> commitTitle, std::stop_token stop = {});
    // Commits what an interrupted turn left in the project folder under the checkpoint title, as
    // a finished turn's changes are committed and pushed (commitTurnChanges); nothing during a
    // restore preview or without a project session. Never fails but for a stop.
    Task<> commitInterruptedTurn(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop = {});
    // The agent's answer on a fork of the conversation; none for any failure and for an agent
    // that cannot be asked on a fork.
    Task<std::optional<std::string>> runCommitTitleQuery(CommitTitleQuery query, std::stop_token stop = {});
    // Tells the service that an agent sent a message; not awaited, failures logged.
    void trackAgentSend(const AgentProject::ID& projectID, std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> family);
    Task<> syncConversationMetadata(
        AgentProject::ID projectID, Conversation::ID conversationID, std::optional<TurnResult> turnResult, std::stop_token stop = {});

    Task<TranscriptServerMessage> loadTranscript(AgentProject::ID projectID, std::int64_t turnLoadLimit, std::stop_token stop = {});
    // The snapshot with at most 15 turns to every transcript subscriber of the project.
    Task<> reloadTranscript(AgentProject::ID projectID, std::stop_token stop = {});

    static TranscriptWindow transcriptWindow(const std::vector<AIMessage>& messages, std::int64_t turnLoadLimit);
    // "[type] message", or the message alone.
    static std::string agentErrorText(std::string_view message, const std::optional<std::string>& errorType);
    // False for errors expected in normal use: credits used up, no network, a cancelled request.
    static bool shouldReportAgentError(std::string_view text);
    // The title query's instructions.
    static const std::string& commitTitlePrompt();
    // The title an interrupted turn is committed under, in the form of a title query's answer.
    static constexpr std::string_view interruptedTurnCommitTitle = "<commit_title>Checkpoint interrupted turn</commit_title>";
    // What the crash reporter is told at each inactivity checkpoint of a running turn.
    static constexpr std::string_view inactivityCheckpointMessage = "Agent inactivity checkpoint";

private:
    // The real work of the ports of those names.
    Task<std::optional<std::string>> askCommitTitle(CommitTitleQuery query, std::stop_token stop);
    Task<> commitAndPush(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID, std::optional<std::string> commitTitle,
        std::stop_token stop);
    Task<> commitCheckpoint(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop);
    void reportSend(const AgentProject::ID& projectID, std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> family);

    AppServer& m_server;
    Services m_services;
    AgentSessionRegistry m_agentSessions;
    Ports m_ports;
};

} // namespace vorlix
