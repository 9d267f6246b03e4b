// The classic project upgrade, whose work comes with a later part of the server: until then
// it fails.
#include "AppServer/Handler/HandlerSupport.h"
#include "AppServer/Server/AppServer.h"

namespace vorlix {

Task<> AppServer::upgradeClassicProject(ClientMessage::UpgradeClassicProject, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("upgradeClassicProject", std::move(stop));
}

} // namespace vorlix
