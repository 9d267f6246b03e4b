#pragma once

#include "BuildPipeline/Build/BuildProject.h"
#include "Service/Records/AgentProject.h"
#include "Tools/Registry/VorlixMCPToolRegistry.h"

#include <optional>
#include <string>

namespace vorlix {

class AppServer;
class ProjectRegistry;
class ProjectTracking;

// What a project's agents are given to work with: the tools they reach through the command
// socket, and the description the build pipeline gets of the project they build. Main thread
// only; it holds no state of its own.
class AgentToolCatalog {
public:
    AgentToolCatalog(AppServer& server, const ProjectRegistry& registry, const ProjectTracking& tracking);

    VorlixMCPToolRegistry appToolDefinitions(const std::string& projectID);
    std::optional<BuildProject> buildProjectDescription(const AgentProject::ID& projectID) const;

private:
    AppServer& m_server;
    const ProjectRegistry& m_projectRegistry;
    const ProjectTracking& m_projectTracking;
};

} // namespace vorlix
