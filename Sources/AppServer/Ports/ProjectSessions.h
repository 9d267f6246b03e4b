#pragma once

#include "Service/Records/AgentProject.h"

#include <memory>

namespace vorlix {

class AppServerProjectSession;

// The sessions of projects in use, each made on first use: repository, folder watch, git chain.
class ProjectSessions {
public:
    virtual ~ProjectSessions() = default;

    virtual std::shared_ptr<AppServerProjectSession> projectSession(const AgentProject::ID& projectID) = 0;
};

} // namespace vorlix
