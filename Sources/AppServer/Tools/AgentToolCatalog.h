#pragma once

#include "AppServer/Ports/ProjectBuildDescriptions.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "Service/Records/AgentProject.h"
#include "Tools/Registry/VorlixMCPToolRegistry.h"

#include <functional>
#include <optional>
#include <string>

namespace vorlix {

class AppServer;
class ProjectRegistry;
class ProjectTracking;

// What a project's agents are given to work with: the tools they reach through the command
// socket, and the description the build pipeline gets of the project they build. Main thread
// only; it holds no state of its own.
class AgentToolCatalog : public ProjectBuildDescriptions {
public:
    // What the catalog hands out that tests replace: the build description, the catalog's own
    // (describeBuild) unless replaced.
    struct Ports {
        std::function<std::optional<BuildProject>(const AgentProject::ID&)> buildProjectDescription;
    };

    AgentToolCatalog(AppServer& server, const ProjectRegistry& registry, const ProjectTracking& tracking);
    AgentToolCatalog(const AgentToolCatalog&) = delete;
    AgentToolCatalog& operator=(const AgentToolCatalog&) = delete;

    Ports& ports() { return m_ports; }

    VorlixMCPToolRegistry appToolDefinitions(const std::string& projectID);
    // Through the port.
    std::optional<BuildProject> buildProjectDescription(const AgentProject::ID& projectID) const override;

private:
    std::optional<BuildProject> describeBuild(const AgentProject::ID& projectID) const;

    AppServer& m_server;
    const ProjectRegistry& m_projectRegistry;
    const ProjectTracking& m_projectTracking;
    Ports m_ports;
};

} // namespace vorlix
