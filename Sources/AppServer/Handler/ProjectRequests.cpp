// The project requests whose work comes with the project creation, import, upgrade, deletion
// and update parts of the server: until then each fails.
#include "AppServer/Handler/HandlerSupport.h"
#include "AppServer/Server/AppServer.h"

namespace vorlix {

Task<> AppServer::createProject(ClientMessage::CreateProject, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("createProject", std::move(stop));
}

Task<> AppServer::importGitHubProject(ClientMessage::ImportGitHubProject, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("importGitHubProject", std::move(stop));
}

Task<> AppServer::upgradeClassicProject(ClientMessage::UpgradeClassicProject, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("upgradeClassicProject", std::move(stop));
}

Task<> AppServer::deleteProject(ClientMessage::DeleteProject, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("deleteProject", std::move(stop));
}

Task<> AppServer::updateProject(ClientMessage::UpdateProject, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("updateProject", std::move(stop));
}

} // namespace vorlix
