#pragma once

#include "AppServer/Server/AppServer.h"
#include "Client/Records/AgentProject.h"

#include <cstddef>
#include <memory>
#include <unordered_map>

namespace vorlix {

// The running turn of each project, at most one each. Main thread only.
class AgentSessionRegistry {
public:
    using AgentSession = AppServer::AgentSession;

    // None for a project without a running turn.
    std::shared_ptr<AgentSession> session(const AgentProject::ID& projectID) const;
    // The project's next turn replaces the one before; the one replaced is not stopped here.
    void setSession(const AgentProject::ID& projectID, std::shared_ptr<AgentSession> session);
    void removeSession(const AgentProject::ID& projectID) { m_sessions.erase(projectID); }
    std::size_t count() const { return m_sessions.size(); }
    // Ends every agent now and forgets them all (sign-out, shutdown).
    void forceStopAll();

private:
    std::unordered_map<AgentProject::ID, std::shared_ptr<AgentSession>> m_sessions;
};

} // namespace vorlix
