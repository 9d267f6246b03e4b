#pragma once

#include "AI/Agent/AgentParameters.h"
#include "AI/Model/AIModel.h"
#include "AI/Model/StoredConversationLoadResult.h"
#include "AI/Model/TurnResult.h"
#include "AppServer/Metadata/MetadataSyncCoordinator.h"
#include "AppServer/Ports/ConnectionOpener.h"
#include "AppServer/Ports/SimulatorBudgetKeeper.h"
#include "AppServer/Ports/SimulatorDeviceInfos.h"
#include "AppServer/Ports/SimulatorProjects.h"
#include "AppServer/Ports/AgentTurnSetup.h"
#include "AppServer/Ports/ConversationMetadataSync.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Ports/ProjectListPublisher.h"
#include "AppServer/Ports/ProjectRemoval.h"
#include "AppServer/Ports/StoredConversations.h"
#include "AppServer/Ports/ProjectSessions.h"
#include "AppServer/Ports/TurnCommitSteps.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"
#include "ProjectProtocol/Protocol/AppServerRestoreTimelineContent.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "AppServer/Server/AppServerEnvironment.h"
#include "AppServer/Server/GitHubInstallationTokenBroker.h"
#include "AppServer/Server/ManifestWriter.h"
#include "AppServer/Server/ServiceSession.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Protocol/AppServerEvent.h"
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Core/UUID.h"
#include "Base/Logging/Logger.h"
#include "Service/Records/AgentProject.h"
#include "Service/Records/AppIcon.h"
#include "Simulator/Preview/PreviewSlotID.h"
#include "Tools/CommandSocket/MCPCommandServer.h"
#include "Tools/Registry/VorlixMCPToolRegistry.h"
#include "ProjectProtocol/Connection/AppClient.h"
#include "AppServer/Connection/AppServerConnectionID.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "ProjectProtocol/Subscriptions/RestoreTimelineSubscription.h"
#include "ProjectProtocol/Subscriptions/ShareAndRemixSubscriptions.h"
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"
#include "BuildPipeline/Build/BuildSettings.h"
#include "Foundation/LogParser/Diagnostic.h"
#include "Streaming/Messages/StreamMessages.h"
#include "ProjectProtocol/Protocol/AppServerSendState.h"
#include "Base/Async/Event.h"
#include "Service/Deploy/DevelopmentSigningCredentials.h"
#include "Tools/IconTools/IconTools.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vorlix {

class AgentToolCatalog;
class ProjectBuildDescriber;
class AppServerConnection;
class BonjourServerListener;
class AgentSessionRegistry;
class TurnRunner;
class AppServerConnections;
class AppServerHosting;
class AppStoreConnectSetup;
class FanOut;
class MetadataSync;
class ProjectRegistry;
class RequestRouter;
class ProjectSync;
// The types the server's operations name (AppServer::AgentSession …), each in a header of
// its own so that the services need not include this one.
class AppServerAgentSession;
struct AppServerConnectionState;
class AppServerProjectSession;
struct ASCSetupWaiter;
class ProjectFiles;
class ProjectTracking;
class SimulatorSessions;
class IconStreams;
class AppServerSimulatorBuildError;
struct AppServerSimulatorDeviceInfo;

