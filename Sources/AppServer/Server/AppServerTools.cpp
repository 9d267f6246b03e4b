// What agents are given to work with: the server's operations carried out by its tool
// catalogue and build describer (Tools/).
#include "AppServer/Server/AppServer.h"

#include "AppServer/Tools/AgentToolCatalog.h"
#include "AppServer/Tools/ProjectBuildDescriber.h"

namespace vorlix {

VorlixMCPToolRegistry AppServer::appToolDefinitions(const std::string& projectID)
{
    return m_toolCatalog->appToolDefinitions(projectID);
}

std::optional<BuildProject> AppServer::buildProjectDescription(const AgentProject::ID& projectID)
{
    return m_buildDescriber->buildProjectDescription(projectID);
}

} // namespace vorlix
