#pragma once

#include "AppServer/Server/AppServer.h"
#include "AppServer/Server/ProjectRegistry.h"

namespace vorlix {

class TurnRunner;

// The server's registry as the server itself holds it, for what a test does behind the
// server's back: taking the project sessions at teardown, waiting on a project's git chain,
// dropping records while an operation waits.
struct AppServerTestAccess {
    static ProjectRegistry& registry(AppServer& server) { return *server.m_projectRegistry; }
    // The turn runner, whose ports a test replaces (TurnPorts.h).
    static TurnRunner& turnRunner(AppServer& server);
};

namespace test {

inline ProjectRegistry& registry(AppServer& server)
{
    return AppServerTestAccess::registry(server);
}

} // namespace test

} // namespace vorlix
