/*
 * Keeps one shared session per project in an unordered map, where callers look it up, replace it
 * or stop them all.
 */
#include "AppServer/Server/AgentSessionRegistry.h"

#include "AppServer/Server/AppServerAgentSession.h"

namespace vorlix {

std::shared_ptr<AgentSessionRegistry::AgentSession> AgentSessionRegistry::session(const AgentProject::ID& projectID) const
{
    const auto found = m_sessions.find(projectID);
    return found == m_sessions.end() ? nullptr : found->second;
}

void AgentSessionRegistry::setSession(const AgentProject::ID& projectID, std::shared_ptr<AgentSession> session)
{
    m_sessions.insert_or_assign(projectID, std::move(session));
}

void AgentSessionRegistry::forceStopAll()
{
    // Each stored pointer is dereferenced unchecked, so setSession must not be given null.
    for (auto& [projectID, session] : m_sessions)
        session->forceStop();
    m_sessions.clear();
}

} // namespace vorlix
