#pragma once

#include "AppServer/Ports/ProjectHistoryPushes.h"
#include "AppServer/Records/AppServerConnectionID.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"
#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"
#include "ProjectProtocol/Subscriptions/ShareAndRemixSubscriptions.h"
#include "Service/Records/AgentProject.h"

#include <QObject>

#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

namespace vorlix {

struct AppServerEnvironment;
class AppServerConnections;
class ConversationDiscovery;
class GitRemoteAccess;
class IconStreams;
class NewProjects;
class ProjectFiles;
class ProjectFolders;
class ProjectHistoryUpdates;
class ProjectListPublisher;
class ProjectRegistry;
class ProjectRemoval;
class ProjectSessions;
class ProjectTracking;
class RunningTurns;
class SessionAgentProjects;
struct ServiceSession;

// The registry as the service lists the user's projects: its records repaired from their
// folders, synced with the service's list of agent projects and sent to every project-list
// subscription, a classic project upgraded into one the service registers, and the one-off
// share, remix and GitHub requests with the host's GitHub link.
//
// Owned by the server and gone with it; main thread only. Work that awaits holds the list
// through a QPointer and ends as CancelledError once it is gone.
class ServiceProjectList : public QObject, public ProjectHistoryPushes {
public:
    using ConnectionID = AppServerConnectionID;
    // The one-off requests of the share, remix and GitHub kinds, each answered once, later,
    // without holding up the connection's next message (Sync/SubscriptionRequests.cpp).
    using SubscriptionRequest = std::variant<ShareProjectSubscription, RemixProjectSubscription, GitHubAccountSubscription,
        GitHubConnectedSubscription, GitHubRepositoriesSubscription>;

    // What the list uses, each the server's and outliving it.
    struct Services {
        ProjectRegistry& registry;
        // The service's list of agent projects, what an upgrade registers, and the share links
        // and remixes the one-off requests ask for; the session the GitHub requests go out with.
        SessionAgentProjects& agentProjects;
        const ServiceSession& session;
        // The one-off requests' answers and the host's GitHub link, and the list's snapshot.
        AppServerConnections& connections;
        ProjectListPublisher& projectList;
        // What a listed project's record is filled in with: the folder's icon, accent colour and
        // platforms, and the conversations the agents keep of it.
        ProjectFiles& projectFiles;
        IconStreams& icons;
        ProjectTracking& tracking;
        ProjectFolders& folders;
        ConversationDiscovery& conversations;
        // What keeps an orphaned project listed (a turn, a session) and what unlists one; the
        // "Orphaned" folder lies in the base folder.
        RunningTurns& turns;
        ProjectSessions& sessions;
        ProjectRemoval& removal;
        const AppServerEnvironment& environment;
        // An upgrade's folder and record, the service's remote its commit is pushed to, and the
        // history and branch sent after.
        NewProjects& newProjects;
        GitRemoteAccess& remotes;
        ProjectHistoryUpdates& history;
        Logger logger;
    };

    explicit ServiceProjectList(Services services);
    ServiceProjectList(const ServiceProjectList&) = delete;
    ServiceProjectList& operator=(const ServiceProjectList&) = delete;

    // The repair of the registry's records from their folders (older conversation form, the
    // placeholder name, the newest file's date; saved once when anything changed; no record is
    // added or dropped), which a project-list subscription runs before its snapshot.
    Task<> loadProjectsFromDisk(std::stop_token stop = {});
    // The sync with the service's list of agent projects: it fails with the service's error
    // when the list cannot be fetched, and then changes nothing. Projects the service no longer
    // lists are unlisted: one in use or with history not on its remote is kept (logged); the
    // others' folders move to "<base>/Orphaned/<date>/".
    Task<> syncAgentProjectsWithServer(std::stop_token stop = {});
    Task<> unlistOrphanedProjects(std::vector<AgentProject::ID> orphans, std::stop_token stop = {});
    // The sync, whatever its outcome, then the registry to every project-list subscription.
    Task<> refreshProjects(std::stop_token stop = {});
    // A project's history reached the service: its list is refreshed.
    Task<> historyPushed(std::stop_token stop = {}) override { return refreshProjects(std::move(stop)); }

    Task<> upgradeClassicProject(AppServerClientMessage::UpgradeClassicProject request, std::stop_token stop = {});

    // The share, remix and GitHub subscriptions, each answered once.
    Task<> startSubscriptionRequest(
        ConnectionID connectionID, AppServerSubscriptionID subscriptionID, SubscriptionRequest request, std::stop_token stop = {});
    // Whether the host's GitHub account is connected, once known.
    std::optional<bool> hostGitHubIsConnected() const { return m_hostGitHubIsConnected; }
    void setHostGitHubIsConnected(std::optional<bool> connected) { m_hostGitHubIsConnected = connected; }
    // Records that the host's GitHub account was linked or unlinked and tells every
    // "githubConnected" subscription of every connection.
    void broadcastGitHubConnected(bool isConnected);

private:
    Services m_services;
    ProjectRegistry& m_registry;
    AppServerConnections& m_connections;
    Logger m_logger;
    std::optional<bool> m_hostGitHubIsConnected;
};

} // namespace vorlix
