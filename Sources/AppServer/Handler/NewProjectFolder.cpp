#include "AppServer/Handler/NewProjectFolder.h"

#include "AppServer/Server/ProjectRegistry.h"
#include "Base/Core/Error.h"

namespace vorlix::handler {

namespace fs = std::filesystem;

fs::path newProjectFolder(const AppServer& server, const AgentProject::ID& projectID)
{
    auto folder = server.projectDirectoryURL(projectID);
    const auto project = AppServer::shortProjectID(projectID.rawValue());
    if (server.projectRegistry().contains(projectID))
        throw GenericError("Project " + project + "… already exists");
    std::error_code error;
    const auto status = fs::symlink_status(folder, error);
    if (!fs::exists(status))
        return folder;
    if (!fs::is_directory(status) || !fs::is_empty(folder, error) || error)
        throw GenericError("The folder of project " + project + "… is already in use");
    return folder;
}

void registerNewProject(AppServer& server, const AgentProject::ID& projectID, AppServerProjectRecord record, const AgentProject& created)
{
    record.createdAt = created.createdAt;
    record.updatedAt = created.updatedAt;
    server.projectRegistry().setRecord(projectID, record);
    server.saveManifest();
    server.broadcastProjectList({ ProjectListSubscription::ServerMessage::Upsert { projectID, std::move(record) } });
}

} // namespace vorlix::handler
