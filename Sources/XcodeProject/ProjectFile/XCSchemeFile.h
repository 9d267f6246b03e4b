#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// A shared scheme (.xcscheme) as far as building and running it goes.
struct XCSchemeFile {
    struct BuildableReference {
        std::string blueprintName;
        std::string referencedContainer; // as written, prefix included
        bool operator==(const BuildableReference&) const = default;
    };

    struct Runnable {
        enum class Kind { buildableProduct, remote, path };
        Kind kind;
        std::optional<BuildableReference> buildableReference; // buildable products only
    };

    // An action the scheme has, with its configuration ("Debug" or "Release" when unnamed).
    struct Action {
        std::string buildConfiguration;
        std::optional<Runnable> runnable; // launch and profile actions only
    };

    std::string name; // the file name without ".xcscheme"
    std::optional<std::vector<BuildableReference>> buildActionEntries; // none without a build action
    std::optional<Action> launchAction;
    std::optional<Action> testAction;
    std::optional<Action> profileAction;
    std::optional<Action> analyzeAction;
    std::optional<Action> archiveAction;

    // Throws XcodeProjectFileError when the file cannot be read or is not well-formed XML.
    static XCSchemeFile read(const std::filesystem::path& path);
};

} // namespace vorlix
