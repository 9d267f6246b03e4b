// The requests of a project's files and turns whose work comes with the file-write and turn
// parts of the server: until then each fails.
#include "AppServer/Handler/HandlerSupport.h"
#include "AppServer/Server/AppServer.h"

namespace vorlix {

Task<> AppServer::writeFile(ClientMessage::WriteFile, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("writeFile", std::move(stop));
}

Task<> AppServer::sendMessage(ClientMessage::SendMessage, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("sendMessage", std::move(stop));
}

} // namespace vorlix
