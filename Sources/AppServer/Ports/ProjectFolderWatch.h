#pragma once

#include "Service/Records/AgentProject.h"

namespace vorlix {

// The watch on a project's folder, for a folder that was replaced under it.
class ProjectFolderWatch {
public:
    virtual ~ProjectFolderWatch() = default;

    // A folder renamed into place (a clone) is a new folder: a session watching the old one
    // watches it again and rescans it, so its subscribers see the new files. Nothing for a
    // project without a session.
    virtual void folderReplaced(const AgentProject::ID& projectID) = 0;
};

} // namespace vorlix
