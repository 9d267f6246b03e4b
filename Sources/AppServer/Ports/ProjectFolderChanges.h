#pragma once

#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"

#include <stop_token>

namespace vorlix {

// What a project session's folder watch tells: something in the project's folder changed, or
// the folder itself was replaced. The watch waits for each change to be taken in before it
// reads the next one.
class ProjectFolderChanges {
public:
    virtual ~ProjectFolderChanges() = default;

    virtual Task<> projectFolderChanged(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
