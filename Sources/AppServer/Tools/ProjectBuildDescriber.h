#pragma once

#include "AppServer/Ports/ProjectBuildDescriptions.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "Service/Records/AgentProject.h"

#include <optional>

namespace vorlix {

class ProjectRegistry;
class ProjectTracking;

// The description the build pipeline gets of a project its agents build, made from the
// project's record and the platforms its folder supports. Main thread only; it holds no state
// of its own.
class ProjectBuildDescriber : public ProjectBuildDescriptions {
public:
    ProjectBuildDescriber(const ProjectRegistry& registry, const ProjectTracking& tracking);
    ProjectBuildDescriber(const ProjectBuildDescriber&) = delete;
    ProjectBuildDescriber& operator=(const ProjectBuildDescriber&) = delete;

    // None for a project the registry holds no record of.
    std::optional<BuildProject> buildProjectDescription(const AgentProject::ID& projectID) const override;
    std::optional<SupportedPlatforms> supportedPlatforms(const AgentProject::ID& projectID) const override;

private:
    const ProjectRegistry& m_projectRegistry;
    const ProjectTracking& m_projectTracking;
};

} // namespace vorlix
