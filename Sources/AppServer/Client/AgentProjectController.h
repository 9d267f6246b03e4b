#pragma once

#include "AppServer/Client/AgentProjectControllerErrors.h"
#include "AppServer/Client/AgentProjectState.h"
#include "AppServer/Connection/AppClient.h"
#include "AppServer/Connection/AppServerConnection.h"
#include "AppServer/Protocol/AppServerClientMessage.h"
#include "AppServer/Repository/ProjectFileNode.h"
#include "AppServer/Subscriptions/FileWriteScheduler.h"
#include "AppServer/Subscriptions/ProjectListSubscription.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Resumption.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/UUID.h"
#include "Base/Logging/Logger.h"
#include "Client/Records/GitHubImport.h"
#include "Client/Records/ServerIdentity.h"
#include "Client/Session/ObservedField.h"
#include "Client/Session/VorlixClient.h"

#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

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
    ObservedField<std::map<AgentProject::ID, std::shared_ptr<TaskHandle>>> openFileTasks;
    ObservedField<std::map<AgentProject::ID, TeardownTask>, FieldWrites::notifyAlways> teardownTasks;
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
    Task<> resubscribeObservedProjects();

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

private:
    AgentProjectController(std::shared_ptr<AppClient> client, std::optional<ServerIdentity> serverIdentity,
        std::weak_ptr<VorlixClient::Session> session, Clock& clock, std::string gitHubWebHost);

    static Task<> connectAndListen(std::shared_ptr<AgentProjectController> self);
    static Task<> observeProjectList(std::shared_ptr<Subscription<ProjectListSubscription>> subscription,
        std::weak_ptr<AgentProjectController> controller, std::stop_token stop);
    static Task<> retireLocalEdit(std::shared_ptr<Subscription<FileTextSubscription>> subscription,
        std::weak_ptr<AgentProjectController> controller, AgentProject::ID projectID, std::shared_ptr<FileContent> fileContent);
    static Task<bool> sendReported(std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message);
    static Task<> sendDroppingFailure(std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message);
    void installWriteSend();
    void completeInitialLoad();
    void applyRecord(AgentProjectState& state, const AppServerProjectRecord& record, bool isExisting);

    std::shared_ptr<AppClient> m_client;
    std::optional<ServerIdentity> m_serverIdentity;
    std::weak_ptr<VorlixClient::Session> m_session;
    std::string m_gitHubWebHost;
    std::map<std::uint64_t, Resumption> m_initialSnapshotContinuations;
    std::uint64_t m_nextContinuationID = 1;
};

} // namespace vorlix
