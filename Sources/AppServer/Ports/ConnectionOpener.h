#pragma once

#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "Base/Async/Task.h"

#include <memory>
#include <stop_token>

namespace vorlix {

class AppServerConnection;

// Opens a client's connection to the project server: the in-process client's, and each one a
// listener bridges from another machine after its hello.
class ConnectionOpener {
public:
    virtual ~ConnectionOpener() = default;

    virtual Task<std::shared_ptr<AppServerConnection>> openConnection(AppServerConnectionSource source, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
