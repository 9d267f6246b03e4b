#pragma once

#include "Service/Records/AgentProject.h"

namespace vorlix {

// What keeps a project's session open once no operation holds it: a connection's subscriptions
// that name the project, previews that wait out their grace period.
class ProjectSessionUsers {
public:
    virtual ~ProjectSessionUsers() = default;

    virtual bool usesProjectSession(const AgentProject::ID& projectID) const = 0;
};

} // namespace vorlix
