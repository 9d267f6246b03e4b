#pragma once

#include "ProjectProtocol/Protocol/AppServerRestoreState.h"
#include "Service/Records/AgentProject.h"

#include <unordered_map>

namespace vorlix {

// Which projects show an earlier version of themselves. A project without an entry is idle.
// Main thread only.
class ProjectRestoreStates {
public:
    AppServerRestoreState state(const AgentProject::ID& projectID) const;
    bool isPreviewing(const AgentProject::ID& projectID) const { return !state(projectID).isIdle(); }
    void set(const AgentProject::ID& projectID, AppServerRestoreState state) { m_states[projectID] = std::move(state); }
    void removeProject(const AgentProject::ID& projectID) { m_states.erase(projectID); }
    void clear() { m_states.clear(); }

private:
    std::unordered_map<AgentProject::ID, AppServerRestoreState> m_states;
};

} // namespace vorlix
