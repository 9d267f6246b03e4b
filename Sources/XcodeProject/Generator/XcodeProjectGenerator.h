#pragma once

#include "Base/Core/Error.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "XcodeProject/Generator/ProjectDescription.h"
#include "XcodeProject/Validation/ProjectValidator.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix {

struct BaseProject;

// Writes the Xcode project of a project folder into a fresh temporary workspace: the folder
// is copied there, its "Project.json" loaded, adjusted for the build's signing, validated and
// written out. The user's folder is only read.
struct XcodeProjectGenerator {
    struct GeneratedProject {
        std::filesystem::path projectURL; // the written ".xcodeproj"
        std::filesystem::path workspaceURL; // everything generated lies inside; the caller deletes it
        std::string schemeName;
        std::optional<std::string> deploymentTarget; // "17.0", "17.2.1"
        std::vector<ProjectDiagnostic> diagnostics; // warnings included, in the validator's order
    };

    // Builds and exports sign to run locally; a distribution archive signs for the App Store
    // under the bundle identifier of the app record that receives it.
    struct GenerationMode {
        struct Editor {
            bool operator==(const Editor&) const = default;
        };
        struct Distribution {
            std::string bundleID;
            bool operator==(const Distribution&) const = default;
        };
        std::variant<Editor, Distribution> value;

        static GenerationMode editor() { return { Editor {} }; }
        static GenerationMode distribution(std::string bundleID) { return { Distribution { std::move(bundleID) } }; }
        bool operator==(const GenerationMode&) const = default;
    };

    class GenerationError : public Error {
    public:
        enum class Case { invalidJSON, validationFailed };

        static GenerationError invalidJSON(std::string detail) { return GenerationError(Case::invalidJSON, std::move(detail)); }
        static GenerationError validationFailed(std::string detail) { return GenerationError(Case::validationFailed, std::move(detail)); }

        Case errorCase() const { return m_case; }
        const std::string& detail() const { return m_detail; }
        std::string description() const override;

    private:
        GenerationError(Case errorCase, std::string detail) : m_case(errorCase), m_detail(std::move(detail)) { }
        Case m_case;
        std::string m_detail;
    };

    // A previewable application target of "Project.json".
    struct PreviewTarget {
        std::string name;
        std::optional<std::string> bundleIdentifier;
        SupportedPlatforms platforms;
        std::optional<std::string> companionBundleIdentifier; // watch apps: the iPhone app's identifier
        bool operator==(const PreviewTarget&) const = default;
    };

    // "VorlixBuild", "VorlixDistribute", "VorlixExport": the first part of each workspace's name.
    std::string workspacePrefix;

    // Throws the file system's errors, GenerationError, and the loader's and writer's errors
    // (ProjectDescriptionError for a description the writer cannot take). A failed generation
    // leaves no workspace behind.
    GeneratedProject generate(const std::filesystem::path& projectFolder, const GenerationMode& mode = GenerationMode::editor()) const;
    // The same from a base project, signed to run locally: its files and asset catalog in
    // "<workspace>/<name>/<name>", an Icon Composer icon as "<workspace>/<name>/AppIcon.icon",
    // the project beside them. The scheme is the project's name; there is no deployment
    // target. A name that is not a single folder name is refused before anything is made.
    GeneratedProject generate(const BaseProject& project) const;

    // A new, empty workspace: "<prefix>-<UUID>" in the user's temporary folder.
    std::filesystem::path makeWorkspace() const;

    // Signing to run on this Mac: every macOS target (by platform or supported destination,
    // Mac Catalyst aside) without "CODE_SIGN_IDENTITY[sdk=macosx*]" gets "-".
    static void applyLocalMacSigning(ProjectDescription& project);
    // The validation gate over the default rules: all diagnostics pass through; any error stops
    // with validationFailed, one line per error.
    static std::vector<ProjectDiagnostic> validate(const ProjectDescription& project);
    static std::vector<ProjectDiagnostic> validate(const ProjectDescription& project, const ProjectValidator& validator);
    // Writes the project and its property lists; returns the ".xcodeproj".
    static std::filesystem::path writeProject(const ProjectDescription& project);

    // Distribution adjustments, applied in this order for a distribution archive.
    static void applyVersionVariables(ProjectDescription& project);
    static void applyDistributionBundleIdentifier(const std::string& bundleID, ProjectDescription& project);
    static void wrapWatchOnlyApp(const std::string& bundleIdentifier, ProjectDescription& project);

    // What "Project.json" says without generating it. None of these fails: a missing or
    // malformed file is a project without targets.
    static std::vector<PreviewTarget> previewTargets(const std::filesystem::path& projectFolder);
    // The union of the preview targets' platforms; iPhone alone when there are none.
    static SupportedPlatforms previewTargetPlatforms(const std::filesystem::path& projectFolder);
    // The first preview target on iPhone or iPad, else the first one: its bundle identifier.
    static std::optional<std::string> primaryBundleIdentifier(const std::filesystem::path& projectFolder);
    // Whether a target's "info"/"properties" hold a location usage description; false for a
    // file that cannot be read or is no description.
    static bool projectRequestsLocation(const std::filesystem::path& descriptionFile);
    static bool projectRequestsLocation(std::string_view descriptionData);

    // Every value stored under `key` anywhere inside `value`, the one directly under it first.
    static std::vector<JSON> settingValues(std::string_view key, const JSON& value);
    // The first non-empty text among the values under `key` in the target's "settings".
    static std::optional<std::string> firstSettingText(std::string_view key, const JSON& target);
};

} // namespace vorlix
