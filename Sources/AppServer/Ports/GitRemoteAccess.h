#pragma once

#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// Where a project's git work goes on the service and what it carries to GitHub.
class GitRemoteAccess {
public:
    virtual ~GitRemoteAccess() = default;

    // The service repository of `path` (a project identifier).
    virtual std::string serviceGitRemoteURL(std::string_view path) const = 0;
    // "Authorization: Basic …" with an installation token; nothing for a project that is not a
    // GitHub import or when no token could be had (logged).
    virtual Task<std::optional<std::vector<std::string>>> gitHubAuthHeaders(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
