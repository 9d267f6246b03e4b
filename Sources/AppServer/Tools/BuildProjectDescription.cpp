// The description the build pipeline gets of an agent project. Only its identity, name and
// platforms come from the project; the rest is fixed, since the project's own files say what
// the build needs.
#include "AppServer/Tools/ProjectBuildDescriber.h"

#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Service/Environment/AppInfo.h"

namespace vorlix {

ProjectBuildDescriber::ProjectBuildDescriber(const ProjectRegistry& registry, const ProjectTracking& tracking)
    : m_projectRegistry(registry)
    , m_projectTracking(tracking)
{
}

std::optional<SupportedPlatforms> ProjectBuildDescriber::supportedPlatforms(const AgentProject::ID& projectID) const
{
    return m_projectTracking.supportedPlatforms(projectID);
}

std::optional<BuildProject> ProjectBuildDescriber::buildProjectDescription(const AgentProject::ID& projectID) const
{
    const AppServerProjectRecord* record = m_projectRegistry.record(projectID);
    if (!record)
        return std::nullopt;
    // The record's own platforms, accent colour and icon are not consulted.
    SupportedPlatforms platforms = m_projectTracking.supportedPlatforms(projectID).value_or(SupportedPlatforms(true, false, false, false));
    return BuildProject(ProjectReference(projectID), record->name, "1.0", std::string(defaultVersionString), ProjectCapabilities {},
        std::nullopt, SymbolAppIconConfiguration { "app", "#007AFF", "#FFFFFF", "#000000" }, platforms);
}

} // namespace vorlix
