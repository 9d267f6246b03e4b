#pragma once

#include "AppServer/Server/AppServer.h"
#include "AppServer/Server/ProjectRegistry.h"
#include "AppServer/Sync/ProjectSync.h"

namespace vorlix {

// The server's registry as the server itself holds it, for what a test does behind the
// server's back: taking the project sessions at teardown, waiting on a project's git chain,
// dropping records while an operation waits. The project sync's ports, for a test's stand-ins.
struct AppServerTestAccess {
    static ProjectRegistry& registry(AppServer& server) { return *server.m_projectRegistry; }
    static ProjectSync::Ports& projectSyncPorts(AppServer& server) { return server.m_projectSync->ports(); }
};

namespace test {

inline ProjectRegistry& registry(AppServer& server)
{
    return AppServerTestAccess::registry(server);
}

inline ProjectSync::Ports& projectSyncPorts(AppServer& server)
{
    return AppServerTestAccess::projectSyncPorts(server);
}

} // namespace test

} // namespace vorlix
