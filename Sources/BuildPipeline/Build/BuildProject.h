#pragma once

#include "Client/Records/AppIcon.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <optional>

namespace vorlix {

// What a build knows of the project it builds.
struct BuildProject {
    // The icon a project description is written with: the service's PNG as it is, its Icon
    // Composer document as one; otherwise the symbol icon the configuration describes. Linux
    // has no symbol renderer yet, so that drawing gives what a failed one gives: PNG without
    // data (a JPEG, which would be redrawn from the configuration when it does not decode,
    // goes the same way).
    static BaseProject::AppIconSource appIconInput(const std::optional<AppIcon>& appIcon, const SymbolAppIconConfiguration& configuration);
};

} // namespace vorlix
