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

} // namespace test

} // namespace vorlix
