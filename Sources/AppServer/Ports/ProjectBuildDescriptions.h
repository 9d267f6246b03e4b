#pragma once

#include "BuildPipeline/Build/BuildProject.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Service/Records/AgentProject.h"

#include <optional>

namespace vorlix {

// What the build pipeline is given to build an agent project: its identity, name and
// platforms; none without a record.
class ProjectBuildDescriptions {
public:
    virtual ~ProjectBuildDescriptions() = default;

    virtual std::optional<BuildProject> buildProjectDescription(const AgentProject::ID& projectID) const = 0;
    // The platforms the project's folder was found to support; none before it was opened or
    // scanned.
    virtual std::optional<SupportedPlatforms> supportedPlatforms(const AgentProject::ID& projectID) const = 0;
};

} // namespace vorlix
