#pragma once

#include "Base/Async/Task.h"
#include "XcodeProject/ProjectFile/PBXProjectFile.h"
#include "XcodeProject/XcodeProjectImport/ImportedXcodeProject.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// One runnable application target of a container, as the inspector read it: the same facts
// the imported project keeps. `container` is the owner of the scheme that builds it: a
// workspace, even when the target lives in one of its projects.
using DiscoveredAppTarget = ImportedXcodeProject::RunnableTarget;

// An application target with what leads to its app icon.
struct DiscoveredAppTargetWithIcon {
    DiscoveredAppTarget target;
    std::optional<std::string> appIconName;
    std::vector<std::filesystem::path> assetCatalogRoots;
};

// What the importer asks of one container at a time. Failures may be XcodeProjectImportError
// or any other error; the importer tells them apart.
class XcodeProjectInspecting {
public:
    virtual ~XcodeProjectInspecting() = default;
    virtual Task<std::vector<ImportedXcodeProject::RunnableTarget>> runnableTargets(ImportedXcodeProject::Container container, std::stop_token stop = {}) const = 0;
    virtual std::vector<DiscoveredAppTargetWithIcon> appTargetsWithIcons(const ImportedXcodeProject::Container& container) const = 0;
};

// Build settings as texts: a list setting is its items joined with single spaces; values of
// other kinds are left out.
std::map<std::string, std::string> buildSettingTexts(const PropertyList::Dictionary& settings);

// Reads a container's project files (never running xcodebuild) and reports its application
// targets. Keeps nothing between calls.
class XcodeProjProjectInspector final : public XcodeProjectInspecting {
public:
    using Settings = std::map<std::string, std::string>;

    // Chains of references deeper than this are left as written: the visited names already end
    // cycles, this bounds the work a long chain of distinct names can cause.
    static constexpr std::size_t maximumExpansionDepth = 32;
    // The depth alone does not bound the work: settings that each name the next twice double it
    // at every level. One expansion makes at most this many substitutions, and makes none once
    // its text is this long; the references left over stay as written.
    static constexpr std::size_t maximumExpansionSubstitutions = 4096;
    static constexpr std::size_t maximumExpandedLength = 64 * 1024;

    Task<std::vector<ImportedXcodeProject::RunnableTarget>> runnableTargets(ImportedXcodeProject::Container container, std::stop_token stop = {}) const override;
    std::vector<DiscoveredAppTargetWithIcon> appTargetsWithIcons(const ImportedXcodeProject::Container& container) const override;

    // Synchronous body of runnableTargets; throws noRunnableApplicationSchemes when none qualify.
    std::vector<ImportedXcodeProject::RunnableTarget> runnableTargetsNow(const ImportedXcodeProject::Container& container) const;

    // `$(NAME)` and `${NAME}` references replaced by the settings' values, expanded in turn; a
    // name that is undefined or already being expanded stays as written. The only modifier
    // applied is ":rfc1034identifier".
    static std::string expandVariables(std::string_view text, const Settings& settings, const std::set<std::string>& visited);
    // The setting expanded and trimmed; none when missing or empty.
    static std::optional<std::string> resolvedSetting(const std::string& name, const Settings& settings);
    static std::string rfc1034Identifier(std::string_view text);
    static std::optional<std::string> supportedPlatforms(std::string_view sdkRoot);
    // The configuration of that name, else the list's default, else its first.
    static const PBXProjectFile::BuildConfiguration* buildConfiguration(const std::optional<PBXProjectFile::ConfigurationList>& list,
                                                                      const std::optional<std::string>& name);
    // The raw settings of a target for a configuration: project file and settings, then the
    // target's, each later one replacing earlier values. Throws the reader's errors.
    static Settings rawSettings(const PBXProjectFile& project, const PBXProjectFile::NativeTarget& target,
                                const std::filesystem::path& projectPath, const std::optional<std::string>& configuration);

private:
    struct Context;
    // The contexts point into `projects`, which the caller keeps for as long as it uses them.
    std::vector<Context> appTargetContexts(const ImportedXcodeProject::Container& container,
                                           std::map<std::string, PBXProjectFile>& projects) const;
};

} // namespace vorlix
