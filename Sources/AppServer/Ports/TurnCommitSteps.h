#pragma once

#include "Service/Records/AgentProject.h"

namespace vorlix {

// What a turn's commit needs beyond the project's repository: its session.
class TurnCommitSteps {
public:
    virtual ~TurnCommitSteps() = default;

    // Makes the session of a project not in use yet (repository, folder watch, git chain) and
    // hands it to the registry, where the commit finds it; nothing when there is one.
    virtual void openProjectSession(const AgentProject::ID& projectID) = 0;
};

} // namespace vorlix
