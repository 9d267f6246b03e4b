#pragma once

#include "AppServer/Connection/AppServerConnection.h"
#include "Base/Async/Task.h"
#include "Client/Records/AgentProject.h"

#include <memory>
#include <optional>
#include <stop_token>

namespace vorlix {

class AppServer;

// What a client on the same machine needs to read a project's files directly; a client of a
// server on another machine never has it.
struct AppServerFileSystemInfo {
    AgentProject::ID projectID;
    AppServer* server = nullptr;
};

// A client of a project server: the in-process one, or one on another machine. The project
// client controller drives either alike through the connection it opens.
class AppClient {
public:
    virtual ~AppClient() = default;

    // Opens one connection; there is no retry: a new attempt needs a new client.
    virtual Task<std::shared_ptr<AppServerConnection>> connect(std::stop_token stop = {}) = 0;
    virtual std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID& projectID) const = 0;
};

} // namespace vorlix
