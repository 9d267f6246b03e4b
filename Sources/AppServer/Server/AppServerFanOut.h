#pragma once

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Server/AppServer.h"

#include <functional>
#include <string_view>

namespace vorlix {

// The template part of the fan-out (AppServerFanOut.cpp): publish reaches every connection
// through the connections service, whose header the server's own leaves out, so a file that
// publishes includes this one.
template<class Message>
void AppServer::publish(std::string_view kind, const Message& message, const std::function<bool(const JSON& parameters)>& matches)
{
    m_connections->publish(kind, message, matches);
}

} // namespace vorlix
