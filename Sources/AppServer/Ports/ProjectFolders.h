#pragma once

#include "Service/Records/AgentProject.h"

#include <filesystem>

namespace vorlix {

// Where a project's folder lies under the base folder.
class ProjectFolders {
public:
    virtual ~ProjectFolders() = default;

    // Neither created nor checked on disk; an identifier that is not exactly one path component
    // is refused with a FileSystemError.
    virtual std::filesystem::path projectDirectoryURL(const AgentProject::ID& projectID) const = 0;
};

} // namespace vorlix
