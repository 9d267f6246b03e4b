#pragma once

#include "AppServer/Client/AgentProjectControllerErrors.h"
#include "AppServer/Client/AgentProjectState.h"
#include "AppServer/Client/FilePreviewFolder.h"
#include "AppServer/Client/MessageSendState.h"
#include "AppServer/Client/SessionRow.h"
#include "AppServer/Metadata/AgentAppIcon.h"
#include "AppServer/Client/ShownTranscriptMessages.h"
#include "AppServer/Connection/AppClient.h"
#include "AppServer/Connection/AppServerConnection.h"
#include "AI/Agent/ContentPart.h"
#include "AI/Model/AIModel.h"
#include "AppServer/Protocol/AppServerClientMessage.h"
#include "AppServer/Protocol/AppServerUpgradeClassicProjectPayload.h"
#include "AppServer/Repository/ProjectFileNode.h"
#include "AppServer/Subscriptions/FileWriteScheduler.h"
#include "AppServer/Subscriptions/GitHubSubscriptions.h"
#include "AppServer/Subscriptions/ShareAndRemixSubscriptions.h"
#include "AppServer/Subscriptions/ProjectListSubscription.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Resumption.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/UUID.h"
#include "Base/Logging/Logger.h"
#include "Client/Records/AppIcon.h"
#include "Client/Records/GitHubImport.h"
#include "Client/Records/Message.h"
#include "Client/Records/ProjectReference.h"
#include "Client/Records/ServerIdentity.h"
#include "Client/Session/ObservedField.h"
#include "Client/Session/VorlixClient.h"
#include "Foundation/Platforms/SystemAdditions.h"

#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vorlix {

struct ClientSignalingOutput;
class RemoteSimulatorRenderer;

// The application's client of one project server, in process or on another machine. It
// connects once, when it is made, and never again: a new connection needs a new controller.
// It mirrors the server's project list into one AgentProjectState per project, which the
// windows read, and turns their requests into client messages on its connection. Requests
// never wait for an answer: what the server changes comes back through subscriptions. Main
// thread only.
class AgentProjectController : public std::enable_shared_from_this<AgentProjectController> {
public:
    enum class ConnectionState { connecting, connected, disconnected };
    using RequestError = AgentProjectControllerRequestError;
    using SiblingCloneError = AgentProjectControllerSiblingCloneError;
    using StatesByID = std::unordered_map<AgentProject::ID, std::shared_ptr<AgentProjectState>>;
    using GitHubImports = std::unordered_map<GitHubImport::ID, GitHubImport>;
    struct TeardownTask {
        UUID id;
        std::shared_ptr<TaskHandle> task;
    };

    // Starts connecting from the event loop once it returns; the connection holds the controller until
    // it ends. `gitHubWebHost` is the HTTPS host that serves GitHub repositories.
    static std::shared_ptr<AgentProjectController> make(std::shared_ptr<AppClient> client, std::optional<ServerIdentity> serverIdentity,
        std::weak_ptr<VorlixClient::Session> session = {}, Clock& clock = Clock::current(), std::string gitHubWebHost = "github.com");

    // Shared by every controller.
    static const Logger& logger();

    AgentProjectController(const AgentProjectController&) = delete;
    AgentProjectController& operator=(const AgentProjectController&) = delete;

    // Every write tells the readers, also of an equal map.
    ObservedField<StatesByID, FieldWrites::notifyAlways> statesByID;
    ObservedField<GitHubImports> githubImports;
    // Set once connecting succeeded; kept (ended) when the connection ends.
    ObservedField<std::shared_ptr<AppServerConnection>, FieldWrites::notifyAlways> connection;
    ObservedField<std::unordered_map<AgentProject::ID, std::shared_ptr<TaskHandle>>> openFileTasks;
    ObservedField<std::unordered_map<AgentProject::ID, TeardownTask>, FieldWrites::notifyAlways> teardownTasks;
    FileWriteScheduler writeScheduler;
    // True once the first project list was applied, or connecting ended without one.
    ObservedField<bool> hasCompletedInitialLoad { false };
    ObservedField<ConnectionState> connectionState { ConnectionState::connecting };

