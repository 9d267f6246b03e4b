/*
 * Guards the folder of a project on its way into the registry. A caller has the folder checked,
 * which does not create it, then marks it, writes its files, registers the project and finally has
 * the mark removed. The mark so covers the whole time in which files may exist that the saved
 * registry does not list.
 */
#include "AppServer/Handler/NewProjectFolder.h"

#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Open/StartupRecovery.h"
#include "Base/Core/Error.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PrivateDirectory.h"

namespace vorlix::handler {

namespace fs = std::filesystem;

namespace {

// The identifier's folder and what stands there; refused when the registry holds the identifier.
std::pair<fs::path, fs::file_status> unregisteredFolder(
    const ProjectRegistry& registry, const ProjectFolders& folders, const AgentProject::ID& projectID)
{
    auto folder = folders.projectDirectoryURL(projectID);
    if (StartupRecovery::isReservedName(projectID.rawValue()))
        throw GenericError(
            "The identifier of project " + shortProjectID(projectID.rawValue()) + "… is a name the server keeps for its own folders");
    if (registry.contains(projectID))
        throw GenericError("Project " + shortProjectID(projectID.rawValue()) + "… already exists");
    std::error_code error;
    // symlink_status does not follow links, so a link to a folder is reported as a link and fails
    // the is_directory tests of both callers.
    const auto status = fs::symlink_status(folder, error);
    return { std::move(folder), status };
}

GenericError folderInUse(const AgentProject::ID& projectID)
{
    return GenericError("The folder of project " + shortProjectID(projectID.rawValue()) + "… is already in use");
}

} // namespace

fs::path newProjectFolder(const ProjectRegistry& registry, const ProjectFolders& folders, const AgentProject::ID& projectID)
{
    auto [folder, status] = unregisteredFolder(registry, folders, projectID);
    if (!fs::exists(status))
        return folder;
    std::error_code error;
    // The order counts: is_empty is asked only of a real folder. One holding a single hidden file
    // is not empty and is refused, as is one that cannot be read.
    if (!fs::is_directory(status) || !fs::is_empty(folder, error) || error)
        throw folderInUse(projectID);
    return folder;
}

fs::path upgradeFolder(const ProjectRegistry& registry, const ProjectFolders& folders, const AgentProject::ID& projectID)
{
    auto [folder, status] = unregisteredFolder(registry, folders, projectID);
    if (fs::exists(status) && !fs::is_directory(status))
        throw folderInUse(projectID);
    return folder;
}

void markUnregistered(const fs::path& folder)
{
    // Folders of the server's own that are missing are made private.
    PrivateDirectory::createMissing(folder.parent_path());
    AtomicFile::write(StartupRecovery::registrationMark(folder), std::string_view(), FileAccess::OwnerOnly);
}

Task<> clearUnregisteredMark(
    QPointer<QObject> owner, ProjectRegistry* registry, AgentProject::ID projectID, fs::path folder, std::stop_token stop)
{
    co_await registry->manifestWriter().flush(stop);
    // The flush may outlast the owner, so the owner is tested first and the raw registry pointer
    // is used only after it. The project may also have left the registry during the wait; its mark
    // then stays.
    if (!owner || !registry->contains(projectID) || !registry->manifestWriter().holdsLastSnapshot())
        co_return;
    std::error_code error;
    fs::remove(StartupRecovery::registrationMark(folder), error);
}

void registerNewProject(ProjectRegistry& registry, const AgentProject::ID& projectID, AppServerProjectRecord record, const AgentProject& created)
{
    // The service's dates replace any the caller set, and must be in place before the record is
    // moved into the registry.
    record.createdAt = created.createdAt;
    record.updatedAt = created.updatedAt;
    // On disk before the reply; a failed save fails the request and tells nobody.
    auto pass = registry.pass("registering project " + shortProjectID(projectID.rawValue()));
    registry.addProject(projectID, std::move(record), pass);
    pass.end(ProjectRegistry::SaveFailure::thrown);
}

} // namespace vorlix::handler
