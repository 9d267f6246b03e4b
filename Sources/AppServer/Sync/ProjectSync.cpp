#include "AppServer/Sync/ProjectSync.h"

namespace vorlix {

ProjectSync::ProjectSync(AppServer& server, ProjectRegistry& registry, AppServerConnections& connections)
    : m_server(server)
    , m_registry(registry)
    , m_connections(connections)
    , m_logger(server.logger())
    , m_ports {
        .rewriteRemixBundleID = [this](const AgentProject::ID& projectID) { rewriteRemixBundleIDIfNeeded(projectID); },
        .localTranscriptConversationIDs
        = [this](AgentProject::ID projectID,
              std::stop_token stop) { return localTranscriptConversationIDs(std::move(projectID), std::move(stop)); },
        .refreshProjects = [this](std::stop_token stop) { return syncAndPublishProjects(std::move(stop)); },
        .broadcastGitHubConnected = [this](bool isConnected) { publishGitHubConnected(isConnected); },
    }
{ }

void ProjectSync::serviceRemoteCloned(const AgentProject::ID& projectID)
{
    m_ports.rewriteRemixBundleID(projectID);
}

} // namespace vorlix
