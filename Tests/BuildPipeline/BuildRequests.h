/*
 * Builds ready-made projects and build requests, so that a test states only the fields it cares
 * about.
 */
#pragma once

#include "BuildPipeline/Build/BuildSettings.h"

#include <filesystem>
#include <string>

namespace vorlix::test {

// A project of the service as builds see it: "Sample", version 1.0, minimum OS 17.0, iPhone.
inline BuildProject sampleBuildProject(ProjectCapabilities capabilities = {}, std::string minOSVersion = "17.0")
{
    // Tests that expect a fallback bundle identifier rely on the ID "proj-1".
    return BuildProject(ProjectReference(AgentProjectID("proj-1")), "Sample", "1.0", std::move(minOSVersion), std::move(capabilities), std::nullopt,
        SymbolAppIconConfiguration::defaultConfiguration(), SupportedPlatforms(true, false, false, false));
}

// Targets the simulator and leaves the trailing optional fields unset; callers assign them on the
// returned value.
inline BuildSettings buildRequest(BuildSettings::Source source, BuildProject project = sampleBuildProject())
{
    return BuildSettings { std::move(project), std::move(source), BuildSettings::Destination::simulator(), Device::Family::iphone, std::nullopt,
        std::nullopt, std::nullopt };
}

} // namespace vorlix::test
