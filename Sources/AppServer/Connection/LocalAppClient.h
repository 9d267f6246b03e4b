#pragma once

#include "AppServer/Ports/ConnectionOpener.h"
#include "AppServer/Ports/SimulatorDeviceInfos.h"
#include "AppServer/Lifetime/WeakPort.h"
#include "ProjectProtocol/Connection/AppClient.h"

#include <concepts>
#include <memory>

namespace vorlix {

// The application's own client of its in-process project server: requests and events pass as
// values, and project files can be read directly.
class LocalAppClient : public AppClient {
public:
    // The server's connections and its simulator sessions' devices, each held weakly, and its
    // project folders, as the server hands them out.
    template<class Server>
        requires requires(Server& server) {
            { server.connectionOpener() } -> std::convertible_to<WeakPort<ConnectionOpener>>;
            { server.simulatorDevices() } -> std::convertible_to<WeakPort<SimulatorDeviceInfos>>;
            { server.localProjectFiles() } -> std::convertible_to<std::shared_ptr<LocalProjectFiles>>;
        }
    explicit LocalAppClient(Server& server)
        : LocalAppClient(server.connectionOpener(), server.simulatorDevices(), server.localProjectFiles())
    {
    }
    LocalAppClient(WeakPort<ConnectionOpener> connections, WeakPort<SimulatorDeviceInfos> devices, std::shared_ptr<LocalProjectFiles> files);

    // A connection with the local source. Fails when the server is gone (signed out).
    Task<std::shared_ptr<AppServerConnection>> connect(std::stop_token stop = {}) override;
    std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID& projectID) const override;
    // From the server's simulator session; none once the server is gone.
    Task<std::optional<AppServerSimulatorDeviceInfo>> simulatorDeviceInfo(
        AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) const override;

private:
    WeakPort<ConnectionOpener> m_connections;
    WeakPort<SimulatorDeviceInfos> m_devices;
    std::shared_ptr<LocalProjectFiles> m_files;
};

} // namespace vorlix
