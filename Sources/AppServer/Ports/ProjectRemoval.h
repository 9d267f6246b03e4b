#pragma once

#include "Service/Records/AgentProject.h"

namespace vorlix {

// The end of a project's state in the server once its folders are gone.
class ProjectRemoval {
public:
    virtual ~ProjectRemoval() = default;

    // Drops the project from the registry and every per-project table (its session torn down,
    // its branch refresh ended), saves and tells every project-list subscription; an unknown
    // project still saves and is still told. The folders are the caller's. A failed save is
    // thrown, with the state already dropped and nothing told.
    virtual void removeProject(const AgentProject::ID& projectID) = 0;
};

} // namespace vorlix
