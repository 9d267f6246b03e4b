#pragma once

#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "Base/Async/Task.h"

#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// A GitHub token travels only to the host the project's "origin" names, the one the project
// came from; the session's own repository keeps the service's header.
class OriginHeaders {
public:
    // The repository carrying `headers` to origin's host and nowhere else; a copy, so the
    // caller's repository is left as it was.
    static Task<AgentProjectGitRepository> bound(
        AgentProjectGitRepository repository, std::vector<std::string> headers, std::stop_token stop = {});

    OriginHeaders() = delete;
};

} // namespace vorlix
