// What agents are given to work with: the server's operations carried out by its tool
// catalogue (Tools/).
#include "AppServer/Server/AppServer.h"

#include "AppServer/Tools/AgentToolCatalog.h"

namespace vorlix {

VorlixMCPToolRegistry AppServer::appToolDefinitions(const std::string& projectID)
{
    return m_toolCatalog->appToolDefinitions(projectID);
}

} // namespace vorlix
