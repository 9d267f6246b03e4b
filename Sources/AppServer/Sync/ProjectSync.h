#pragma once

#include "AppServer/Server/AppServer.h"

#include <QUrl>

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
class ProjectSync {
public:
    using ConnectionID = AppServer::ConnectionID;
    using SubscriptionRequest = AppServer::SubscriptionRequest;

    ProjectSync(AppServer& server, ProjectRegistry& registry, AppServerConnections& connections);

    // The stages of opening a project, each awaited, ending with its first snapshot.
    Task<> openProjectContent(ConnectionID connectionID, AppServerSubscriptionID subscriptionID, ProjectContentSubscription parameters,
        std::stop_token stop = {});
    Task<> prepareProjectFolder(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> restoreConversationsIfNeeded(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> refreshProjectMetadata(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> sendFirstProjectContentSnapshot(
        AgentProject::ID projectID, ConnectionID connectionID, AppServerSubscriptionID subscriptionID, std::stop_token stop = {});
    Task<std::set<std::string>> localTranscriptConversationIDs(AgentProject::ID projectID, std::stop_token stop = {});

    // The pull before a turn, and a fresh remix's own bundle identifier.
    Task<> syncWithRemote(AgentProject::ID projectID, std::stop_token stop = {});
    void rewriteRemixBundleIDIfNeeded(const AgentProject::ID& projectID);

    // GitHub's web host, ending in "/".
    static QUrl gitHubWebBaseURL();
    static bool isValidRepositorySlug(std::string_view slug);

    // The registry against its folders and against the service's list.
    Task<> loadProjectsFromDisk(std::stop_token stop = {});
    Task<> syncAgentProjectsWithServer(std::stop_token stop = {});
    Task<> unlistOrphanedProjects(std::vector<AgentProject::ID> orphans, std::stop_token stop = {});
    // The sync, whatever its outcome, then the registry to every project-list subscription.
    Task<> refreshProjects(std::stop_token stop = {});

    Task<> upgradeClassicProject(AppServer::ClientMessage::UpgradeClassicProject request, std::stop_token stop = {});

    // The share, remix and GitHub subscriptions, each answered once.
    Task<> startSubscriptionRequest(
        ConnectionID connectionID, AppServerSubscriptionID subscriptionID, SubscriptionRequest request, std::stop_token stop = {});
    // Whether the host's GitHub account is connected, once known.
    std::optional<bool> hostGitHubIsConnected() const { return m_hostGitHubIsConnected; }
    void setHostGitHubIsConnected(std::optional<bool> connected) { m_hostGitHubIsConnected = connected; }
    void broadcastGitHubConnected(bool isConnected);

private:
    AppServer& m_server;
    ProjectRegistry& m_registry;
    AppServerConnections& m_connections;
    Logger m_logger;
    std::optional<bool> m_hostGitHubIsConnected;
};

} // namespace vorlix
