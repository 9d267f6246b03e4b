#pragma once

#include "ProjectClient/Controller/AgentProjectControllerErrors.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "ProjectClient/Controller/MessageSendState.h"
#include "ProjectClient/Controller/ProjectConversationControl.h"
#include "ProjectClient/Controller/ProjectFileEditing.h"
#include "ProjectClient/Controller/ProjectListSync.h"
#include "ProjectClient/Controller/ProjectSimulatorSignaling.h"
#include "ProjectClient/Controller/ProjectVersionHistory.h"
#include "ProjectClient/Controller/SessionRow.h"
#include "ProjectClient/Controller/ShownTranscriptMessages.h"
#include "ProjectProtocol/Connection/AppClient.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "ProjectProtocol/Records/AgentAppIcon.h"
#include "AI/Agent/ContentPart.h"
#include "AI/Model/AIModel.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Protocol/AppServerUpgradeClassicProjectPayload.h"
#include "ProjectClient/Records/ProjectFileNode.h"
#include "ProjectClient/Subscriptions/FileWriteScheduler.h"
#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"
#include "ProjectProtocol/Subscriptions/ShareAndRemixSubscriptions.h"
#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/UUID.h"
#include "Base/Logging/Logger.h"
#include "Service/Records/AppIcon.h"
#include "Service/Records/GitHubImport.h"
#include "Service/Records/Message.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Records/ServerIdentity.h"
#include "Service/Session/ObservedField.h"
#include "Service/Session/VorlixClient.h"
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

class RemoteSimulatorRenderer;

// The application's client of one project server, in process or on another machine. It
// connects once, when it is made, and never again: a new connection needs a new controller.
// It mirrors the server's project list into one AgentProjectState per project, which the
// windows read, and turns their requests into client messages on its connection. Requests
// never wait for an answer: what the server changes comes back through subscriptions. Main
// thread only.
//
// It keeps the connection, the requests and the windows' observation of projects itself; the
// rest belongs to its owners, one each per controller, each with its own state, which a window
// reaches through the controller: the project list (projectList()), the conversation
// (conversation()), the files and icons (fileEditing()), the version history
// (versionHistory()) and the previews (simulatorSignaling()).
class AgentProjectController : public std::enable_shared_from_this<AgentProjectController> {
    // First: the public fields below are the owners' own.
    ProjectListSync m_projectList;
    ProjectConversationControl m_conversation;
    ProjectFileEditing m_fileEditing;
    ProjectVersionHistory m_versionHistory;
    ProjectSimulatorSignaling m_simulatorSignaling;

    friend class ProjectListSync;
    friend class ProjectConversationControl;
    friend class ProjectFileEditing;
    friend class ProjectVersionHistory;
    friend class ProjectSimulatorSignaling;

public:
    enum class ConnectionState { connecting, connected, disconnected };
    using RequestError = AgentProjectControllerRequestError;
    using SiblingCloneError = AgentProjectControllerSiblingCloneError;
    using StatesByID = ProjectListSync::StatesByID;
    using GitHubImports = ProjectListSync::GitHubImports;
    template<class T>
    using Binding = ProjectFileEditing::Binding<T>;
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

    // The project list's.
    ObservedField<StatesByID, FieldWrites::notifyAlways>& statesByID;
    ObservedField<GitHubImports>& githubImports;
    ObservedField<bool>& hasCompletedInitialLoad;
    // The file editing's.
    ObservedField<std::unordered_map<AgentProject::ID, std::shared_ptr<TaskHandle>>>& openFileTasks;
    FileWriteScheduler& writeScheduler;
    // The previews': makes the renderer of each new stream.
    std::function<std::shared_ptr<RemoteSimulatorRenderer>()>& makeRemoteRenderer;

    // Set once connecting succeeded; kept (ended) when the connection ends.
    ObservedField<std::shared_ptr<AppServerConnection>, FieldWrites::notifyAlways> connection;
    ObservedField<std::unordered_map<AgentProject::ID, TeardownTask>, FieldWrites::notifyAlways> teardownTasks;
    ObservedField<ConnectionState> connectionState { ConnectionState::connecting };

    AppClient& client() const { return *m_client; }
    const std::optional<ServerIdentity>& serverIdentity() const { return m_serverIdentity; }
    std::shared_ptr<VorlixClient::Session> session() const { return m_session.lock(); }

    // MARK: Owners

