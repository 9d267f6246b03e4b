#pragma once

#include "Service/Records/AgentProject.h"

#include <optional>
#include <string>

namespace vorlix {

// The branch each project's folder has checked out, as last read.
class CurrentBranches {
public:
    virtual ~CurrentBranches() = default;

    // Outer none: never read. Inner none: known to be on no branch (a detached head).
    virtual std::optional<std::optional<std::string>> currentBranchName(const AgentProject::ID& projectID) const = 0;
};

} // namespace vorlix
