#pragma once

#include "AppServer/Turns/TurnRunner.h"
#include "Support/AppServer/RegistryAccess.h"

namespace vorlix {

inline TurnRunner& AppServerTestAccess::turnRunner(AppServer& server)
{
    return *server.m_turnRunner;
}

namespace test {

// The server's turn runner, for what a test asks of a turn directly.
inline TurnRunner& turnRunner(AppServer& server)
{
    return AppServerTestAccess::turnRunner(server);
}

// The turn runner's ports of a server, to be replaced as the server is made: what its turns
// ask of the title query, the commits, the metadata sync and the service.
inline TurnRunner::Ports& turnPorts(AppServer& server)
{
    return AppServerTestAccess::turnRunner(server).ports();
}

// A port's work that is done at once.
inline Task<> doneAtOnce()
{
    co_return;
}

} // namespace test

} // namespace vorlix
