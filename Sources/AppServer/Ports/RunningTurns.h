#pragma once

#include "Service/Records/AgentProject.h"

namespace vorlix {

// Whether an agent turn runs in a project: what work on its folder or record that a turn would
// race with asks first.
class RunningTurns {
public:
    virtual ~RunningTurns() = default;

    // Whether an agent turn runs in the project now (its session registered).
    virtual bool hasRunningTurn(const AgentProject::ID& projectID) const = 0;
};

} // namespace vorlix
