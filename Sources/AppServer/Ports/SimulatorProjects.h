#pragma once

#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"

#include <stop_token>

namespace vorlix {

// What a project's previews need of the project beyond its simulator session and its folders:
// whether its repository holds a commit, and the release of its session once nothing uses it.
class SimulatorProjects {
public:
    virtual ~SimulatorProjects() = default;

    // Opens the project's session when it has none; a failed read is a GitOperationError.
    virtual Task<bool> hasCommittedHistory(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
    // Drops the project's session when no connection's subscriptions name the project any more
    // and its previews wait out no grace period.
    virtual Task<> releaseProjectSessionIfUnused(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
