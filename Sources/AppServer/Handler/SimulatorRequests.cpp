// The simulator requests, whose work comes with the simulator sessions: until then they fail.
#include "AppServer/Handler/HandlerSupport.h"
#include "AppServer/Server/AppServer.h"

namespace vorlix {

Task<> AppServer::controlSimulator(ClientMessage request, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet(std::string(ClientMessage::typeName(request.type())), std::move(stop));
}

Task<> AppServer::signalSimulatorStream(ClientMessage request, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet(std::string(ClientMessage::typeName(request.type())), std::move(stop));
}

} // namespace vorlix
