#pragma once

#include "AppServer/Records/AppServerConnectionID.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "Base/Async/Task.h"

#include <stop_token>

namespace vorlix {

// What carries out the requests that arrive on the client connections, one at a time per
// connection. Nothing is answered: a failure ends the request's task with the error.
class RequestHandler {
public:
    virtual Task<> handle(AppServerClientMessage message, AppServerConnectionID connectionID, std::stop_token stop = {}) = 0;

protected:
    ~RequestHandler() = default;
};

} // namespace vorlix
