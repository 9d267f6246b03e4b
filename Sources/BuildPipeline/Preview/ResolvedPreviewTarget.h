#pragma once

#include "Foundation/Platforms/SupportedPlatforms.h"

#include <optional>
#include <string>

namespace vorlix {

// One buildable preview target of a project folder or an imported project.
struct ResolvedPreviewTarget {
    // Matched against the target of a slot; a group run builds with it as the target name.
    std::string targetID;
    // Names the target's slots when it has no bundle identifier.
    std::string buildTargetName;
    // Of the app the target produces; may be empty.
    std::string bundleIdentifier;
    SupportedPlatforms platforms;
    // The phone app a watch app belongs to.
    std::optional<std::string> companionTargetID;

    bool operator==(const ResolvedPreviewTarget&) const = default;
};

} // namespace vorlix
