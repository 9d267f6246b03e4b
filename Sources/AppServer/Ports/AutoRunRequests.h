#pragma once

#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"

#include <stop_token>

namespace vorlix {

// The preview's automatic run, asked for after something changed the project's files.
class AutoRunRequests {
public:
    virtual ~AutoRunRequests() = default;

    // Lets the preview run again.
    virtual Task<> requestAutoRun(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
