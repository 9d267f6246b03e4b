#pragma once

#include "Base/Async/Task.h"
#include "Foundation/LogParser/Diagnostic.h"
#include "Service/Records/AgentProject.h"

#include <stop_token>
#include <vector>

namespace vorlix {

// The build an agent asks for from its tools: the project built for its preview, answered with
// the build's diagnostics.
class AgentBuilds {
public:
    virtual ~AgentBuilds() = default;

    virtual Task<std::vector<Diagnostic>> buildForAgent(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
