#pragma once

#include "AppServer/Records/AppServerConnectionID.h"
#include "AppServer/Ports/ListedConversations.h"
#include "AppServer/Ports/ProjectHistoryPushes.h"
#include "AppServer/Ports/RemoteSync.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Records/ServiceSession.h"
#include "AppServer/Ports/SessionAgentProjects.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "ProjectProtocol/Subscriptions/ShareAndRemixSubscriptions.h"
#include "Service/Records/AgentProject.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix {

class AppServerConnections;
class ConversationDiscovery;
class FanOut;
class IconStreams;
class MetadataSync;
class NewProjects;
class ProjectFiles;
class ProjectFolders;
class ProjectFolderWatch;
class ProjectHistoryUpdates;
class ProjectListPublisher;
class ProjectRegistry;
class ProjectRemoval;
class ProjectSessions;
class ProjectTracking;
class RunningTurns;
class ServiceGitCredentials;
class SimulatorSessions;
class GitRemoteAccess;

// Bringing projects in line with where they come from: the opening of a project's content
// (its folder synced with or cloned from the service or GitHub, its conversations restored, its
// record refreshed from the folder, the first snapshot), the pull before a turn, the repair of
// the registry from the folders and its sync with the service's list of agent projects, the
// upgrade of a classic project, and the one-off share, remix and GitHub requests.
//
// Owned by the server and gone with it; main thread only. Work that awaits holds the sync
// through a QPointer and ends as CancelledError once it is gone. What belongs to other parts of
// the server (sessions, icons, fan-out of the project list, the running turn) it is given.
class ProjectSync : public QObject, public RemoteSync, public ListedConversations, public ProjectHistoryPushes {
public:
    using ConnectionID = AppServerConnectionID;
    // The one-off requests of the share, remix and GitHub kinds, each answered once, later,
    // without holding up the connection's next message (Sync/SubscriptionRequests.cpp).
    using SubscriptionRequest = std::variant<ShareProjectSubscription, RemixProjectSubscription, GitHubAccountSubscription,
        GitHubConnectedSubscription, GitHubRepositoriesSubscription>;

    // The GitHub web origin, GitHub's own, when the environment names no other.
    static constexpr std::string_view gitHubWebOrigin = "https://github.com";

    // What the sync uses, each the server's and outliving the sync.
    struct Services {
        ProjectRegistry& registry;
        AppServerConnections& connections;
        FanOut& fanOut;
        ProjectTracking& tracking;
        // The folder's icon, name and platforms pushed to the service, the restore state, the
        // history and branch sent after git work, and metadata syncs awaited by nobody.
        ProjectFiles& projectFiles;
        ProjectHistoryUpdates& history;
        IconStreams& icons;
        MetadataSync& metadataSync;
        // The platforms of a folder's build source.
        SimulatorSessions& simulator;
        ProjectFolders& folders;
        ProjectSessions& sessions;
        // The service's remote and GitHub's credentials, as a turn's commit gets them.
        GitRemoteAccess& remotes;
        ServiceGitCredentials& credentials;
        ProjectFolderWatch& folderWatch;
        ProjectListPublisher& projectList;
        ProjectRemoval& removal;
        NewProjects& newProjects;
        RunningTurns& turns;
        ConversationDiscovery& conversations;
        const AppServerEnvironment& environment;
        const ServiceSession& session;
        // The service's list of agent projects, what an upgrade registers, and the share
        // links and remixes the one-off requests ask for.
        SessionAgentProjects& agentProjects;
        std::string commitAuthorEmail;
        Logger logger;
    };

    // Where the work calls out to what tests change, each the server's own unless replaced: the
    // bundle-identifier rewrite after a clone of the service's remote, the listing of the
    // transcripts the agents hold here (which a restore leaves alone), the refresh of the
    // project list, the news of the host's GitHub link to its subscribers and the work a
    // project-content subscription starts (openProjectContent).
    struct Ports {
        std::function<void(const AgentProject::ID&)> rewriteRemixBundleID;
        std::function<Task<std::set<std::string>>(AgentProject::ID, std::stop_token)> localTranscriptConversationIDs;
        std::function<Task<>(std::stop_token)> refreshProjects;
        std::function<void(bool isConnected)> broadcastGitHubConnected;
        std::function<Task<>(ConnectionID, AppServerSubscriptionID, ProjectContentSubscription, std::stop_token)> openProjectContent;
    };

    explicit ProjectSync(Services services);
    ProjectSync(const ProjectSync&) = delete;
    ProjectSync& operator=(const ProjectSync&) = delete;

    Ports& ports() { return m_ports; }
    // What the sync was given, for the steps of its work that run apart from it (OpenSupport.h).
    const Services& services() const { return m_services; }

    // The stages of opening a project, each awaited, ending with its first snapshot:
    // prepareProjectFolder (sync with the service remote, or a clone of it or of the GitHub
    // repository into an empty folder), restoreConversationsIfNeeded, refreshProjectMetadata and
    // sendFirstProjectContentSnapshot. Their git work queues on the project's git chain; none of
    // them reports a failure to the client, each logs it.
    Task<> openProjectContent(ConnectionID connectionID, AppServerSubscriptionID subscriptionID, ProjectContentSubscription parameters,
        std::stop_token stop = {});
    // What a new project-content subscription starts: the opening, through the port.
    Task<> subscribeProjectContent(ConnectionID connectionID, AppServerSubscriptionID subscriptionID,
        ProjectContentSubscription parameters, std::stop_token stop = {});
    Task<> prepareProjectFolder(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> restoreConversationsIfNeeded(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> refreshProjectMetadata(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> sendFirstProjectContentSnapshot(
        AgentProject::ID projectID, ConnectionID connectionID, AppServerSubscriptionID subscriptionID, std::stop_token stop = {});
    Task<std::set<std::string>> localTranscriptConversationIDs(AgentProject::ID projectID, std::stop_token stop = {});
    // Conversations the project's metadata repository lists and its record lacks, as a metadata
    // sync found them: they join the record ahead of its own, which keeps its active one.
    void recordListedConversations(const AgentProject::ID& projectID, std::vector<Conversation> listed) override;

    // The pull before a turn.
    Task<> syncWithRemote(AgentProject::ID projectID, std::stop_token stop = {}) override;
    // A freshly cloned remix gets a bundle identifier of its own: "Project.json" is rewritten
    // at once, the commit and push are queued on the project's git chain.
    void rewriteRemixBundleIDIfNeeded(const AgentProject::ID& projectID);

    // The root of GitHub's web host, ending in "/" (the environment's, else GitHub's own): clone
    // URLs are it, the slug and ".git", and an installation token's header goes to its origin only.
    QUrl gitHubWebBaseURL() const;
    // "owner/name", each part of letters, digits, "_", "." and "-", neither "." nor "..".
    static bool isValidRepositorySlug(std::string_view slug);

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
    // The sync, whatever its outcome, then the registry to every project-list subscription
    // (through the port).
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
    // "githubConnected" subscription of every connection (through the port).
    void broadcastGitHubConnected(bool isConnected);

    // After a clone of the service's remote into a project's folder: the remix rewrite, or
    // the port's stand-in for it.
    void serviceRemoteCloned(const AgentProject::ID& projectID);

private:
    // The real work of the ports of those names.
    Task<> syncAndPublishProjects(std::stop_token stop);
    void publishGitHubConnected(bool isConnected);

    Services m_services;
    ProjectRegistry& m_registry;
    AppServerConnections& m_connections;
    Logger m_logger;
    Ports m_ports;
    std::optional<bool> m_hostGitHubIsConnected;
};

} // namespace vorlix
