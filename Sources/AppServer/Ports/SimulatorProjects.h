#pragma once

#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"

#include <filesystem>
#include <stop_token>

namespace vorlix {

// What a project's previews need of the project beyond its simulator session: the folder its
// Mac builds go to, whether its repository holds a commit, and the release of its session
// once nothing uses it.
class SimulatorProjects {
public:
    virtual ~SimulatorProjects() = default;

    // Under the base folder, neither created nor checked; an identifier that is not exactly one
    // path component is refused with a FileSystemError.
    virtual std::filesystem::path buildsDirectoryURL(const AgentProject::ID& projectID) const = 0;
    // Opens the project's session when it has none; a failed read is a GitOperationError.
    virtual Task<bool> hasCommittedHistory(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
    // Drops the project's session when no connection's subscriptions name the project any more
    // and its previews wait out no grace period.
    virtual Task<> releaseProjectSessionIfUnused(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
