#pragma once

#include "Service/Records/AgentProject.h"

#include <memory>

namespace vorlix {

class AppServerProjectSession;

// What a turn's commit needs beyond the project's repository: its session.
class TurnCommitSteps {
public:
    virtual ~TurnCommitSteps() = default;

    // Makes the session of a project not in use yet (repository, folder watch, git chain), where
    // the commit then finds it; nothing when there is one.
    virtual void openProjectSession(const AgentProject::ID& projectID) = 0;
    // The session of a project in use; none for one not in use.
    virtual std::shared_ptr<AppServerProjectSession> session(const AgentProject::ID& projectID) const = 0;
};

} // namespace vorlix
