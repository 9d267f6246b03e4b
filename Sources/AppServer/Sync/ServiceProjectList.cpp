/*
 * Stores the services it is given, then registers the list for history pushes, which historyPushed
 * answers with a refresh.
 */
#include "AppServer/Sync/ServiceProjectList.h"

#include "AppServer/Registry/ProjectSessions.h"

namespace vorlix {

ServiceProjectList::ServiceProjectList(Services services)
    : m_services(std::move(services))
    , m_registry(m_services.registry)
    , m_connections(m_services.connections)
    , m_logger(m_services.logger)
{
    m_services.sessions.observeHistoryPushes(this);
}

} // namespace vorlix
