#pragma once

#include "AI/Model/AIModel.h"
#include "AppServer/Records/AppServerConnectionID.h"
#include "AppServer/Ports/TurnCommits.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Turns/AgentErrorReport.h"
#include "AppServer/Turns/TranscriptWindow.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "Service/Environment/AppInfo.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

class AgentReminders;
class AgentTurnSetup;
class AppServerConnections;
struct AppServerEnvironment;
class ASCSetupAnswers;
class AutoRunRequests;
class ConversationMetadataSync;
class ConversationRecords;
class CurrentBranches;
class ProjectFolderChanges;
class ProjectHistoryUpdates;
class ProjectRegistry;
class ProjectSessions;
class RemoteSync;
struct ServiceSession;
class StoredConversations;
class TranscriptPublisher;

// The agent turn (Turns/): a client's message, handed here by the request router, starts it,
// the agent's lines are applied to the project's agent session, and it ends completed (commit
// under a model-written title, push, send state idle), failed (an agent error in the
// transcript) or stopped (a checkpoint commit). It owns the running turn of each project and is
// given everything else it uses when it is made (Services), each as the narrow interface of
// what it offers. Main thread only, made and owned by the server; work that outlives a call
// holds the runner weakly and ends once it is gone.
//
// Its parts, each in a file of its own: TurnRunnerStart (a message starts a turn),
// TurnRunnerOutput (the agent's lines applied, a completed turn's end), TurnRunnerEnd (a failed
// turn's end and what every end shares), TurnRunnerControl (stops and answers to the agent),
// TurnRunnerConversations (the active conversation, its model, longer history),
// TurnRunnerTranscripts (the transcript snapshot), TurnRunnerErrorReports (what reaches the
// crash reporter), TurnRunnerInactivity (the agent's silences) and TurnRunner (the runner and
// its agent sessions).
class TurnRunner : public QObject {
public:
    using AgentSession = AppServerAgentSession;
    using ClientMessage = AppServerClientMessage;
    using ConnectionID = AppServerConnectionID;
    using TranscriptWindow = vorlix::TranscriptWindow;

    // What the runner uses, each made before it by the same server and there as long as it is.
    struct Services {
        ProjectRegistry& registry;
        // The sessions of the projects in use, armed for the preview's run after a turn.
        ProjectSessions& sessions;
        // The running turn of each project, which the sync also asks.
        AgentSessionRegistry& agentSessions;
        AppServerConnections& connections;
        // The fan-out's transcript half: what the project's transcript watchers are told.
        TranscriptPublisher& transcripts;
        // The notes queued for the agent and the restore preview, owned by the project files.
        AgentReminders& reminders;
        // The pull before a turn.
        RemoteSync& sync;
        // The branch a conversation's is compared with when it becomes the active one.
        const CurrentBranches& tracking;
        // The agent factory: the agents a turn runs.
        const AppServerEnvironment& agents;
        // The service's session, told of each agent send.
        const ServiceSession& session;
        // What a turn's agent is started with.
        AgentTurnSetup& agentSetup;
        // The conversations' stored transcripts.
        StoredConversations& storedConversations;
        // Conversation names and the active one in the metadata repository.
        ConversationRecords& conversations;
        // The metadata sync after a turn.
        ConversationMetadataSync& metadata;
        // The branch a conversation of a GitHub import checks out when it becomes the active one.
        ProjectHistoryUpdates& history;
        // The commits of a turn's changes and of a stopped turn's checkpoint.
        TurnCommits& commits;
        // The App Store Connect prompt a stopped turn leaves unanswered.
        ASCSetupAnswers& ascSetup;
        // The preview's run after a completed turn.
        AutoRunRequests& autoRun;
        // The project's folder looked at again as a completed turn ends, before that run: the
        // watch may not have told of the agent's last writes yet.
        ProjectFolderChanges& folder;
        Logger logger;
    };

    explicit TurnRunner(Services services);
    ~TurnRunner() override;

    // What the turn's detached work publishes through and takes reminders from; the runner's
    // own services, there as long as the server is.
    ProjectRegistry& registry() { return m_services.registry; }
    TranscriptPublisher& transcripts() { return m_services.transcripts; }
    AgentReminders& reminders() { return m_services.reminders; }
    StoredConversations& storedConversations() { return m_services.storedConversations; }
    AutoRunRequests& autoRun() { return m_services.autoRun; }
    ProjectFolderChanges& folder() { return m_services.folder; }
    AgentTurnSetup& agentSetup() { return m_services.agentSetup; }
    const Logger& logger() const { return m_services.logger; }

