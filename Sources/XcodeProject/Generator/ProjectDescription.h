#pragma once

#include "Base/Core/Error.h"
#include "Base/JSON/JSONCodec.h"
#include "Foundation/Versions/SemanticVersion.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix {

// A project as "Project.json" describes it, read into typed form: what the project generator
// adjusts, validates and writes out as an Xcode project. Keys are the ones the coding agents
// write; everything the writer does not need is left out.
struct ProjectDescription {
    enum class Platform { automatic, iOS, tvOS, macOS, watchOS, visionOS };
    enum class Destination { iOS, tvOS, macOS, macCatalyst, watchOS, visionOS };

    // A build setting: a text, or a list of texts (numbers and Booleans are read as texts).
    using SettingValue = std::variant<std::string, std::vector<std::string>>;
    using SettingTable = std::map<std::string, SettingValue>;

    struct Settings {
        SettingTable base;
        // Per configuration ("Debug", "Release"); lower-case names match too.
        std::map<std::string, SettingTable> configs;
        bool operator==(const Settings&) const = default;
    };

    // An Info.plist or entitlements file that the writer produces from its properties.
    struct PropertyListFile {
        std::string path;
        JSON properties = JSON::object();
        bool operator==(const PropertyListFile&) const = default;
    };

    struct Dependency {
        enum class Kind { target, sdk };
        Kind kind = Kind::target;
        // The target's name, or the system framework's file name ("StoreKit.framework").
        std::string reference;
        std::optional<std::vector<Destination>> destinationFilters;
        std::optional<bool> embed;
        std::optional<bool> codeSign;
        std::optional<bool> link;
        bool operator==(const Dependency&) const = default;
    };

    struct Source {
        std::string path;
        std::vector<std::string> excludes; // file or folder paths below `path`
        bool operator==(const Source&) const = default;
    };

    struct Target {
        std::string name;
        // The full product type identifier, "com.apple.product-type.application".
        std::string productType;
        Platform platform = Platform::iOS;
        std::optional<std::vector<Destination>> supportedDestinations;
        Settings settings;
        std::optional<PropertyListFile> info;
        std::optional<PropertyListFile> entitlements;
        std::optional<SemanticVersion> deploymentTarget;
        std::vector<Dependency> dependencies;
        std::vector<Source> sources;
        // The target's scheme options as written; the writer only asks whether there are any.
        std::optional<JSON> scheme;

        bool isApplication() const { return productType == applicationType; }
        bool isAppExtension() const { return productType == appExtensionType; }
        bool isWatchAppContainer() const { return productType == watchAppContainerType; }
        bool supports(Destination destination) const;
        bool operator==(const Target&) const = default;
    };

    static constexpr std::string_view applicationType = "com.apple.product-type.application";
    static constexpr std::string_view appExtensionType = "com.apple.product-type.app-extension";
    static constexpr std::string_view watchAppContainerType = "com.apple.product-type.application.watchapp2-container";

    std::filesystem::path basePath;
    std::string name;
    std::vector<Target> targets; // in the file's order
    Settings settings;

    Target* target(std::string_view name);
    const Target* target(std::string_view name) const;

    // Loads "Project.json" (or any file of its form). `projectRoot` becomes the base path;
    // `${NAME}` in texts is replaced from `variables`; `generatorVersion` is the version a file
    // may ask for at least ("minimumVersion"). Throws ProjectDescriptionError for a file that
    // is not a project description, DecodingError for text that is not JSON, and the file
    // system's error for a file that cannot be read.
    static ProjectDescription load(const std::filesystem::path& file, const std::filesystem::path& projectRoot,
        const std::map<std::string, std::string>& variables, const SemanticVersion& generatorVersion);
    // The same from a parsed value.
    static ProjectDescription fromJSON(const JSON& root, const std::filesystem::path& projectRoot,
        const std::map<std::string, std::string>& variables = {}, const SemanticVersion& generatorVersion = {});

    bool operator==(const ProjectDescription&) const = default;
};

std::string_view rawText(ProjectDescription::Platform platform);
std::string_view rawText(ProjectDescription::Destination destination);
std::optional<ProjectDescription::Platform> platformNamed(std::string_view text);
std::optional<ProjectDescription::Destination> destinationNamed(std::string_view text);

// A setting's single text; none for a list or a missing key.
const std::string* settingText(const ProjectDescription::SettingTable& table, std::string_view key);

// A file the project generator cannot turn into an Xcode project: a key of the wrong kind, an
// unknown product type or platform, a dependency on a target that does not exist, a path that
// leads out of the project folder.
class ProjectDescriptionError : public Error {
public:
    enum class Case { malformed, unknownTarget, pathOutsideProject, versionTooOld };

    ProjectDescriptionError(Case errorCase, std::string detail) : m_case(errorCase), m_detail(std::move(detail)) { }

    Case errorCase() const { return m_case; }
    std::string description() const override { return m_detail; }

private:
    Case m_case;
    std::string m_detail;
};

} // namespace vorlix
