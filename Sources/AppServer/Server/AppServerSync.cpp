// What the sync asks of the server that the server still holds: whether a turn runs, the watch
// on a replaced folder, and the folder and registration of a project made here.
#include "AppServer/Server/AppServer.h"

#include "AppServer/Server/AgentProvisioning.h"
#include "AppServer/Turns/TurnRunner.h"

#include "AppServer/Handler/NewProjectFolder.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Async/Detach.h"

#include <QPointer>

namespace vorlix {

// The turn runner is made after the sync, so the sync asks through the server.
bool AppServer::hasRunningTurn(const AgentProject::ID& projectID) const
{
    return m_turnRunner && m_turnRunner->hasRunningTurn(projectID);
}

void AppServer::folderReplaced(const AgentProject::ID& projectID)
{
    const auto session = m_projectRegistry->session(projectID);
    if (!session)
        return;
    session->startMonitoring(m_environment.directoryEvents(session->projectURL), m_projectFiles->folderWatchRescan(projectID));
    detach(m_projectFiles->rescanProject(projectID), m_logger);
}

std::filesystem::path AppServer::upgradeFolder(const AgentProject::ID& projectID) const
{
    return handler::upgradeFolder(*m_projectRegistry, *m_agentProvisioning, projectID);
}

void AppServer::markUnregistered(const std::filesystem::path& folder)
{
    handler::markUnregistered(folder);
}

void AppServer::registerNewProject(const AgentProject::ID& projectID, AppServerProjectRecord record, const AgentProject& created)
{
    handler::registerNewProject(*m_projectRegistry, *this, projectID, std::move(record), created);
}

Task<> AppServer::clearUnregisteredMark(AgentProject::ID projectID, std::filesystem::path folder, std::stop_token stop)
{
    return handler::clearUnregisteredMark(QPointer<QObject>(this), m_projectRegistry.get(), std::move(projectID), std::move(folder), std::move(stop));
}

} // namespace vorlix
