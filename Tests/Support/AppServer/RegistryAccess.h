#pragma once

#include "AppServer/Server/AppServer.h"
#include "AppServer/Server/ProjectRegistry.h"
#include "AppServer/Simulator/SimulatorSessions.h"

namespace vorlix {

// The server's registry as the server itself holds it, for what a test does behind the
// server's back: taking the project sessions at teardown, waiting on a project's git chain,
// dropping records while an operation waits.
struct AppServerTestAccess {
    static ProjectRegistry& registry(AppServer& server) { return *server.m_projectRegistry; }
    // The simulator sessions, whose port a test sets to see or replace what reaches them.
    static SimulatorSessions& simulatorSessions(AppServer& server) { return *server.m_simulatorSessions; }
};

namespace test {

inline ProjectRegistry& registry(AppServer& server)
{
    return AppServerTestAccess::registry(server);
}

inline SimulatorSessions& simulatorSessions(AppServer& server)
{
    return AppServerTestAccess::simulatorSessions(server);
}

} // namespace test

} // namespace vorlix