// The project server: the one object, made at sign-in, that owns every agent project on this
// machine: the registry, each project's folder and repository, the sessions of projects in
// use, and what coding agents receive (environment, credentials, parameters). It lives on the
// main thread, so its state needs no lock, but every co_await is a point where other work may
// change it: operations look records up afresh after each. Work that outlives one operation
// holds the server through a QPointer and ends, or answers with a failure, once it is gone.
//
// Its operations forward to the services that own their work and state (the block at the end
// of the class); what a service calls out to that tests vary, it reaches through its own ports.
// What the turn runner, the simulator sessions and the request router ask of the server
// itself they ask through the interfaces below.
class AppServer : public QObject,
                  public AgentTurnSetup,
                  public StoredConversations,
                  public ConversationMetadataSync,
                  public TurnCommitSteps,
                  public SimulatorBudgetKeeper,
                  public SimulatorProjects,
                  public ProjectFolders,
                  public ProjectSessions,
                  public ProjectListPublisher,
                  public ProjectRemoval,
                  public ConnectionOpener,
                  public SimulatorDeviceInfos {
public:
    using Environment = AppServerEnvironment;
    using Projects = ManifestWriter::Projects;
    using ProjectSession = AppServerProjectSession;

    using ConnectionID = AppServerConnectionID;

    // The fixed one-character user name of the service's git credentials; the service refuses
    // the session token under any other.
    static constexpr std::string_view serviceGitUserName = "t";
    // The GitHub web origin whose credential helper agents of imported projects replace.
    static constexpr std::string_view gitHubWebOrigin = "https://github.com";
    static constexpr double gitHubTokenRefreshLeeway = 300;
    // The search path an agent gets after the application's tools when we have none.
    static constexpr std::string_view fallbackSearchPath = "/usr/bin:/bin:/usr/local/bin";

    // Only schedules work: the registry writer starts at once, the command socket right after
    // the caller returns to the event loop.
    AppServer(ServiceSession session, std::string commitAuthorEmail, Environment environment, QObject* parent = nullptr);
    ~AppServer() override;

    // Paths for callers without a server: the base folder "Vorlix" in the user's Library
    // folder. Nothing when the identifier is not one path component. The file path is joined by
    // its text alone, never looked up on disk: nothing for an absolute one or one with "..".
    static std::optional<std::filesystem::path> buildURL(const AgentProject::ID& projectID);
    static std::optional<std::filesystem::path> lexicalAbsolutePath(const ProjectFilePath& path, const AgentProject::ID& projectID);

    // Folders under the base folder; none is created or checked on disk. An identifier that is
    // not exactly one path component is refused with a FileSystemError.
    std::filesystem::path manifestURL() const;
    std::filesystem::path projectDirectoryURL(const AgentProject::ID& projectID) const override;
    std::filesystem::path buildsDirectoryURL(const AgentProject::ID& projectID) const override;
    std::filesystem::path gitDirectoryURL(const AgentProject::ID& projectID) const;
    // The configuration folder of the agent program the family runs on.
    std::filesystem::path agentConfigurationDirectoryURL(AIModel::Family family) const;
    std::filesystem::path commandSocketURL() const;

    // A project the server knows that was not imported from GitHub.
    bool isLocalOnlyProject(const AgentProject::ID& projectID) const;
    // The service repository of `path` (a project identifier, written as one percent-encoded
    // URL segment): the API base URL, "repo/", then the segment.
    std::string serviceGitRemoteURL(std::string_view path) const override;
    static std::string serviceGitRemoteURL(const QUrl& apiBaseURL, std::string_view path);
    // "Authorization: Basic …" with the session token as it is at this call.
    std::vector<std::string> serviceGitAuthHeaders() const;
    // "Authorization: Basic …" with an installation token; nothing for a project that is not a
    // GitHub import or when no token could be had (logged). The environment's when it gives them.
    Task<std::optional<std::vector<std::string>>> gitHubAuthHeaders(AgentProject::ID projectID, std::stop_token stop = {}) override;
    // The same for an installation the project is not yet recorded with (an import).
    Task<std::optional<std::vector<std::string>>> gitHubInstallationAuthHeaders(
        AgentProject::ID projectID, std::int64_t installationID, std::stop_token stop = {});

    // Agent environment and credentials. Each run gets a secret of its own (issueRunSecret) in
    // both: the command socket serves the project the secret was issued for, and only that one.
    std::map<std::string, std::string> mcpEnvironment(const std::string& projectID, const std::string& runSecret) const;
    std::map<std::string, std::string> agentEnvironment(const std::string& projectID, const std::string& runSecret) const override;
    std::string issueRunSecret(const AgentProject::ID& projectID) override { return m_runSecrets->issue(projectID.rawValue()); }
    // The user's MCP servers as the environment gives them, else the service's list (none when
    // it cannot be fetched, logged).
    Task<std::vector<ResolvedUserMCPServer>> resolvedMCPServers(std::stop_token stop = {});
    Task<MCPCommandServer::Resolution<MCPCommandServer::GitHubInstallationToken>> gitHubInstallationToken(
        std::string projectID, std::stop_token stop = {});
    Task<MCPCommandServer::Resolution<MCPCommandServer::GitHubUserToken>> gitHubUserToken(std::string projectID, std::stop_token stop = {});

    // What a turn of a project's agent is given (TurnRequest).
    Task<AgentParameters> agentParameters(AgentProject::ID projectID, TurnRequest request, std::stop_token stop = {}) override;
    // What every agent of the family is given for the project, turn or not: its folders, its
    // model service with the session token, and the family's current model.
    AgentParameters agentBaseParameters(const AgentProject::ID& projectID, AIModel::Family family) const override;
    // An agent of the conversation's family (the legacy default when none is recorded), never
    // run: what it stored and what it can be asked. Null when no folder can be named for the project.
    std::shared_ptr<AgentConnection> conversationAgent(
        const AgentProject::ID& projectID, const std::optional<Conversation::ID>& conversationID) const;

    // Listens on "<base>/mcp-server.sock" unless already set up.
    void startMCPCommandServer();
    MCPCommandServer* mcpCommandServer() const { return m_mcpCommandServer.get(); }

    // Encodes the registry and queues it for the writer; an encoding failure is thrown and
    // nothing is queued.
    void saveManifest();
    // The registry's changes made beyond the server's own files, as ProjectRegistry's
    // operations of those names make them: in memory only, saveManifest() saves.
    void registerProject(const AgentProject::ID& projectID, AppServerProjectRecord record);
    // ProjectRegistry::reloadFromFile: false while the file lacks what the registry holds.
    bool reloadProjectsFromFile();

    // The session of a project in use, made on first use: repository, folder watch, git chain.
    std::shared_ptr<ProjectSession> projectSession(const AgentProject::ID& projectID) override;
    // The same, for a caller that then finds the session in the registry (a turn's commit).
    void openProjectSession(const AgentProject::ID& projectID) override { projectSession(projectID); }

    Task<> refreshProjects(std::stop_token stop = {});
    // The tools a project's agents reach through the command socket (Tools/).
    VorlixMCPToolRegistry appToolDefinitions(const std::string& projectID);

    // Project folders as clients see them (Projects/): file reads for subscriptions, the rescan
    // after a change, icons, the restore timeline and the current branch with its GitHub state.
    using ProjectTracking = vorlix::ProjectTracking;
    ProjectTracking& projectTracking() { return *m_projectTracking; }
    const ProjectTracking& projectTracking() const { return *m_projectTracking; }
    ProjectFiles& projectFiles() { return *m_projectFiles; }

    // Files the window brought into a project (AppServerFileImport.cpp) and App Store Connect
    // setup for agents (AppStoreConnectSetup.cpp).
    using FileSystemInfo = AppServerFileSystemInfo;
    // Fan-out (FanOut/FanOut.cpp): each message goes to the matching subscriptions of
    // every connection, written once per encoder; a subscriber it cannot be written for, or
    // whose stream does not know the subscription, is skipped without a report.
    // Sends one message to every transcript subscriber of the project.
    void broadcastTranscript(const TranscriptServerMessage& message, const AgentProject::ID& projectID);
    // The file's new text to its subscribers on every connection but the one whose write it is.
    void broadcastFileText(
        const std::string& text, const AgentProject::ID& projectID, const ProjectFilePath& path, std::optional<ConnectionID> writer = std::nullopt);
    // The file's text to that one connection's subscribers of it; nothing once it is gone.
    void sendFileTextTo(
        const std::string& text, const AgentProject::ID& projectID, const ProjectFilePath& path, const ConnectionID& connectionID);
    // The project's conversations, as its record lists them (none without a record).
    void broadcastConversationsChanged(const AgentProject::ID& projectID);
    // To the one subscription; nothing once the connection is gone.
    void sendRestoreTimeline(const AppServerRestoreTimelineContent& timeline, const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID);
    void broadcastProjectContent(const std::vector<ProjectContentSubscription::ServerMessage>& messages, const AgentProject::ID& projectID);

    // Project icons (Icons/, forwarded in Server/AppServerIcons.cpp): each icon subscription
    // streams the project's cached icon as metadata and chunks of at most IconStreams::chunkSize
    // bytes; a change of the icon restarts every stream of the project from its metadata.
    const AppIcon* cachedIcon(const AgentProject::ID& projectID) const;
    // Stores the icon (or drops it) and restarts the project's streams when it changed.
    void setCachedIcon(const AgentProject::ID& projectID, std::optional<AppIcon> icon);
    // Ends the subscription's send under way and starts a new one, which sends after the caller
    // has returned to the event loop.
    void restartIconSend(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const AgentProject::ID& projectID);
    void iconDidChange(const AgentProject::ID& projectID);
    // PNG bytes as HEIC; nothing where no HEIC encoder is available (then PNG is sent).
    static std::optional<Data> compressedIconData(const Data& imageData);

    using ASCAuthResult = GetASCAuthTool::ASCAuthResult;
    // Answers every pending prompt with no (sign-out and shutdown).
    void cancelPendingASCSetups();
    // "<resources>/riviza-zover/bin/asc"; none without a resources folder.
    static std::optional<std::filesystem::path> ascExecutableURL();
    // Whether the tool already holds `keyID` under the profile; any failure counts as no.
    static Task<bool> isASCLoggedIn(std::filesystem::path ascPath, std::string keyID, std::stop_token stop = {});
    // Logs the profile out and in again with the key, handed over in a file only this user can
    // read that exists for this call alone.
    static Task<bool> loginASC(std::filesystem::path ascPath, DevelopmentSigningCredentials::ASCCredentials credentials, std::stop_token stop = {});

    // One answer for one prompt.
    using ASCSetupWaiter = vorlix::ASCSetupWaiter;

    // Client connections, carried by the connections service (Connection/AppServerConnections.*).
    // Each client, in-process or bridged from another machine, gets one connection: its
    // requests are carried out strictly one after another, its events leave through its fair queue.
    using ConnectionState = AppServerConnectionState;
    Task<std::shared_ptr<AppServerConnection>> openConnection(AppServerConnectionSource source, std::stop_token stop = {}) override;
    // The connection's next event; none when it is gone, finished and drained, or the wait stopped.
    Task<std::optional<AppServerEvent>> nextEvent(ConnectionID connectionID, std::stop_token stop = {});
    // Wakes a waiting consumer with nothing; the connection and its queue stay.
    void finishConnectionStream(const ConnectionID& connectionID);
    Task<> closeConnection(ConnectionID connectionID, std::stop_token stop = {});
    // Queues the request behind the connection's earlier ones; none for an unknown connection.
    std::optional<Task<>> receive(AppServerClientMessage message, const ConnectionID& connectionID, std::stop_token stop = {});
    // Carries out one request; only receive() calls it. A request from a connection that is
    // gone is dropped. Nothing is answered: the client learns the outcome from its
    // subscriptions, and a failure ends the request's task with the error (Handler/RequestRouter.h).
    Task<> handle(AppServerClientMessage message, ConnectionID connectionID, std::stop_token stop = {});

    // The requests, each carried out by the part of the server it belongs to; the request
    // router reaches each through a port that tests may replace (Handler/RequestRouter.h). The
    // requests of turns and conversations it hands to the turn runner itself.
    using ClientMessage = AppServerClientMessage;
    Task<> createProject(ClientMessage::CreateProject request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> importGitHubProject(ClientMessage::ImportGitHubProject request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> deleteProject(ClientMessage::DeleteProject request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> updateProject(ClientMessage::UpdateProject request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> refreshGitHubBranchState(ClientMessage::RefreshGitHubBranchState request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> writeFile(ClientMessage::WriteFile request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> addLocalFiles(ClientMessage::AddLocalFiles request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> deleteFiles(ClientMessage::DeleteFiles request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> startRestorePreview(ClientMessage::StartRestorePreview request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> cancelRestorePreview(ClientMessage::CancelRestorePreview request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> applyRestore(ClientMessage::ApplyRestore request, ConnectionID connectionID, std::stop_token stop = {});

    // The one-off requests of the share, remix and GitHub kinds, which sync answers each once,
    // later, without holding up the connection's next message (Sync/SubscriptionRequests.cpp).
    using SubscriptionRequest = std::variant<ShareProjectSubscription, RemixProjectSubscription, GitHubAccountSubscription,
        GitHubConnectedSubscription, GitHubRepositoriesSubscription>;
    // The repair of the registry's records from their folders (older conversation form, the
    // placeholder name, the newest file's date; saved once when anything changed; no record is
    // added or dropped) and the sync with the service's list of agent projects, which a
    // project-list subscription runs before its snapshot (Sync/). The sync fails with the
    // service's error when the list cannot be fetched, and then changes nothing.
    Task<> loadProjectsFromDisk(std::stop_token stop = {});
    // Projects the service no longer lists are unlisted: one in use or with history not on its
    // remote is kept (logged); the others' folders move to "<base>/Orphaned/<date>/".
    Task<> syncAgentProjectsWithServer(std::stop_token stop = {});
    // Queues one message for every subscription of the kind whose parameters match, encoded
    // with each connection's encoder; a subscriber it cannot be written for is skipped.
    // Defined in AppServerFanOut.h, which sees the fan-out.
    template<class Message>
    void publish(std::string_view kind, const Message& message, const std::function<bool(const JSON& parameters)>& matches = {});

    // Simulator sessions (Simulator/): each project session's previews, carried out by the
    // sessions themselves, which clients' requests and closing connections reach directly. What
    // other parts of the server ask of them is forwarded in Server/AppServerSimulator.cpp.
    using SimulatorBuildError = AppServerSimulatorBuildError;
    using SimulatorDeviceInfo = AppServerSimulatorDeviceInfo;
    SimulatorSessions& simulatorSessions() { return *m_simulatorSessions; }
    // The simulator budget, which the server keeps: every project's slots that wait for it try
    // again (through the sessions' port).
    Task<> resumeBudgetLimitedSlots(std::stop_token stop = {}) override;
    // The user's simulator budget changed (the pool has taken it already): every project's
    // previews look at it again, pausing what lost its device and running what may now.
    Task<> simulatorBudgetDidChange(std::stop_token stop = {}) { return resumeBudgetLimitedSlots(std::move(stop)); }
    // The slot's device with its bezel, for the in-process client; never fails.
    Task<std::optional<SimulatorDeviceInfo>> simulatorDeviceInfo(
        AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) override;
    // Whether the project's repository holds a commit, its session opened when it has none.
    Task<bool> hasCommittedHistory(AgentProject::ID projectID, std::stop_token stop = {}) override;
    // Drops the project's session when no connection's subscriptions name the project any more.
    Task<> releaseProjectSessionIfUnused(AgentProject::ID projectID, std::stop_token stop = {}) override;
    // The projects the connection's simulator, file, restore-timeline, project-content and
    // transcript subscriptions name, each once; none for an unknown connection.
    std::vector<AgentProject::ID> fileSubscriptions(const ConnectionID& connectionID) const;

    // Local-network hosting (AppServerHosting): a listener advertised on the
    // local network whose clients are bridged to this server. Its traffic is neither encrypted
    // nor authenticated, so the application never switches it on by itself. Starting makes a
    // listener unless one runs; when none can be made (no avahi daemon, no system bus) hosting
    // stays off without a report. Stopping withdraws it; accepted clients stay connected.
    void startBonjourListener();
    void stopBonjourListener();
    BonjourServerListener* bonjourListener() const;

    const Logger& logger() const { return m_logger; }
    const Environment& environment() const { return m_environment; }
    const ServiceSession& session() const { return m_session; }
    const std::string& anthropicBaseURL() const { return m_anthropicBaseURL; }
    const std::string& openAIBaseURL() const { return m_openAIBaseURL; }
    const std::string& sessionToken() const { return m_sessionToken; }
    const std::string& commitAuthorEmail() const { return m_commitAuthorEmail; }
    GitHubInstallationTokenBroker& gitHubTokenBroker() { return m_gitHubTokenBroker; }
    ManifestWriter& manifestWriter();

    // The services this server is the front for, each the only owner of its state. The
    // server's own files and tests read and change that state through their operations.
    // The project registry: records, "Projects.json" and the sessions of projects in use. Read
    // only: the server's own files change it, others through the operations above.
    const ProjectRegistry& projectRegistry() const { return *m_projectRegistry; }
    // App Store Connect set-up: the pending prompts and their answers.
    AppStoreConnectSetup& ascSetup() { return *m_ascSetup; }
    const AppStoreConnectSetup& ascSetup() const { return *m_ascSetup; }
    // The conversation-metadata coordinators, made on first use.
    MetadataSync& metadataSync() { return *m_metadataSync; }
    const MetadataSync& metadataSync() const { return *m_metadataSync; }
    // Local-network and relay hosting; also where the relay's connection callback is set.
    AppServerHosting& hosting() { return *m_hosting; }

    // Whether the host's GitHub account is connected, once known.
    std::optional<bool> hostGitHubIsConnected() const;
    void setHostGitHubIsConnected(std::optional<bool> connected);
    // Records that the host's GitHub account was linked or unlinked and tells every
    // "githubConnected" subscription of every connection.
    void broadcastGitHubConnected(bool isConnected);

    // A project named in logs by its first eight characters.
    static std::string shortProjectID(std::string_view projectID);

    // Agent sessions, conversation transcripts, sign-out and shutdown
    // (AppServerAgentSession.*, AppServerTranscripts.cpp, AppServerSignOut.cpp).
    using AgentSession = AppServerAgentSession;

    // The project's conversation-metadata coordinator; none for a project without a record.
    std::optional<MetadataSyncCoordinator> metadataCoordinator(const AgentProject::ID& projectID);
    // Records one conversation in the project's metadata repository after a turn; without a
    // record, a project session or a coordinator it does nothing. Reports nothing.
    Task<> syncConversationMetadata(AgentProject::ID projectID, Conversation::ID conversationID, std::optional<TurnResult> turnResult,
        std::stop_token stop = {}) override;
    // A conversation's stored messages read back from its agent's transcript; empty when the
    // file is missing or unreadable, or the identifier cannot be one file name. Never fails.
    Task<StoredConversationLoadResult> loadConversationMessages(
        AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop = {}) override;
    // The last `turnLoadLimit` turns of a conversation's stored messages, as the transcript
    // window cuts them, with the whole conversation's outcome and title. A transcript the agent
    // can read from its end is parsed only as far as those turns go. Empty as
    // loadConversationMessages is.
    Task<StoredConversationTail> loadConversationTail(
        AgentProject::ID projectID, Conversation::ID conversationID, std::int64_t turnLoadLimit, std::stop_token stop = {}) override;
    // The conversations the default agent keeps for the project (conversations found on disk
    // have no model recorded), earliest first, read on a worker; never fails but for a stop. A
    // conversation whose file gives no date is dated now.
    Task<std::vector<Conversation>> discoverStoredConversations(const AgentProject::ID& projectID, std::stop_token stop = {}) const;
    // The identifiers of the conversation files every agent holds where it would look for the
    // project's, read on a worker: a restore leaves these as they are.
    Task<std::set<std::string>> storedConversationIDs(AgentProject::ID projectID, std::stop_token stop = {}) const;

    // Deletes the user's local project data and drops every project's state; open connections
    // stay. Agents are stopped and git work has ended before anything is deleted; a project
    // whose history has not reached its remote is kept, as are the agents' transcripts when
    // they could not all be synced.
    Task<> prepareForSignOut(std::stop_token stop = {});
    // Stops agents, ends every project's git work, closes every connection's events and the
    // registry writer (everything queued before is on disk).
    Task<> shutdown(std::stop_token stop = {});
    // Sends the messages, in order and together, to every project-list subscription.
    void broadcastProjectList(const std::vector<ProjectListSubscription::ServerMessage>& messages) override;
    // Drops the project from the registry and every per-project table (its session torn down,
    // its branch refresh ended), saves and tells every project-list subscription; an unknown
    // project still saves and is still told. The folders are the caller's. A failed save is
    // thrown, with the state already dropped and nothing told.
    void removeProject(const AgentProject::ID& projectID) override;

    // Relay hosting (AppServerHosting): this machine registered at the
    // service's relay under the device name, each relay client bridged to this server over an
    // encrypted transport. One listener serves the whole process: it outlives a sign-out, and
    // a later server finds the one an earlier server started. Starting does nothing while a
    // listener is held, also while its registration is under way; a failed start is logged
    // and lets a later start try again. Main thread only.
    void startRelayHost(std::string deviceName);
    void stopRelayHost();
    // Relay hosting as the start-up switches it on: under this machine's name.
    void startRelayHostUnderHostName();
    static bool isRelayHostActive();

    // The agent turn, carried by the turn runner (Turns/TurnRunner.h): a client's message starts
    // it, the agent's lines are applied to the project's agent session, and it ends completed
    // (commit under a model-written title, push, send state idle) or failed (an agent error in
    // the transcript).
    // One line of the agent's output, read by the session's agent and applied; a line for a
    // project without a session is dropped.
    Task<> handleAgentOutputLine(std::string line, AgentProject::ID projectID, std::stop_token stop = {});

    // Project open and the pull before a turn (Open/). Opening a project's content runs, each
    // awaited: prepareProjectFolder (sync with the service remote, or a clone of it or of the
    // GitHub repository into an empty folder), restoreConversationsIfNeeded,
    // refreshProjectMetadata and sendFirstProjectContentSnapshot. Their git work queues on the
    // project's git chain; none of them reports a failure to the client, each logs it.
    Task<> prepareProjectFolder(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> restoreConversationsIfNeeded(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> refreshProjectMetadata(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> sendFirstProjectContentSnapshot(
        AgentProject::ID projectID, ConnectionID connectionID, AppServerSubscriptionID subscriptionID, std::stop_token stop = {});
    // A freshly cloned remix gets a bundle identifier of its own: "Project.json" is rewritten
    // at once, the commit and push are queued on the project's git chain (Sync/).
    void rewriteRemixBundleIDIfNeeded(const AgentProject::ID& projectID);
    // The root of GitHub's web host, ending in "/" (the environment's, else GitHub's own): clone
    // URLs are it, the slug and ".git", and an installation token's header goes to its origin only.
    QUrl gitHubWebBaseURL() const;
    // "owner/name", each part of letters, digits, "_", "." and "-", neither "." nor "..".
    static bool isValidRepositorySlug(std::string_view slug);
    // Whether an agent turn runs in the project now (its session registered).
    bool hasRunningTurn(const AgentProject::ID& projectID) const;

private:
    // Tests reach the registry itself, for what no operation of the server does: taking its
    // sessions at teardown, waiting on a project's git chain, dropping records mid-operation.
    friend struct AppServerTestAccess;

    // Made in the constructor's body, after what they are made from; declared first so that
    // they go last, after everything that may still reach them while it is destroyed.
    std::unique_ptr<ProjectRegistry> m_projectRegistry;
    std::unique_ptr<AppServerConnections> m_connections;
    std::unique_ptr<TurnRunner> m_turnRunner;
    std::unique_ptr<MetadataSync> m_metadataSync;
    std::unique_ptr<AppStoreConnectSetup> m_ascSetup;
    std::unique_ptr<AppServerHosting> m_hosting;
    std::unique_ptr<ProjectTracking> m_projectTracking;
    std::unique_ptr<ProjectFiles> m_projectFiles;
    std::unique_ptr<ProjectBuildDescriber> m_buildDescriber;
    std::optional<bool> m_hostGitHubIsConnected;
    std::unique_ptr<ProjectSync> m_projectSync;
    std::unique_ptr<FanOut> m_fanOut;
    std::unique_ptr<RequestRouter> m_requestRouter;
    std::unique_ptr<SimulatorSessions> m_simulatorSessions;
    // After the sessions and the set-up its tools use: it goes first.
    std::unique_ptr<AgentToolCatalog> m_toolCatalog;
    std::unique_ptr<IconStreams> m_iconStreams;

    static Task<std::vector<ResolvedUserMCPServer>> fetchMCPServers(ServiceSession session, Logger logger, std::stop_token stop);
    std::optional<MetadataSyncCoordinator> makeMetadataCoordinator(const AgentProject::ID& projectID);

    Logger m_logger { "VorlixAppServer", "AppServer" };
    Environment m_environment;
    ServiceSession m_session;
    std::string m_anthropicBaseURL;
    std::string m_openAIBaseURL;
    std::string m_sessionToken;
    std::string m_commitAuthorEmail;
    GitHubInstallationTokenBroker m_gitHubTokenBroker;
    std::shared_ptr<MCPRunSecrets> m_runSecrets = std::make_shared<MCPRunSecrets>();
    std::unique_ptr<MCPCommandServer> m_mcpCommandServer;
};

} // namespace vorlix
