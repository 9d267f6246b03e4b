#include "AppServer/Sync/ProjectSync.h"

namespace vorlix {

ProjectSync::ProjectSync(AppServer& server, ProjectRegistry& registry, AppServerConnections& connections)
    : m_server(server)
    , m_registry(registry)
    , m_connections(connections)
    , m_logger(server.logger())
{ }

void ProjectSync::serviceRemoteCloned(const AgentProject::ID& projectID)
{
    if (m_ports.rewriteRemixBundleID)
        m_ports.rewriteRemixBundleID(projectID);
    else
        rewriteRemixBundleIDIfNeeded(projectID);
}

} // namespace vorlix
