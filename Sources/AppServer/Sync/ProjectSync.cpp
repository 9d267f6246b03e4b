/*
 * Sets up the sync so that its replaceable calls start out bound to its own methods, then enrols
 * it as observer of history pushes and listed conversations. A clone of the service's remote is
 * passed on through one of those calls, so a replacement set in ports() takes effect there too.
 */
#include "AppServer/Sync/ProjectSync.h"

#include "AppServer/Metadata/MetadataSync.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"

namespace vorlix {

// The services are moved into m_services first; the members after it read from there, since the
// parameter is moved from by then.
ProjectSync::ProjectSync(Services services)
    : m_services(std::move(services))
    , m_registry(m_services.registry)
    , m_connections(m_services.connections)
    , m_logger(m_services.logger)
    , m_ports {
        .rewriteRemixBundleID = [this](const AgentProject::ID& projectID) { rewriteRemixBundleIDIfNeeded(projectID); },
        .localTranscriptConversationIDs
        = [this](AgentProject::ID projectID,
              std::stop_token stop) { return localTranscriptConversationIDs(std::move(projectID), std::move(stop)); },
        .refreshProjects = [this](std::stop_token stop) { return syncAndPublishProjects(std::move(stop)); },
        .broadcastGitHubConnected = [this](bool isConnected) { publishGitHubConnected(isConnected); },
        .openProjectContent =
            [this](ConnectionID connectionID, AppServerSubscriptionID subscriptionID, ProjectContentSubscription parameters, std::stop_token stop) {
                return openProjectContent(connectionID, std::move(subscriptionID), std::move(parameters), std::move(stop));
            },
    }
{
    // Enrolled in the body, when the ports and every other member are already built.
    m_services.sessions.observeHistoryPushes(this);
    m_services.metadataSync.observeListedConversations(this);
}

void ProjectSync::serviceRemoteCloned(const AgentProject::ID& projectID)
{
    m_ports.rewriteRemixBundleID(projectID);
}

} // namespace vorlix