    AppClient& client() const { return *m_client; }
    const std::optional<ServerIdentity>& serverIdentity() const { return m_serverIdentity; }
    std::shared_ptr<VorlixClient::Session> session() const { return m_session.lock(); }

    // The project's state, or none.
    std::shared_ptr<AgentProjectState> state(const AgentProject::ID& projectID) const;

    // Returns once the initial load has completed. Callers waiting at the same time are kept
    // together and all resumed once, when it completes; a stopped caller leaves at once with
    // CancelledError.
    Task<> waitForInitialLoad(std::stop_token stop = {});
    // The callers waiting in waitForInitialLoad().
    std::size_t initialSnapshotContinuationCount() const { return m_initialSnapshotContinuations.size(); }

    // Reconciles the project states with one confirmed state of the project list.
    void syncProjectList(const ProjectListSubscription::State& list);
    // Makes the content, transcript and simulator subscriptions anew for every project a
    // window observes, saving the replaced ones' states to be shown until the new snapshots.
    Task<> resubscribeObservedProjects(std::stop_token stop = {});

    // The requests. A reported or fire-and-forget request goes out from a task of its own on
    // the connection of the moment it was asked for, even when that connection has since been
    // replaced; without one it is dropped, not queued. Its send failure is dropped.
    void startReportedRequest(AppServerClientMessage message);
    void startFireAndForgetRequest(AppServerClientMessage message);
    // Asks the server to reread its projects; a send failure is dropped.
    Task<> refreshProjects(std::stop_token stop = {});
    void refreshGitHubBranchState(const AgentProject::ID& projectID);
    // Sends the import when connected (a send failure is thrown before anything changes), then
    // stores a placeholder state for the project that waits for its record.
    Task<> importGitHubProject(AgentProject::ID id, std::string name, QUrl cloneURL, std::string sourceRepository,
        std::int64_t installationID, std::stop_token stop = {});
    // Clones an imported project's repository as a new project; returns its identifier.
    Task<AgentProject::ID> cloneSibling(AgentProject::ID projectID, std::stop_token stop = {});

    // Clears a file's local edit once the server's text has caught up with it; ends at the
    // first change after the project's open file is another one, or the controller is gone.
    void startLocalEditRetirement(std::shared_ptr<Subscription<FileTextSubscription>> subscription, AgentProject::ID projectID,
        std::shared_ptr<FileContent> fileContent);

    // The paths that name no folder of the tree (absent ones stay).
    static std::set<ProjectFilePath> filesOnly(const std::set<ProjectFilePath>& paths, const std::vector<ProjectFileNode>& tree);
    // The paths that name any entry of the tree.
    static std::set<ProjectFilePath> stillPresent(const std::set<ProjectFilePath>& paths, const std::vector<ProjectFileNode>& tree);
    // Newest first by the states' update dates, undated ones last; a stable sort, so ties
    // keep the given order. An identifier without a state counts as undated.
    std::vector<AgentProject::ID> orderedByUpdate(std::vector<AgentProject::ID> projectIDs) const;
    // By the identifiers' texts in canonical composition, code point by code point.
    static std::vector<PreviewSlotID> orderedSlotIDs(std::vector<PreviewSlotID> slotIDs);

    // MARK: Lookups (answer from the states alone; every read is observed)

