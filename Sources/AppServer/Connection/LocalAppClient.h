#pragma once

#include "ProjectProtocol/Connection/AppClient.h"

#include <QPointer>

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
    explicit LocalAppClient(AppServer& server);

    // A connection with the local source. Fails when the server is gone (signed out).
    Task<std::shared_ptr<AppServerConnection>> connect(std::stop_token stop = {}) override;
    std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID& projectID) const override;
    // From the server's simulator session; none once the server is gone.
    Task<std::optional<AppServerSimulatorDeviceInfo>> simulatorDeviceInfo(
        AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) const override;

private:
    QPointer<AppServer> m_server;
};

} // namespace vorlix
