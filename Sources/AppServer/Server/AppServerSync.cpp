// What the sync asks of the server that the server still holds: whether a turn runs, the watch
// on a replaced folder, and the folder and registration of a project made here.
#include "AppServer/Server/AppServer.h"
#include "AppServer/Turns/TurnRunner.h"

#include "AppServer/Handler/NewProjectFolder.h"
#include "AppServer/Server/AgentSessionRegistry.h"
#include "AppServer/Server/AppServerProjectSession.h"
#include "AppServer/Server/ProjectRegistry.h"
#include "Base/Async/Detach.h"

#include <QPointer>

namespace vorlix {

// Read from the turns' registry until the turns have an operation of their own that says it.
bool AppServer::hasRunningTurn(const AgentProject::ID& projectID) const
{
    return m_turnRunner->agentSessions().session(projectID) != nullptr;
}

void AppServer::folderReplaced(const AgentProject::ID& projectID)
{
    const auto session = m_projectRegistry->session(projectID);
    if (!session)
        return;
    session->startMonitoring(m_environment.directoryEvents(session->projectURL), QPointer<AppServer>(this));
    detach(rescanProject(projectID), m_logger);
}

std::filesystem::path AppServer::upgradeFolder(const AgentProject::ID& projectID) const
{
    return handler::upgradeFolder(*this, projectID);
}

void AppServer::markUnregistered(const std::filesystem::path& folder)
{
    handler::markUnregistered(folder);
}

void AppServer::registerNewProject(const AgentProject::ID& projectID, AppServerProjectRecord record, const AgentProject& created)
{
    handler::registerNewProject(*this, projectID, std::move(record), created);
}

Task<> AppServer::clearUnregisteredMark(AgentProject::ID projectID, std::filesystem::path folder, std::stop_token stop)
{
    return handler::clearUnregisteredMark(QPointer<AppServer>(this), std::move(projectID), std::move(folder), std::move(stop));
}

} // namespace vorlix
