#pragma once

#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"

#include <stop_token>

namespace vorlix {

// The pull a turn waits for before its agent starts: the project's repository brought up to
// date with its remote. Queued on the project's git chain; failures are logged, never thrown.
class RemoteSync {
public:
    virtual ~RemoteSync() = default;

    virtual Task<> syncWithRemote(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
