#pragma once

#include "AppServer/Server/AppServer.h"
#include "AppServer/Ports/RemoteSync.h"

#include <QUrl>

#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

class AppServerConnections;
class ProjectRegistry;

// Bringing projects in line with where they come from: the opening of a project's content
// (its folder synced with or cloned from the service or GitHub, its conversations restored, its
// record refreshed from the folder, the first snapshot), the pull before a turn, the repair of
// the registry from the folders and its sync with the service's list of agent projects, the
// upgrade of a classic project, and the one-off share, remix and GitHub requests.
//
// Owned by the server and gone with it; main thread only. Work that awaits holds the server
// through a QPointer and ends as CancelledError once it is gone. What belongs to other parts of
// the server (sessions, icons, fan-out of the project list, the running turn) is asked of it.
class ProjectSync : public RemoteSync {
public:
    using ConnectionID = AppServer::ConnectionID;
    using SubscriptionRequest = AppServer::SubscriptionRequest;

    // Where the work calls out to what tests change, each the server's own unless replaced: the
    // bundle-identifier rewrite after a clone of the service's remote, the listing of the
    // transcripts the agents hold here (which a restore leaves alone), the refresh of the
    // project list and the news of the host's GitHub link to its subscribers.
    struct Ports {
        std::function<void(const AgentProject::ID&)> rewriteRemixBundleID;
        std::function<Task<std::set<std::string>>(AgentProject::ID, std::stop_token)> localTranscriptConversationIDs;
        std::function<Task<>(std::stop_token)> refreshProjects;
        std::function<void(bool isConnected)> broadcastGitHubConnected;
    };

    ProjectSync(AppServer& server, ProjectRegistry& registry, AppServerConnections& connections);
    ProjectSync(const ProjectSync&) = delete;
    ProjectSync& operator=(const ProjectSync&) = delete;

    Ports& ports() { return m_ports; }

    // The stages of opening a project, each awaited, ending with its first snapshot.
    Task<> openProjectContent(ConnectionID connectionID, AppServerSubscriptionID subscriptionID, ProjectContentSubscription parameters,
        std::stop_token stop = {});
    Task<> prepareProjectFolder(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> restoreConversationsIfNeeded(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> refreshProjectMetadata(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> sendFirstProjectContentSnapshot(
        AgentProject::ID projectID, ConnectionID connectionID, AppServerSubscriptionID subscriptionID, std::stop_token stop = {});
    Task<std::set<std::string>> localTranscriptConversationIDs(AgentProject::ID projectID, std::stop_token stop = {});
    // Conversations the project's metadata repository lists and its record lacks, as a metadata
    // sync found them: they join the record ahead of its own, which keeps its active one.
    void recordListedConversations(const AgentProject::ID& projectID, std::vector<Conversation> listed);

    // The pull before a turn, and a fresh remix's own bundle identifier.
    Task<> syncWithRemote(AgentProject::ID projectID, std::stop_token stop = {}) override;
    void rewriteRemixBundleIDIfNeeded(const AgentProject::ID& projectID);

    // GitHub's web host, ending in "/": the environment's, else GitHub's own.
    QUrl gitHubWebBaseURL() const;
    static bool isValidRepositorySlug(std::string_view slug);

    // The registry against its folders and against the service's list.
    Task<> loadProjectsFromDisk(std::stop_token stop = {});
    Task<> syncAgentProjectsWithServer(std::stop_token stop = {});
    Task<> unlistOrphanedProjects(std::vector<AgentProject::ID> orphans, std::stop_token stop = {});
    // The sync, whatever its outcome, then the registry to every project-list subscription
    // (through the port).
    Task<> refreshProjects(std::stop_token stop = {});

    Task<> upgradeClassicProject(AppServer::ClientMessage::UpgradeClassicProject request, std::stop_token stop = {});

    // The share, remix and GitHub subscriptions, each answered once.
    Task<> startSubscriptionRequest(
        ConnectionID connectionID, AppServerSubscriptionID subscriptionID, SubscriptionRequest request, std::stop_token stop = {});
    // Whether the host's GitHub account is connected, once known.
    std::optional<bool> hostGitHubIsConnected() const { return m_hostGitHubIsConnected; }
    void setHostGitHubIsConnected(std::optional<bool> connected) { m_hostGitHubIsConnected = connected; }
    // Records the link and tells every GitHub-connected subscription (through the port).
    void broadcastGitHubConnected(bool isConnected);

    // After a clone of the service's remote into a project's folder: the remix rewrite, or
    // the port's stand-in for it.
    void serviceRemoteCloned(const AgentProject::ID& projectID);

private:
    // The real work of the ports of those names.
    Task<> syncAndPublishProjects(std::stop_token stop);
    void publishGitHubConnected(bool isConnected);

    AppServer& m_server;
    ProjectRegistry& m_registry;
    AppServerConnections& m_connections;
    Logger m_logger;
    Ports m_ports;
    std::optional<bool> m_hostGitHubIsConnected;
};

} // namespace vorlix
