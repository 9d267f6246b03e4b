#pragma once

#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorlix {

struct AppServerSimulatorDeviceInfo;

// The project folders of the server in this process, for AppServerFileSystemInfo. It holds the
// server weakly: a window may keep it past sign-out, when it finds no folder any more.
class LocalProjectFiles {
public:
    virtual ~LocalProjectFiles() = default;

    virtual std::optional<std::filesystem::path> lexicalAbsolutePath(
        const AgentProject::ID& projectID, const ProjectFilePath& path) const = 0;
    virtual Task<> importFiles(
        AgentProject::ID projectID, std::vector<std::filesystem::path> urls, ProjectFilePath directory, std::stop_token stop = {}) const = 0;
};

// What a client on the same machine needs to work on a project's files directly; a client of a
// server on another machine never has it. Used on the main thread, where the server lives.
struct AppServerFileSystemInfo {
    AgentProject::ID projectID;
    // Always set by the client that gives it.
    std::shared_ptr<const LocalProjectFiles> files;

    // The file's place in the project folder under the server's base folder, by the text of
    // the path alone; nothing once the server is gone, when the identifier cannot name a
    // folder, or when the path is absolute or climbs out with "..". Touches no file, so a link
    // inside the project still leads wherever it points: whatever writes through the result
    // checks it with ProjectFilePath::resolvedBeneath first.
    std::optional<std::filesystem::path> lexicalAbsolutePath(const ProjectFilePath& path) const;

    // Brings files and folders the user picked or dropped into `directory` of the project:
    // items from outside are copied, items of the project are moved; an item of the same name
    // there is replaced only once its replacement is complete. The server is then told what
    // moved (old path, then new, for each) and what was added. Items that fail do not stop the
    // others; they are reported together afterwards as AppServerFileSystemError::importFailed.
    // Without a project folder it fails with projectDirectoryUnavailable, touching nothing. A
    // `directory` outside the project (absolute, "..", or through a link) fails every item
    // before anything is touched; every entry is created, replaced or removed through folders
    // opened without following links, so a link put in the project meanwhile makes an item
    // fail rather than lead outside.
    // The file work runs on a worker; a stop ends it between items, after the finished ones
    // have been reported.
    Task<> importFiles(std::vector<std::filesystem::path> urls, ProjectFilePath directory, std::stop_token stop = {}) const;
};

// A client of a project server: the in-process one, or one on another machine. The project
// client controller drives either alike through the connection it opens.
class AppClient {
public:
    virtual ~AppClient() = default;

    // Opens one connection; there is no retry: a new attempt needs a new client.
    virtual Task<std::shared_ptr<AppServerConnection>> connect(std::stop_token stop = {}) = 0;
    virtual std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID& projectID) const = 0;
    // The device a preview slot shows, with its bezel, so a window can show the simulator
    // itself. Only a client in the server's own process can give it; every other answers none,
    // and its windows watch the slot as a video stream instead. Never fails but for a stop.
    virtual Task<std::optional<AppServerSimulatorDeviceInfo>> simulatorDeviceInfo(
        AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) const;
};

} // namespace vorlix
