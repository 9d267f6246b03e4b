#pragma once

#include "AppServer/Server/AppServer.h"
#include "AppServer/FanOut/FanOut.h"

#include <functional>
#include <string_view>

namespace vorlix {

// The template part of the fan-out's forwards: publish reaches every connection through the
// fan-out, whose header the server's own leaves out, so a file that publishes includes this one.
template<class Message>
void AppServer::publish(std::string_view kind, const Message& message, const std::function<bool(const JSON& parameters)>& matches)
{
    m_fanOut->publish(kind, message, matches);
}

} // namespace vorlix