    ProjectListSync& projectList() { return m_projectList; }
    const ProjectListSync& projectList() const { return m_projectList; }
    ProjectConversationControl& conversation() { return m_conversation; }
    const ProjectConversationControl& conversation() const { return m_conversation; }
    ProjectFileEditing& fileEditing() { return m_fileEditing; }
    const ProjectFileEditing& fileEditing() const { return m_fileEditing; }
    ProjectVersionHistory& versionHistory() { return m_versionHistory; }
    const ProjectVersionHistory& versionHistory() const { return m_versionHistory; }
    ProjectSimulatorSignaling& simulatorSignaling() { return m_simulatorSignaling; }
    const ProjectSimulatorSignaling& simulatorSignaling() const { return m_simulatorSignaling; }

    // MARK: Requests

    // Makes the content, transcript and simulator subscriptions anew for every project a
    // window observes, saving the replaced ones' states to be shown until the new snapshots.
    Task<> resubscribeObservedProjects(std::stop_token stop = {});
    // A reported or fire-and-forget request goes out from a task of its own on the connection
    // of the moment it was asked for, even when that connection has since been replaced;
    // without one it is dropped, not queued. Its send failure is dropped.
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
    // A send failure is thrown before anything changes; offline only the placeholder is made.
    Task<AgentProject::ID> createProject(std::optional<AgentProject::ID> id, std::string name, SupportedPlatforms platforms,
        SystemAdditions systemAdditions, std::stop_token stop = {});
    Task<AgentProject::ID> upgradeClassicProject(AppServerUpgradeClassicProjectPayload payload, std::stop_token stop = {});
    void deleteProject(const AgentProject::ID& projectID);
    bool hasReceivedProjectContent(const AgentProject::ID& projectID) const;
    ProjectReference projectReference(const AgentProject::ID& projectID) const;

    // MARK: Observation by windows

    // Subscribes the project's content and transcript for its first observer, after any
    // teardown still running for it.
    Task<> beginEditorObservation(AgentProject::ID projectID, std::stop_token stop = {});
    void endEditorObservation(const AgentProject::ID& projectID);
    // Returns once the teardown it started, if any, has finished.
    Task<> releaseEditorObservation(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> tearDownProjectObservation(AgentProject::ID projectID, std::shared_ptr<AgentProjectState> state, std::stop_token stop = {});
    // Called after every completed turn; the default asks the session.
    std::function<Task<>()> refreshMessageUsage;

    // MARK: Questions the server answers (GitHub, sharing, remixing)

    // A stopped caller gets CancelledError; every subscription made is ended on every way out.
    Task<std::optional<GitHubAccount>> fetchGitHubAccount(std::stop_token stop = {});
    Task<std::vector<GitHubRepository>> fetchGitHubRepositories(std::int64_t installationID, std::stop_token stop = {});
    // Whether the server has a linked GitHub account, from its first answer on; finishes when
    // the consumer stops or the server's answers end, and never fails.
    AsyncStream<bool> gitHubConnectionUpdates();
    Task<QUrl> shareProject(AgentProject::ID projectID, std::stop_token stop = {});
    // The new project appears in the states only once the project list lists it.
    Task<AgentProject::ID> remixProject(std::string shareID, bool forceCopy, std::stop_token stop = {});

    // MARK: Controllers of other servers

    // A remote reference's registered controller, else the default one.
    static std::shared_ptr<AgentProjectController> resolve(
        const ProjectReference& reference, std::shared_ptr<AgentProjectController> defaultController);
    static std::shared_ptr<AgentProjectController> controller(const ServerIdentity& identity);
    static void registerController(std::shared_ptr<AgentProjectController> controller, const ServerIdentity& identity);

private:
    AgentProjectController(std::shared_ptr<AppClient> client, std::optional<ServerIdentity> serverIdentity,
        std::weak_ptr<VorlixClient::Session> session, Clock& clock, std::string gitHubWebHost);

    static Task<> connectAndListen(std::shared_ptr<AgentProjectController> self);
    static Task<bool> sendReported(std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message);
    static Task<> sendDroppingFailure(
        std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message, std::stop_token stop = {});
    // The subscription, or none when it cannot be made.
    template<class R>
    static Task<std::shared_ptr<Subscription<R>>> subscribeOrNone(
        std::shared_ptr<AppServerConnection> connection, R resource, SubscriptionEventHandler<R> onEvent = {}, std::stop_token stop = {})
    {
        auto subscription = co_await ignoringFailure(connection->subscribe(std::move(resource), std::move(onEvent), stop));
        co_return std::move(subscription).value_or(nullptr);
    }
    static Task<> followGitHubConnection(
        std::weak_ptr<AgentProjectController> controller, AsyncStream<bool>::Continuation continuation, std::stop_token stop);

    std::shared_ptr<AppClient> m_client;
    Clock* m_clock;
    std::optional<ServerIdentity> m_serverIdentity;
    std::weak_ptr<VorlixClient::Session> m_session;
    std::string m_gitHubWebHost;
};

} // namespace vorlix
