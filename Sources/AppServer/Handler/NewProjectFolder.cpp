#include "AppServer/Handler/NewProjectFolder.h"

#include "AppServer/Server/ProjectRegistry.h"
#include "AppServer/Server/StartupRecovery.h"
#include "Base/Core/Error.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PrivateDirectory.h"

namespace vorlix::handler {

namespace fs = std::filesystem;

namespace {

// The identifier's folder and what stands there; refused when the registry holds the identifier.
std::pair<fs::path, fs::file_status> unregisteredFolder(const AppServer& server, const AgentProject::ID& projectID)
{
    auto folder = server.agentProvisioning().projectDirectoryURL(projectID);
    if (StartupRecovery::isReservedName(projectID.rawValue()))
        throw GenericError("The identifier of project " + AppServer::shortProjectID(projectID.rawValue())
            + "… is a name the server keeps for its own folders");
    if (server.projectRegistry().contains(projectID))
        throw GenericError("Project " + AppServer::shortProjectID(projectID.rawValue()) + "… already exists");
    std::error_code error;
    const auto status = fs::symlink_status(folder, error);
    return { std::move(folder), status };
}

GenericError folderInUse(const AgentProject::ID& projectID)
{
    return GenericError("The folder of project " + AppServer::shortProjectID(projectID.rawValue()) + "… is already in use");
}

} // namespace

fs::path newProjectFolder(const AppServer& server, const AgentProject::ID& projectID)
{
    auto [folder, status] = unregisteredFolder(server, projectID);
    if (!fs::exists(status))
        return folder;
    std::error_code error;
    if (!fs::is_directory(status) || !fs::is_empty(folder, error) || error)
        throw folderInUse(projectID);
    return folder;
}

fs::path upgradeFolder(const AppServer& server, const AgentProject::ID& projectID)
{
    auto [folder, status] = unregisteredFolder(server, projectID);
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

Task<> clearUnregisteredMark(QPointer<AppServer> server, AgentProject::ID projectID, fs::path folder, std::stop_token stop)
{
    co_await server->manifestWriter().flush(stop);
    if (!server || !server->projectRegistry().contains(projectID) || !server->manifestWriter().holdsLastSnapshot())
        co_return;
    std::error_code error;
    fs::remove(StartupRecovery::registrationMark(folder), error);
}

void registerNewProject(AppServer& server, const AgentProject::ID& projectID, AppServerProjectRecord record, const AgentProject& created)
{
    record.createdAt = created.createdAt;
    record.updatedAt = created.updatedAt;
    server.registerProject(projectID, record);
    server.saveManifest();
    server.broadcastProjectList({ ProjectListSubscription::ServerMessage::Upsert { projectID, std::move(record) } });
}

} // namespace vorlix::handler
