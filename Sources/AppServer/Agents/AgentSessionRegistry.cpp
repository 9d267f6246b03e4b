/*
 * Holds the current session of each project and, apart from it, the stopped runs that had not
 * finished when their session was replaced, removed or force-stopped. Those three paths go through
 * keepStoppedRun(), and takeStoppedRuns() hands the collected runs to the caller once.
 */
#include "AppServer/Agents/AgentSessionRegistry.h"

#include "AppServer/Agents/AppServerAgentSession.h"

namespace vorlix {

std::shared_ptr<AgentSessionRegistry::AgentSession> AgentSessionRegistry::session(const AgentProject::ID& projectID) const
{
    const auto found = m_sessions.find(projectID);
    return found == m_sessions.end() ? nullptr : found->second;
}

void AgentSessionRegistry::setSession(const AgentProject::ID& projectID, std::shared_ptr<AgentSession> session)
{
    // Done before the map entry is overwritten, which may release the old session. The old session
    // is not stopped here; only a run it already lists as stopped is kept.
    if (const auto replaced = this->session(projectID))
        keepStoppedRun(projectID, *replaced);
    m_sessions.insert_or_assign(projectID, std::move(session));
}

void AgentSessionRegistry::removeSession(const AgentProject::ID& projectID)
{
    const auto found = m_sessions.find(projectID);
    if (found == m_sessions.end())
        return;
    keepStoppedRun(projectID, *found->second);
    m_sessions.erase(found);
}

std::vector<AgentProject::ID> AgentSessionRegistry::projectIDs() const
{
    std::vector<AgentProject::ID> ids;
    ids.reserve(m_sessions.size());
    for (const auto& [projectID, session] : m_sessions)
        ids.push_back(projectID);
    return ids;
}

void AgentSessionRegistry::forceStopAll()
{
    for (auto& [projectID, session] : m_sessions) {
        session->forceStop();
        // Comes after forceStop(), so that a stopped run recorded by that call is seen.
        keepStoppedRun(projectID, *session);
    }
    m_sessions.clear();
}

std::vector<AgentSessionRegistry::AgentSession::RunningTask> AgentSessionRegistry::takeStoppedRuns(const AgentProject::ID& projectID)
{
    const auto found = m_stoppedRuns.find(projectID);
    if (found == m_stoppedRuns.end())
        return {};
    // Moved out before the erase destroys the vector; a second call returns nothing until another
    // run is kept.
    auto runs = std::move(found->second);
    m_stoppedRuns.erase(found);
    std::erase_if(runs, [](const AgentSession::RunningTask& run) { return run.isFinished(); });
    return runs;
}

void AgentSessionRegistry::keepStoppedRun(const AgentProject::ID& projectID, const AgentSession& session)
{
    auto& runs = m_stoppedRuns[projectID];
    // Runs that have ended are let go here, so a project stopped again and again keeps few.
    std::erase_if(runs, [](const AgentSession::RunningTask& run) { return run.isFinished(); });
    if (session.stoppedRun && !session.stoppedRun->isFinished())
        runs.push_back(*session.stoppedRun);
    // The lookup above creates an entry even when there is nothing to keep, so an empty one is
    // dropped again. The reference is dead after this.
    if (runs.empty())
        m_stoppedRuns.erase(projectID);
}

} // namespace vorlix
