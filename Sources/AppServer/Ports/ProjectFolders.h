#pragma once

#include "Service/Records/AgentProject.h"

#include <filesystem>

namespace vorlix {

// Where a project's folders lie under the base folder.
class ProjectFolders {
public:
    virtual ~ProjectFolders() = default;

    // Neither created nor checked on disk; an identifier that is not exactly one path component
    // is refused with a FileSystemError.
    virtual std::filesystem::path projectDirectoryURL(const AgentProject::ID& projectID) const = 0;
    // The folder its Mac builds go to, named as the project's folder is.
    virtual std::filesystem::path buildsDirectoryURL(const AgentProject::ID& projectID) const = 0;
    // The project folder's ".git" entry, whose presence says the project has a history.
    std::filesystem::path gitDirectoryURL(const AgentProject::ID& projectID) const { return projectDirectoryURL(projectID) / ".git"; }
};

} // namespace vorlix
