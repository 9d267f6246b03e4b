#pragma once

#include "AI/Model/ProjectCapabilities.h"
#include "Service/Records/AppIcon.h"
#include "Service/Records/ProjectReference.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <optional>
#include <string>

namespace vorlix {

struct ClassicProject;

// The build pipeline's description of the project it builds: identity, name, marketing
// version, minimum OS version (the fallback deployment target), capabilities, icon and the
// platforms it runs on.
struct BuildProject {
    ProjectReference reference;
    std::string name;
    std::string version;
    std::string minOSVersion;
    ProjectCapabilities capabilities;
    std::optional<AppIcon> appIcon;
    SymbolAppIconConfiguration iconConfiguration;
    SupportedPlatforms supportedPlatforms;

    BuildProject(ProjectReference reference, std::string name, std::string version, std::string minOSVersion, ProjectCapabilities capabilities,
        std::optional<AppIcon> appIcon, SymbolAppIconConfiguration iconConfiguration, SupportedPlatforms supportedPlatforms);
    // A classic project of the service builds for the iPhone alone, whatever its kind.
    explicit BuildProject(const ClassicProject& project);

    // The identifier text of the reference, whichever its case.
    const std::string& projectID() const;

    // The icon the project generator lays out for this project.
    BaseProject::AppIconSource appIconInput() const { return appIconInput(appIcon, iconConfiguration); }

    // The uploaded icon when it decodes (strict Base64; a JPEG is redrawn as PNG, an Icon
    // Composer document passed on as one); otherwise the symbol icon of the configuration,
    // drawn 1024 points square without rounded corners. A symbol that cannot be drawn gives a
    // PNG without data.
    static BaseProject::AppIconSource appIconInput(const std::optional<AppIcon>& appIcon, const SymbolAppIconConfiguration& configuration);
};

} // namespace vorlix