    std::unordered_set<AgentProject::ID> projectIDs() const;
    // "Project" when unknown or unnamed.
    std::string projectName(const AgentProject::ID& projectID) const;
    std::optional<Date> projectUpdatedAt(const AgentProject::ID& projectID) const;
    // The content's platforms, else the listed ones; none when unknown.
    std::optional<SupportedPlatforms> supportedPlatforms(const AgentProject::ID& projectID) const;
    std::optional<GitHubImport::ID> githubImportID(const AgentProject::ID& projectID) const;
    std::optional<GitHubImport> githubImport(const AgentProject::ID& projectID) const;
    // A project imported, or being imported, from the repository through the installation.
    std::optional<AgentProject::ID> projectID(const std::string& repoSlug, std::int64_t installationID) const;
    // Newest first, undated last.
    std::vector<AgentProject::ID> projectIDs(const GitHubImport::ID& importID) const;
    std::unordered_map<GitHubImport::ID, std::vector<AgentProject::ID>> projectIDsByGitHubImport() const;
    // The newest project of the import that has not been talked to yet.
    std::optional<AgentProject::ID> freshSiblingProjectID(const GitHubImport::ID& importID) const;
    std::vector<Conversation> conversations(const AgentProject::ID& projectID) const;
    // Sonnet when the conversation or its model is unknown.
    AIModel::Family modelFamily(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const;
    // A pending choice of this client wins over the server's.
    std::optional<Conversation::ID> currentConversationID(const AgentProject::ID& projectID) const;
    // Sending and stopping both count.
    bool isAgentBusy(const AgentProject::ID& projectID) const;
    // How much of the context window the last turn of the active conversation used, 0 to 1.
    std::optional<double> contextUsageFraction(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const;

    // MARK: Session picker (answer from the states alone; every read is observed)

    // One row per project of the import, newest first, named by its first conversation ("New
    // Session" without one); the row of `activeProjectID` is the active one.
    std::vector<SessionRow> siblingSessionRows(const GitHubImport::ID& importID, const AgentProject::ID& activeProjectID) const;
    // One row per conversation of the project ("New Conversation" for an unnamed one); the row
    // of the current conversation is the active one.
    std::vector<SessionRow> conversationSessionRows(const AgentProject::ID& projectID) const;
    // Whether the project's checked-out branch is known and is not a default branch.
    bool isOnFeatureBranch(const AgentProject::ID& projectID) const;

    // MARK: Conversations

    Task<> startNewConversation(AgentProject::ID projectID, std::stop_token stop = {});
    void switchConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID);
    Task<> setConversationModel(AIModel::Family family, AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop = {});
    // True when the choice started a new conversation (it changes the provider).
    Task<bool> selectModel(AIModel::Family family, AgentProject::ID projectID, std::stop_token stop = {});

    // MARK: Project creation and removal

    // A send failure is thrown before anything changes; offline only the placeholder is made.
    Task<AgentProject::ID> createProject(std::optional<AgentProject::ID> id, std::string name, SupportedPlatforms platforms,
        SystemAdditions systemAdditions, std::stop_token stop = {});
    Task<AgentProject::ID> upgradeClassicProject(AppServerUpgradeClassicProjectPayload payload, std::stop_token stop = {});
    void deleteProject(const AgentProject::ID& projectID);
    void deleteFiles(const AgentProject::ID& projectID, std::set<ProjectFilePath> paths);

    // MARK: Observation by windows

    // Subscribes the project's content and transcript for its first observer, after any
    // teardown still running for it.
    Task<> beginEditorObservation(AgentProject::ID projectID, std::stop_token stop = {});
    void endEditorObservation(const AgentProject::ID& projectID);
    // Returns once the teardown it started, if any, has finished.
    Task<> releaseEditorObservation(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> tearDownProjectObservation(AgentProject::ID projectID, std::shared_ptr<AgentProjectState> state, std::stop_token stop = {});
    void handleTranscriptEvent(TranscriptSubscription::Event event, const AgentProject::ID& projectID);
    // Called after every completed turn; the default asks the session.
    std::function<Task<>()> refreshMessageUsage;

    // MARK: Sending, stopping, answering

    // Shows the text at once as a pending message; a failure becomes the project's error text.
    Task<> sendMessage(AgentProject::ID projectID, std::vector<ContentPart> parts, std::optional<std::string> customInstructions = std::nullopt,
        std::optional<AIModel::Family> model = std::nullopt, std::stop_token stop = {});
    void stopAgent(const AgentProject::ID& projectID);
    // An answer that cannot be delivered puts its request back and shows why.
    void resolveASCSetup(const AgentProject::ID& projectID, std::string requestID, bool approved);
    void respondToQuestion(const AgentProject::ID& projectID, std::string requestId, std::map<std::string, std::string> answers);
    // The transcript with the pending message last; none when unknown. Valid until the next call.
    const ShownTranscriptMessages::Messages* transcriptMessages(const AgentProject::ID& projectID) const;
    MessageSendState messageSendState(const AgentProject::ID& projectID) const;
    std::optional<std::string> errorText(const AgentProject::ID& projectID) const;
    void clearError(const AgentProject::ID& projectID);
    bool hasReceivedProjectContent(const AgentProject::ID& projectID) const;
    ProjectReference projectReference(const AgentProject::ID& projectID) const;

    // MARK: App icons

    // The icon in the project's folder on this machine wins; otherwise the one the icon
    // subscription has received. Observed reads.
    std::optional<AgentAppIcon> appIcon(const AgentProject::ID& projectID) const;
    // Never subscribes.
    std::shared_ptr<Subscription<ProjectIconSubscription>> iconSubscription(const AgentProject::ID& projectID) const;
    // Subscribes for the first caller; none when the project is unknown, the controller is not
    // connected or the subscription fails.
    Task<std::shared_ptr<Subscription<ProjectIconSubscription>>> ensureIconSubscription(AgentProject::ID projectID, std::stop_token stop = {});
    // Throws StandardFileError for an unknown project or an icon that is not Base64, before
    // anything is sent; the update itself goes out on its own, and a send failure is dropped.
    void setProjectIcon(const AppIcon& icon, const AgentProject::ID& projectID);

    // MARK: Version history

    // The live timeline subscription's timeline; none before the server sent it. Observed reads.
    std::optional<AppServerRestoreTimelineContent> restoreTimeline(const AgentProject::ID& projectID) const;
    // The user's pick, else the previewed commit, else the timeline's current entry, its head or
    // its first entry.
    std::optional<GitCommit::ID> selectedVersionCommitID(const AgentProject::ID& projectID) const;
    // Idle without a content state.
    AppServerRestoreState restoreState(const AgentProject::ID& projectID) const;
    std::optional<std::string> currentBranchName(const AgentProject::ID& projectID) const;
    std::optional<QUrl> currentBranchPullRequestURL(const AgentProject::ID& projectID) const;
    std::optional<DefaultBranchUpdateStatus> defaultBranchUpdateStatus(const AgentProject::ID& projectID) const;
    // Records the pick, then previews it on the server, or ends the preview when it is the
    // current version; neither while the agent works or when it is already the previewed one.
    void selectVersion(const AgentProject::ID& projectID, const GitCommit::ID& commitID);
    // Replaces the project's timeline subscription, the old one ended on the server first. A
    // state is made for a project not listed yet.
    Task<> refreshRestoreTimeline(AgentProject::ID projectID, std::stop_token stop = {});
    // True when the apply of the running preview was handed to the connection.
    Task<bool> applyRestore(AgentProject::ID projectID, std::stop_token stop = {});
    // Drops the timeline and the pick at once; the preview's cancel and then the unsubscribe go
    // out from a task of their own.
    void endVersionHistory(const AgentProject::ID& projectID);
    static Task<> cancelPreviewTask(std::shared_ptr<AppServerConnection> connection, AgentProject::ID projectID, std::stop_token stop = {});
    static Task<> endVersionHistoryTask(bool wasPreviewing, std::shared_ptr<AppServerConnection> connection, AgentProject::ID projectID,
        std::shared_ptr<Subscription<RestoreTimelineSubscription>> subscription, std::stop_token stop = {});

    // MARK: Transcript history and controllers of other servers

    // Asks for older turns only while more exist and none are on their way.
    void loadTranscriptHistory(const AgentProject::ID& projectID, std::int64_t turnLoadLimit);
    bool isTranscriptLoading(const AgentProject::ID& projectID) const;
    // A remote reference's registered controller, else the default one.
    static std::shared_ptr<AgentProjectController> resolve(const ProjectReference& reference, std::shared_ptr<AgentProjectController> defaultController);
    static std::shared_ptr<AgentProjectController> controller(const ServerIdentity& identity);
    static void registerController(std::shared_ptr<AgentProjectController> controller, const ServerIdentity& identity);

    // MARK: Project files

    // What a view holds to read and write one value of a project's state.
    template<class T>
    struct Binding {
        std::function<T()> get;
        std::function<void(T)> set;
    };
    // A project of a server in this process only.
    std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID& projectID) const;
    // Empty without a state or a file list.
    std::vector<ProjectFileNode> fileTree(const AgentProject::ID& projectID) const;
    // Both hold the controller weakly, so a view never keeps it alive.
    Binding<std::set<ProjectFilePath>> selectedPathsBinding(const AgentProject::ID& projectID);
    Binding<std::set<ProjectFilePath>> expandedPathsBinding(const AgentProject::ID& projectID);
    // Opens the selected file when exactly one file (folders aside) is selected.
    void setSelectedPaths(std::set<ProjectFilePath> paths, const AgentProject::ID& projectID);
    void openSelectedFile(const AgentProject::ID& projectID);
    std::optional<ProjectFilePath> openFilePath(const AgentProject::ID& projectID) const;
    // Typing keeps the text as the open file's local edit and schedules its write.
    Binding<std::string> fileTextBinding(const AgentProject::ID& projectID);
    void setFileText(std::string text, const AgentProject::ID& projectID);
    void scheduleFileWrite(const AgentProject::ID& projectID);
    // Writes the open file's local edit at once when a write of it is pending.
    void flushPendingWrite(const AgentProject::ID& projectID);
    // Only a folder of the tree is no file: a path not in it counts as one.
    static bool isFilePath(const ProjectFilePath& path, const std::vector<ProjectFileNode>& tree);
    static bool fileTreeContainsPath(const ProjectFilePath& path, const std::vector<ProjectFileNode>& tree);
    // Makes `path` the project's open file and subscribes its text; a newer open wins over an
    // older one still under way, which gives its late subscription back. Never fails.
    Task<> openFile(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop = {});
    // Keeps selection, expansion and the open file consistent with a changed file list.
    void reconcileFileSelection(const AgentProject::ID& projectID);
    // Holds the controller weakly; reconciles on every change of the file list.
    SubscriptionEventHandler<ProjectContentSubscription> projectContentEventHandler(AgentProject::ID projectID);

    // MARK: Questions the server answers (GitHub, sharing, remixing, file bytes)

    // A stopped caller gets CancelledError; every subscription made is ended on every way out.
    Task<std::optional<GitHubAccount>> fetchGitHubAccount(std::stop_token stop = {});
    Task<std::vector<GitHubRepository>> fetchGitHubRepositories(std::int64_t installationID, std::stop_token stop = {});
    // Whether the server has a linked GitHub account, from its first answer on; finishes when
    // the consumer stops or the server's answers end, and never fails.
    AsyncStream<bool> gitHubConnectionUpdates();
    Task<QUrl> shareProject(AgentProject::ID projectID, std::stop_token stop = {});
    // The new project appears in the states only once the project list lists it.
    Task<AgentProject::ID> remixProject(std::string shareID, bool forceCopy, std::stop_token stop = {});
    // None offline, on a refused subscription or when the connection ends first.
    Task<std::optional<Data>> fetchFileData(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop = {});
    // A file the system's preview can show: the project's own file when its server runs here,
    // else a private copy of its bytes; none for an empty or unavailable file.
    Task<std::optional<std::filesystem::path>> previewFilePath(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop = {});

    // MARK: Simulator slots and streams

    // Subscribes the project's simulator resource when the project has a state and the
    // controller a connection; a refused subscription leaves it absent.
    Task<> subscribeSimulator(AgentProject::ID projectID, std::stop_token stop = {});
    // Holds the controller weakly; every event goes to handleSimulatorEvent.
    SubscriptionEventHandler<SimulatorSubscription> simulatorEventHandler(AgentProject::ID projectID);
    // Keeps the slots' device information and streams in step with the simulator
    // subscription's snapshots, events and stream signalling. Events of an unknown project
    // are dropped.
    void handleSimulatorEvent(SubscriptionTraits<SimulatorSubscription>::Event event, const AgentProject::ID& projectID);
    // Every operation below does nothing for an unknown project and never fails.
    // Forgets everything the client keeps of a slot and cancels its tasks.
    void resetSlot(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void clearAllSlotStates(const AgentProject::ID& projectID);
    // The body of a slot's device-information task: a slot with information is shown
    // directly; one without is streamed.
    static Task<> fetchDeviceInfo(
        std::shared_ptr<AgentProjectController> self, AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {});
    // Ends this client's side of a slot's stream. `markDisconnected` when the server reported
    // the end: a stream that had connected is then remembered as lost.
    void stopRemoteStream(const AgentProject::ID& projectID, const PreviewSlotID& slotID, bool markDisconnected);
    // Asks the server to stop the slot's stream, then ends this client's side of it whether or
    // not the request went out; a failed request is logged.
    Task<> stopRemoteStream(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {});
    // Requests a stream for a slot that is ready, not held back by the preview limit, and has
    // neither device information (known or on its way) nor a stream.
    void startRemoteStreamIfNeeded(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    // At most one request is outstanding per slot; without a connection the slot stays
    // pending and nothing is sent.
    void requestRemoteStream(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void handlePreviewGroupEvent(const PreviewGroupEvent& event, const AgentProject::ID& projectID);
    // Answers the server's offer for a slot whose request was pending, with a new renderer.
    void handleStreamOffer(std::string sdp, const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    // The window has the slot's first frame on screen.
    void noteFirstFrameRendered(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    // Makes the renderer of each new stream; tests give one that stays on the loopback address.
    std::function<std::shared_ptr<RemoteSimulatorRenderer>()> makeRemoteRenderer;

    // Slot commands: each goes out on the connection of the moment, none without one; a send
    // failure is dropped.
    void simulatorRun(const AgentProject::ID& projectID);
    void simulatorToggleAppearance(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorSetAppearance(const AgentProject::ID& projectID, const PreviewSlotID& slotID, Appearance appearance);
    void simulatorSetOrientation(const AgentProject::ID& projectID, const PreviewSlotID& slotID, DeviceOrientation orientation);
    void simulatorRotate(const AgentProject::ID& projectID, const PreviewSlotID& slotID, RotationDirection direction);
    void simulatorToggleKeyboard(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorSetContentSizeCategory(const AgentProject::ID& projectID, const PreviewSlotID& slotID, ContentSizeCategory category);
    void simulatorToggleIncreaseContrast(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorGoHome(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorLock(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorActivateSiri(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorPressSideButton(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorPressActionButton(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorOpenAppSwitcher(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorActivateSlot(const AgentProject::ID& projectID, const PreviewSlotID& slotID);

private:
    AgentProjectController(std::shared_ptr<AppClient> client, std::optional<ServerIdentity> serverIdentity,
        std::weak_ptr<VorlixClient::Session> session, Clock& clock, std::string gitHubWebHost);

    static Task<> connectAndListen(std::shared_ptr<AgentProjectController> self);
    static Task<> observeProjectList(std::shared_ptr<Subscription<ProjectListSubscription>> subscription,
        std::weak_ptr<AgentProjectController> controller, std::stop_token stop);
    static Task<> retireLocalEdit(std::shared_ptr<Subscription<FileTextSubscription>> subscription,
        std::weak_ptr<AgentProjectController> controller, AgentProject::ID projectID, std::shared_ptr<FileContent> fileContent);
    static Task<bool> sendReported(std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message);
    static Task<> sendDroppingFailure(std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message, std::stop_token stop = {});
    // The client side of the shown transcript's current conversation, without copying it.
    static std::optional<Conversation::ID> shownConversationID(const AgentProjectState& state);
    // Where a failure of this client's own request shows: the transcript while there is one.
    static void showRequestFailure(AgentProjectState& state, std::string text);
    // The subscription, or none when it cannot be made.
    template<class R>
    static Task<std::shared_ptr<Subscription<R>>> subscribeOrNone(
        std::shared_ptr<AppServerConnection> connection, R resource, SubscriptionEventHandler<R> onEvent = {}, std::stop_token stop = {})
    {
        auto subscription = co_await ignoringFailure(connection->subscribe(std::move(resource), std::move(onEvent), stop));
        co_return std::move(subscription).value_or(nullptr);
    }
    // Holds the controller weakly.
    SubscriptionEventHandler<TranscriptSubscription> transcriptEventHandler(AgentProject::ID projectID);
    static Task<> sendAnswer(std::weak_ptr<AgentProjectController> controller, std::shared_ptr<AppServerConnection> connection,
        AppServerClientMessage message, AgentProject::ID projectID, std::function<void(AgentProjectState&)> putBack);
    void startAnswer(AppServerClientMessage message, const AgentProject::ID& projectID, std::function<void(AgentProjectState&)> putBack);
    Binding<std::set<ProjectFilePath>> pathSetBinding(const AgentProject::ID& projectID, std::function<std::set<ProjectFilePath>(AgentProjectState&)> get,
        std::function<void(AgentProjectController&, std::set<ProjectFilePath>)> set);
    static Task<> followGitHubConnection(std::weak_ptr<AgentProjectController> controller, AsyncStream<bool>::Continuation continuation, std::stop_token stop);
    void installWriteSend();
    // Whether the slot is in the ready preview group and has a device there.
    static bool isSlotReady(const AgentProjectState& state, const PreviewSlotID& slotID);
    void startDeviceInfoTask(AgentProjectState& state, const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void scheduleStreamReconnect(AgentProjectState& state, const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    static Task<> sendStreamRequest(std::weak_ptr<AgentProjectController> controller, std::shared_ptr<AppServerConnection> connection,
        AgentProject::ID projectID, PreviewSlotID slotID);
    static Task<> forwardSignaling(std::shared_ptr<AsyncStream<ClientSignalingOutput>> events,
        std::shared_ptr<AppServerConnection> connection, AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {});
    static Task<> reconnectStream(std::weak_ptr<AgentProjectController> controller, Clock* clock, AgentProject::ID projectID,
        PreviewSlotID slotID, std::stop_token stop);
    void completeInitialLoad();
    void applyRecord(AgentProjectState& state, const AppServerProjectRecord& record, bool isExisting);

    std::shared_ptr<AppClient> m_client;
    Clock* m_clock;
    std::optional<ServerIdentity> m_serverIdentity;
    std::weak_ptr<VorlixClient::Session> m_session;
    std::string m_gitHubWebHost;
    mutable ShownTranscriptMessages m_shownMessages;
    std::map<std::uint64_t, Resumption> m_initialSnapshotContinuations;
    std::uint64_t m_nextContinuationID = 1;
    FilePreviewFolder m_previewFolder;
};

} // namespace vorlix
