// The agent turn's operations, carried by the turn runner.
#include "AppServer/Server/AppServer.h"

#include "AppServer/Turns/TurnRunner.h"

namespace vorlix {

Task<> AppServer::commitTurnChanges(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID,
    std::optional<std::string> commitTitle, std::stop_token stop)
{
    return m_turnRunner->commitTurnChanges(std::move(projectID), std::move(conversationID), std::move(commitTitle), std::move(stop));
}

} // namespace vorlix
