/*
 * Forwards file requests to the local project folders when there are any, and supplies the default
 * answer for a preview slot's device.
 */
#include "ProjectProtocol/Connection/AppClient.h"

#include "ProjectProtocol/Connection/AppServerSimulatorDeviceInfo.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"

namespace vorlix {

std::optional<std::filesystem::path> AppServerFileSystemInfo::lexicalAbsolutePath(const ProjectFilePath& path) const
{
    return files ? files->lexicalAbsolutePath(projectID, path) : std::nullopt;
}

Task<> AppServerFileSystemInfo::importFiles(std::vector<std::filesystem::path> urls, ProjectFilePath directory, std::stop_token stop) const
{
    // Not a coroutine, so this throws from the call itself, before a task exists.
    if (!files)
        throw GenericError("The project directory could not be found.");
    return files->importFiles(projectID, std::move(urls), std::move(directory), std::move(stop));
}

Task<std::optional<AppServerSimulatorDeviceInfo>> AppClient::simulatorDeviceInfo(
    AgentProject::ID, PreviewSlotID, std::stop_token stop) const
{
    // A stopped call fails here rather than answering none.
    checkCancellation(stop);
    co_return std::nullopt;
}

} // namespace vorlix
