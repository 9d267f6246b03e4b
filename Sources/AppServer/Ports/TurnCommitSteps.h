#pragma once

#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// What a turn's commit and push need beyond the project's repository: its session, the
// service's remote and GitHub's credentials.
class TurnCommitSteps {
public:
    virtual ~TurnCommitSteps() = default;

    // Makes the session of a project not in use yet (repository, folder watch, git chain) and
    // hands it to the registry, where the commit finds it; nothing when there is one.
    virtual void openProjectSession(const AgentProject::ID& projectID) = 0;
    // The service repository of `path` (a project identifier).
    virtual std::string serviceGitRemoteURL(std::string_view path) const = 0;
    // "Authorization: Basic …" with an installation token; nothing for a project that is not a
    // GitHub import or when no token could be had (logged).
    virtual Task<std::optional<std::vector<std::string>>> gitHubAuthHeaders(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
