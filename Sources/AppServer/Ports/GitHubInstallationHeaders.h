#pragma once

#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// Credentials for git work on a GitHub repository that one of the user's GitHub App
// installations reaches.
class GitHubInstallationHeaders {
public:
    virtual ~GitHubInstallationHeaders() = default;

    // "Authorization: Basic …" with a token of the installation, for a project not yet recorded
    // with it (an import); nothing when no token could be had (logged).
    using Headers = std::optional<std::vector<std::string>>;
    virtual Task<Headers> gitHubInstallationAuthHeaders(AgentProject::ID projectID, std::int64_t installationID, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
