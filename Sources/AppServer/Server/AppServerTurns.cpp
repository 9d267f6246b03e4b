// The agent turn's operations, carried by the turn runner.
#include "AppServer/Server/AppServer.h"

#include "AppServer/Turns/TurnRunner.h"

namespace vorlix {

Task<> AppServer::handleAgentOutputLine(std::string line, AgentProject::ID projectID, std::stop_token stop)
{
    return m_turnRunner->handleAgentOutputLine(std::move(line), std::move(projectID), std::move(stop));
}

} // namespace vorlix
