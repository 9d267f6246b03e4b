#include "AppServer/Sync/ProjectOpening.h"

namespace vorlix {

ProjectOpening::ProjectOpening(Services services)
    : m_services(std::move(services))
    , m_registry(m_services.registry)
    , m_connections(m_services.connections)
    , m_logger(m_services.logger)
    , m_ports {
        .rewriteRemixBundleID = [this](const AgentProject::ID& projectID) { rewriteRemixBundleIDIfNeeded(projectID); },
        .openProjectContent =
            [this](ConnectionID connectionID, AppServerSubscriptionID subscriptionID, ProjectContentSubscription parameters, std::stop_token stop) {
                return openProjectContent(connectionID, std::move(subscriptionID), std::move(parameters), std::move(stop));
            },
    }
{ }

Task<> ProjectOpening::subscribeProjectContent(
    ConnectionID connectionID, AppServerSubscriptionID subscriptionID, ProjectContentSubscription parameters, std::stop_token stop)
{
    return m_ports.openProjectContent(connectionID, std::move(subscriptionID), std::move(parameters), std::move(stop));
}

void ProjectOpening::serviceRemoteCloned(const AgentProject::ID& projectID)
{
    m_ports.rewriteRemixBundleID(projectID);
}

} // namespace vorlix
