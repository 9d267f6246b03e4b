#pragma once

#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Server/ProjectRegistry.h"

namespace vorlix {

// The server's registry as the server itself holds it, for what a test does behind the
// server's back: taking the project sessions at teardown, waiting on a project's git chain,
// dropping records while an operation waits.
struct AppServerTestAccess {
    static ProjectRegistry& registry(AppServer& server) { return *server.m_projectRegistry; }
    // Where a test steps in around the project-files service's own work.
    static ProjectFiles::Hooks& projectFileHooks(AppServer& server) { return server.m_projectFiles->hooks(); }
};

namespace test {

inline ProjectRegistry& registry(AppServer& server)
{
    return AppServerTestAccess::registry(server);
}

} // namespace test

} // namespace vorlix
