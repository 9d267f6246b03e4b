#pragma once

#include "AppServer/Ports/ConnectionOpener.h"
#include "AppServer/Ports/SimulatorDeviceInfos.h"
#include "AppServer/Lifetime/WeakPort.h"
#include "ProjectProtocol/Connection/AppClient.h"

#include <QPointer>

#include <concepts>
#include <memory>

namespace vorlix {

class AppServer;

// The in-process server's project folders, held weakly (AppServerFileImport.cpp).
class AppServerLocalFiles : public LocalProjectFiles {
public:
    explicit AppServerLocalFiles(QPointer<AppServer> server) : m_server(std::move(server)) { }

    std::optional<std::filesystem::path> lexicalAbsolutePath(const AgentProject::ID& projectID, const ProjectFilePath& path) const override;
    Task<> importFiles(AgentProject::ID projectID, std::vector<std::filesystem::path> urls, ProjectFilePath directory,
        std::stop_token stop = {}) const override;

private:
    QPointer<AppServer> m_server;
};

// The application's own client of its in-process project server: requests and events pass as
// values, and project files can be read directly.
class LocalAppClient : public AppClient {
public:
    // The server's connections and its simulator sessions' devices, each held weakly, and its
    // project folders.
    template<class Server>
        requires std::derived_from<Server, ConnectionOpener> && requires(Server& server) {
            { server.simulatorDevices() } -> std::convertible_to<WeakPort<SimulatorDeviceInfos>>;
        }
    explicit LocalAppClient(Server& server)
        : LocalAppClient(WeakPort<ConnectionOpener>(&server), server.simulatorDevices(), std::make_shared<AppServerLocalFiles>(&server))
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
