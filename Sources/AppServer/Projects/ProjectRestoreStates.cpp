/*
 * Reading goes through `find`, so asking about a project without an entry adds none.
 */
#include "AppServer/Projects/ProjectRestoreStates.h"

namespace vorlix {

AppServerRestoreState ProjectRestoreStates::state(const AgentProject::ID& projectID) const
{
    const auto found = m_states.find(projectID);
    return found == m_states.end() ? AppServerRestoreState {} : found->second;
}

} // namespace vorlix
