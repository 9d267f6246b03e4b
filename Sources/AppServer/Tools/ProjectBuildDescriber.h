#pragma once

#include "AppServer/Ports/ProjectBuildDescriptions.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "Service/Records/AgentProject.h"

#include <functional>
#include <optional>

namespace vorlix {

class ProjectRegistry;
class ProjectTracking;

// The description the build pipeline gets of a project its agents build, made from the
// project's record and the platforms its folder supports. Main thread only; it holds no state
// of its own.
class ProjectBuildDescriber : public ProjectBuildDescriptions {
public:
    // What the describer hands out that tests replace: the build description, the describer's
    // own (describeBuild) unless replaced.
    struct Ports {
        std::function<std::optional<BuildProject>(const AgentProject::ID&)> buildProjectDescription;
    };

    ProjectBuildDescriber(const ProjectRegistry& registry, const ProjectTracking& tracking);
    ProjectBuildDescriber(const ProjectBuildDescriber&) = delete;
    ProjectBuildDescriber& operator=(const ProjectBuildDescriber&) = delete;

    Ports& ports() { return m_ports; }

    // Through the port.
    std::optional<BuildProject> buildProjectDescription(const AgentProject::ID& projectID) const override;
    std::optional<SupportedPlatforms> supportedPlatforms(const AgentProject::ID& projectID) const override;

private:
    std::optional<BuildProject> describeBuild(const AgentProject::ID& projectID) const;

    const ProjectRegistry& m_projectRegistry;
    const ProjectTracking& m_projectTracking;
    Ports m_ports;
};

} // namespace vorlix
