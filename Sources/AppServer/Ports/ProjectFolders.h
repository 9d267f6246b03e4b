#pragma once

#include "Service/Records/AgentProject.h"

#include <filesystem>

namespace vorlix {

// Where a project's files live on this machine.
class ProjectFolders {
public:
    virtual ~ProjectFolders() = default;

    // "<base>/Projects/<id>"; FileSystemError when the identifier is not one path component.
    virtual std::filesystem::path projectDirectoryURL(const AgentProject::ID& projectID) const = 0;
};

} // namespace vorlix
