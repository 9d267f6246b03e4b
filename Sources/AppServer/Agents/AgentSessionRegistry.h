#pragma once

#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Lifetime/SignOutStep.h"
#include "AppServer/Ports/RunningTurns.h"
#include "Service/Records/AgentProject.h"

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vorlix {

// The running turn of each project, at most one each. Main thread only.
class AgentSessionRegistry : public RunningTurns, public SignOutStep {
public:
    using AgentSession = AppServerAgentSession;

    // None for a project without a running turn.
    std::shared_ptr<AgentSession> session(const AgentProject::ID& projectID) const;
    // The project's next turn replaces the one before; the one replaced is not stopped here.
    void setSession(const AgentProject::ID& projectID, std::shared_ptr<AgentSession> session);
    // Forgets the project's turn; a run its stop left ending is kept for the next turn.
    void removeSession(const AgentProject::ID& projectID);
    std::size_t count() const { return m_sessions.size(); }
    // The projects with a running turn, in no particular order.
    std::vector<AgentProject::ID> projectIDs() const;
    bool hasRunningTurn(const AgentProject::ID& projectID) const override { return session(projectID) != nullptr; }
    // Ends every agent now and forgets them all (sign-out, shutdown).
    void forceStopAll();
    void forgetUser() override { forceStopAll(); }
    // The runs of the project's stopped turns that had not ended when their turns were
    // forgotten, handed over once: a stopped program saves its conversation as it ends, and the
    // next turn's program resumes from what it saved.
    std::vector<AgentSession::RunningTask> takeStoppedRuns(const AgentProject::ID& projectID);

private:
    void stopWork() override { forceStopAll(); }
    void keepStoppedRun(const AgentProject::ID& projectID, const AgentSession& session);

    std::unordered_map<AgentProject::ID, std::shared_ptr<AgentSession>> m_sessions;
    std::unordered_map<AgentProject::ID, std::vector<AgentSession::RunningTask>> m_stoppedRuns;
};

} // namespace vorlix
