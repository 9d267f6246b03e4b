#include "AppServer/Connection/LocalAppClient.h"

#include "AppServer/Server/AppServer.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"

namespace vorlix {

LocalAppClient::LocalAppClient(AppServer& server) : m_server(&server) { }

Task<std::shared_ptr<AppServerConnection>> LocalAppClient::connect(std::stop_token stop)
{
    if (!m_server)
        throw GenericError("The project server is no longer running.");
    return m_server->openConnection(AppServerConnectionSource::Local {}, std::move(stop));
}

std::optional<AppServerFileSystemInfo> LocalAppClient::fileSystemInfo(const AgentProject::ID& projectID) const
{
    return AppServerFileSystemInfo { projectID, std::make_shared<AppServerLocalFiles>(m_server) };
}

Task<std::optional<AppServerSimulatorDeviceInfo>> LocalAppClient::simulatorDeviceInfo(
    AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop) const
{
    QPointer<AppServer> server = m_server;
    checkCancellation(stop);
    if (!server)
        co_return std::nullopt;
    co_return co_await server->simulatorDeviceInfo(std::move(projectID), std::move(slotID), stop);
}

} // namespace vorlix
