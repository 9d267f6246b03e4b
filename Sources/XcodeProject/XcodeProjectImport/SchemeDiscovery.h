#pragma once

#include "XcodeProject/ProjectFile/PBXProjectFile.h"
#include "XcodeProject/ProjectFile/XCSchemeFile.h"
#include "XcodeProject/XcodeProjectImport/ImportedXcodeProject.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlix {

// One scheme of a container: shared in its xcshareddata folder, or made up for a target no
// scheme builds.
struct SchemeDefinition {
    struct BuildableReference {
        std::string blueprintName;
        std::string referencedContainerPath;
        auto operator<=>(const BuildableReference&) const = default;
    };

    std::string name;
    ImportedXcodeProject::Container ownerContainer;
    std::optional<std::string> primaryBuildConfiguration;
    std::vector<BuildableReference> buildableReferences;

    SchemeDefinition(std::string name, ImportedXcodeProject::Container ownerContainer,
                     std::optional<std::string> primaryBuildConfiguration,
                     std::vector<BuildableReference> buildableReferences);
    SchemeDefinition(const XCSchemeFile& scheme, ImportedXcodeProject::Container ownerContainer);
};

// A native target of one project, named by the project's standardized bundle path.
struct TargetIdentity {
    std::string xcodeProjectPath;
    std::string targetName;
    auto operator<=>(const TargetIdentity&) const = default;
};

namespace SchemeDiscovery {

// Every scheme of a container in scheme order; the first failure fails the whole call.
std::vector<SchemeDefinition> discoverSchemes(const ImportedXcodeProject::Container& container);
// The same, leaving the projects it opened in `projects` by standardized bundle path: the
// container's own, or every project its workspace names.
std::vector<SchemeDefinition> discoverSchemes(const ImportedXcodeProject::Container& container,
                                              std::map<std::string, PBXProjectFile>& projects);

// The project bundle a reference names, beside its scheme's owner; none for an empty name.
std::optional<std::filesystem::path> resolveReferencedProject(const SchemeDefinition::BuildableReference& reference,
                                                              const ImportedXcodeProject::Container& ownerContainer);

std::vector<SchemeDefinition> sharedSchemes(const ImportedXcodeProject::Container& container);
std::set<TargetIdentity> coveredTargets(const std::vector<SchemeDefinition>& schemes);
std::vector<SchemeDefinition> synthesizedSchemes(const ImportedXcodeProject::Container& container, const PBXProjectFile& project,
                                                 const std::set<TargetIdentity>& excluding);
// `project` is asked for once the shared schemes have been read.
std::vector<SchemeDefinition> projectSchemes(const ImportedXcodeProject::Container& container,
                                             const std::set<TargetIdentity>& alsoExcluding,
                                             const std::function<const PBXProjectFile&()>& project);

} // namespace SchemeDiscovery

} // namespace vorlix
