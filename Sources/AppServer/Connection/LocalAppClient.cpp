/*
 * Gives an in-process client its connection, file access and simulator details. The server's parts
 * are held through weak ports, so each use first tests that its port is still there.
 */
#include "AppServer/Connection/LocalAppClient.h"

#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"

namespace vorlix {

LocalAppClient::LocalAppClient(
    WeakPort<ConnectionOpener> connections, WeakPort<SimulatorDeviceInfos> devices, std::shared_ptr<LocalProjectFiles> files)
    : m_connections(std::move(connections))
    , m_devices(std::move(devices))
    , m_files(std::move(files))
{
}

Task<std::shared_ptr<AppServerConnection>> LocalAppClient::connect(std::stop_token stop)
{
    // This is not a coroutine, so the error is thrown by the call itself, before there is a task
    // to await.
    if (!m_connections)
        throw GenericError("The project server is no longer running.");
    return m_connections->openConnection(AppServerConnectionSource::Local {}, std::move(stop));
}

std::optional<AppServerFileSystemInfo> LocalAppClient::fileSystemInfo(const AgentProject::ID& projectID) const
{
    return AppServerFileSystemInfo { projectID, m_files };
}

Task<std::optional<AppServerSimulatorDeviceInfo>> LocalAppClient::simulatorDeviceInfo(
    AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop) const
{
    // The copy lives in the coroutine's frame, so the awaited call does not rely on this object's
    // member.
    WeakPort<SimulatorDeviceInfos> devices = m_devices;
    checkCancellation(stop);
    // A missing port means no information here, whereas connect treats it as an error.
    if (!devices)
        co_return std::nullopt;
    co_return co_await devices->simulatorDeviceInfo(std::move(projectID), std::move(slotID), stop);
}

} // namespace vorlix
