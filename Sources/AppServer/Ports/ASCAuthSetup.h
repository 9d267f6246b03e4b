#pragma once

#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"
#include "Tools/IconTools/IconTools.h"

#include <stop_token>

namespace vorlix {

// App Store Connect sign-in for a project's agent: the credentials when they are set up,
// after asking the user when they are not.
class ASCAuthSetup {
public:
    using ASCAuthResult = GetASCAuthTool::ASCAuthResult;

    virtual ~ASCAuthSetup() = default;

    virtual Task<ASCAuthResult> setUp(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
