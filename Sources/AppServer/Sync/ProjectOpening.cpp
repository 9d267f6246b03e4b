/*
 * Takes over the services the opening is given and passes a fresh clone of the service's remote
 * straight on to the bundle-identifier rewrite.
 */
#include "AppServer/Sync/ProjectOpening.h"

namespace vorlix {

ProjectOpening::ProjectOpening(Services services)
    : m_services(std::move(services))
    , m_registry(m_services.registry)
    , m_connections(m_services.connections)
    , m_logger(m_services.logger)
{ }

void ProjectOpening::serviceRemoteCloned(const AgentProject::ID& projectID)
{
    rewriteRemixBundleIDIfNeeded(projectID);
}

} // namespace vorlix
