#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The shared scheme of a generated project (xcshareddata/xcschemes/<name>.xcscheme): builds
// its targets for every action, runs and profiles the runnable one, archives in Release.
struct XcodeSchemeWriter {
    struct Buildable {
        std::string name; // the target's name
        std::string blueprintIdentifier; // its object identifier in project.pbxproj
        std::string buildableName; // its product's file name ("App.app")
    };

    static std::string sharedScheme(const std::string& projectName, const std::vector<Buildable>& built, const std::optional<Buildable>& runnable);
};

} // namespace vorlix