    // The running turn of each project.
    AgentSessionRegistry& agentSessions() { return m_agentSessions; }
    const AgentSessionRegistry& agentSessions() const { return m_agentSessions; }
    // Whether an agent turn runs in the project now (its session registered).
    bool hasRunningTurn(const AgentProject::ID& projectID) const { return m_agentSessions.session(projectID) != nullptr; }

    // The requests of turns and conversations.
    Task<> sendMessage(ClientMessage::SendMessage request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> stopAgent(ClientMessage::StopAgent request, ConnectionID connectionID, std::stop_token stop = {});
    // Stops the project's running turn as the user's stop does: what its agent left is
    // committed as a checkpoint. False when no turn was left to stop.
    bool stopTurn(const AgentProject::ID& projectID);
    // The local service went (LocalServiceLease): every running turn is stopped so, and its
    // transcript says why; the next message waits for a service that has proved itself.
    void stopTurnsForLostService();
    // What the transcript of a turn stopped so says.
    static constexpr std::string_view lostServiceMessage
        = "The local service went away, so this turn was stopped; what the agent did so far is kept. Start Vorlix again to "
          "start the service, then send your message again.";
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
    // Names the conversation by the title made one line of plain text (visibleLine) and cut to
    // 60 characters, unless it has that name or nothing visible is left.
    void applyConversationTitle(
        const std::optional<std::string>& title, const AgentProject::ID& projectID, const Conversation::ID& conversationID);
    // A conversation title read back from a stored transcript, applied as a turn's is.
    void applyStoredConversationTitle(const std::string& title, const AgentProject::ID& projectID, const Conversation::ID& conversationID);

    // One line of the agent's output, read by the session's agent and applied; a line for a
    // project without a session is dropped.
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

    // Commits what the project's working tree holds after a turn, titled by `commitTitle` (in
    // "<commit_title>" tags) or by the model, and pushes it. Never fails; returns once the
    // commit is done.
    Task<> commitTurnChanges(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID,
        std::optional<std::string> commitTitle, std::stop_token stop = {});
    // Starts what the commit at the end of the session's turn will ask (its title query's
    // program), once the turn's conversation is known; nothing when it was started for that
    // conversation already.
    void prepareTurnCommit(AgentSession& session);
    // The same, started now and awaited by nobody; nothing once the runner is gone.
    void commitTurnChangesInBackground(
        const AgentProject::ID& projectID, std::optional<Conversation::ID> conversationID, std::optional<std::string> commitTitle);
    // Commits what an interrupted turn left in the project folder under the checkpoint title, as
    // a finished turn's changes are committed and pushed (commitTurnChanges); nothing during a
    // restore preview or without a project session. Never fails but for a stop.
    Task<> commitInterruptedTurn(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop = {});
    // Tells the service that an agent sent a message; not awaited, failures logged.
    void trackAgentSend(const AgentProject::ID& projectID, std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> family);
    Task<> syncConversationMetadata(
        AgentProject::ID projectID, Conversation::ID conversationID, std::optional<TurnResult> turnResult, std::stop_token stop = {});

    Task<TranscriptServerMessage> loadTranscript(AgentProject::ID projectID, std::int64_t turnLoadLimit, std::stop_token stop = {});
    // The snapshot with at most 15 turns to every transcript subscriber of the project.
    Task<> reloadTranscript(AgentProject::ID projectID, std::stop_token stop = {});

    // Which of the messages a transcript shows for a limit of turns.
    static TranscriptWindow transcriptWindow(const std::vector<AIMessage>& messages, std::int64_t turnLoadLimit);
    // "[type] message", or the message alone.
    static std::string agentErrorText(std::string_view message, const std::optional<std::string>& errorType);
    // False for errors expected in normal use: credits used up, no network, a cancelled request.
    static bool shouldReportAgentError(std::string_view text);
    // What the crash reporter is told at each inactivity checkpoint of a running turn.
    static constexpr std::string_view inactivityCheckpointMessage = "Agent inactivity checkpoint";

private:
    Services m_services;
    AgentSessionRegistry& m_agentSessions;
};

} // namespace vorlix
