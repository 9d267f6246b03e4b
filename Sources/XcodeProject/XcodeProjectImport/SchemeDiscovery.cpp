/*
 * Builds the scheme list of a project or workspace from two sources: scheme files on disk, and
 * schemes made up for native targets that those files don't build. The files are read first,
 * because the targets they reference form the exclusion set for the made-up ones. For a workspace,
 * its own shared schemes are read, then each of its projects goes through the same steps with the
 * workspace's covered targets excluded too. Targets are matched by project path text and name, so
 * both sides must spell a path alike. Errors from reading files pass to the caller, and no partial
 * list is returned.
 */
#include "XcodeProject/XcodeProjectImport/SchemeDiscovery.h"

#include "XcodeProject/ProjectFile/PBXProjectFile.h"
#include "XcodeProject/XcodeProjectImport/FinderOrder.h"
#include "XcodeProject/XcodeProjectImport/StandardizedPath.h"
#include "XcodeProject/XcodeProjectImport/WorkspaceReferenceParser.h"

#include <algorithm>
#include <system_error>

namespace vorlix {

namespace fs = std::filesystem;
using Container = ImportedXcodeProject::Container;

namespace {

// References with equal names keep their incoming order, which for a scheme file is by container
// path, as they come out of a set.
void sortReferences(std::vector<SchemeDefinition::BuildableReference>& references)
{
    std::stable_sort(references.begin(), references.end(), [](const auto& a, const auto& b) {
        return localizedStandardCompare(a.blueprintName, b.blueprintName) < 0;
    });
}

// The owner's path separates schemes of the same name, which a workspace can have when several
// projects share one.
void sortSchemes(std::vector<SchemeDefinition>& schemes)
{
    std::stable_sort(schemes.begin(), schemes.end(), [](const SchemeDefinition& a, const SchemeDefinition& b) {
        const auto byName = localizedStandardCompare(a.name, b.name);
        if (byName != 0)
            return byName < 0;
        return localizedStandardCompare(a.ownerContainer.path.native(), b.ownerContainer.path.native()) < 0;
    });
}

} // namespace

SchemeDefinition::SchemeDefinition(std::string schemeName, Container owner, std::optional<std::string> configuration,
                                   std::vector<BuildableReference> references)
    : name(std::move(schemeName))
    , ownerContainer(std::move(owner))
    , primaryBuildConfiguration(std::move(configuration))
    , buildableReferences(std::move(references))
{
}

SchemeDefinition::SchemeDefinition(const XCSchemeFile& scheme, Container owner)
    : name(scheme.name)
    , ownerContainer(std::move(owner))
{
    // The first action present supplies the configuration, in this order. Without a launch action,
    // a test action set to Debug wins over an archive action set to Release.
    for (const auto* action : {&scheme.launchAction, &scheme.testAction, &scheme.profileAction,
                               &scheme.analyzeAction, &scheme.archiveAction}) {
        if (*action) {
            primaryBuildConfiguration = (*action)->buildConfiguration;
            break;
        }
    }
    // The set merges repeats: a target that is both a build entry and the launched product is kept
    // once.
    std::set<BuildableReference> references;
    const auto add = [&](const XCSchemeFile::BuildableReference& reference) {
        references.insert({reference.blueprintName, reference.referencedContainer});
    };
    if (scheme.buildActionEntries)
        std::for_each(scheme.buildActionEntries->begin(), scheme.buildActionEntries->end(), add);
    // A runnable counts only if it is a buildable product with a reference.
    for (const auto* action : {&scheme.launchAction, &scheme.profileAction}) {
        if (*action && (*action)->runnable && (*action)->runnable->kind == XCSchemeFile::Runnable::Kind::buildableProduct
            && (*action)->runnable->buildableReference)
            add(*(*action)->runnable->buildableReference);
    }
    buildableReferences.assign(references.begin(), references.end());
    sortReferences(buildableReferences);
}

namespace SchemeDiscovery {

// Drops everything up to the first colon, so "container:App.xcodeproj" leaves "App.xcodeproj",
// which is appended to the folder holding the owner. Text without a colon is used whole, and
// "container:" alone gives no project.
std::optional<fs::path> resolveReferencedProject(const SchemeDefinition::BuildableReference& reference,
                                                 const Container& ownerContainer)
{
    const auto& text = reference.referencedContainerPath;
    const auto colon = text.find(':');
    const std::string kept = colon == std::string::npos ? text : text.substr(colon + 1);
    if (kept.empty())
        return std::nullopt;
    return appendingPathComponent(ownerContainer.path.parent_path(), kept);
}

std::vector<SchemeDefinition> sharedSchemes(const Container& container)
{
    const auto folder = container.path / "xcshareddata" / "xcschemes";
    std::error_code error;
    // Having no shared schemes is normal and gives an empty list, whereas a folder that exists but
    // can't be listed throws.
    if (!fs::exists(folder, error))
        return {};
    std::vector<fs::path> files;
    fs::directory_iterator listing(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("cannot list the shared schemes", folder, error);
    for (const auto& entry : listing) {
        const auto name = entry.path().filename().native();
        if (name.empty() || name.front() == '.' || entry.path().extension().native() != ".xcscheme")
            continue;
        files.push_back(entry.path());
    }
    // The platform lists a folder by name; a plain directory read has no order of its own.
    std::sort(files.begin(), files.end());
    std::vector<SchemeDefinition> schemes;
    for (const auto& file : files)
        schemes.emplace_back(XCSchemeFile::read(file), container);
    return schemes;
}

std::set<TargetIdentity> coveredTargets(const std::vector<SchemeDefinition>& schemes)
{
    std::set<TargetIdentity> covered;
    for (const auto& scheme : schemes) {
        for (const auto& reference : scheme.buildableReferences) {
            // A reference that names no project covers nothing, so it can't keep a target from
            // getting a made-up scheme.
            if (const auto project = resolveReferencedProject(reference, scheme.ownerContainer))
                covered.insert({project->native(), reference.blueprintName});
        }
    }
    return covered;
}

std::vector<SchemeDefinition> synthesizedSchemes(const Container& container, const PBXProjectFile& project,
                                                 const std::set<TargetIdentity>& excluding)
{
    // A workspace has no native targets of its own; its projects are passed in here one at a time
    // as project containers.
    if (container.kind == Container::Kind::xcworkspace)
        return {};
    const auto projectPath = standardizedPath(container.path).native();
    std::optional<std::string> projectDefault;
    if (const auto list = project.projectConfigurationList())
        projectDefault = list->defaultConfigurationName;
    std::vector<SchemeDefinition> schemes;
    for (const auto& target : project.nativeTargets()) {
        if (!excluding.empty() && excluding.contains({projectPath, target.name}))
            continue;
        std::optional<std::string> configuration;
        std::optional<PBXProjectFile::ConfigurationList> list;
        // A list reference that leads to no object counts as no list, so the target falls back to
        // the project's default.
        if (target.buildConfigurationList && project.object(*target.buildConfigurationList))
            list = project.configurationList(*target.buildConfigurationList);
        // The target's own default comes first, then the project's, then the target's first
        // configuration. If a target lists Debug and Release without a default, a project default
        // of Release gives Release, and no project default gives Debug.
        if (list && list->defaultConfigurationName)
            configuration = list->defaultConfigurationName;
        else if (projectDefault)
            configuration = projectDefault;
        else if (list && !list->configurations.empty())
            configuration = list->configurations.front().name;
        // The reference has the form that scheme files use, so it resolves back to this same
        // project beside its owner.
        schemes.emplace_back(target.name, container, configuration,
                             std::vector<SchemeDefinition::BuildableReference>{
                                 {target.name, "container:" + container.path.filename().string()}});
    }
    std::stable_sort(schemes.begin(), schemes.end(), [](const auto& a, const auto& b) {
        return localizedStandardCompare(a.name, b.name) < 0;
    });
    return schemes;
}

std::vector<SchemeDefinition> projectSchemes(const Container& container, const std::set<TargetIdentity>& alsoExcluding,
                                             const std::function<const PBXProjectFile&()>& project)
{
    auto schemes = sharedSchemes(container);
    auto covered = coveredTargets(schemes);
    // The extra exclusions only hold back made-up schemes; the project's shared schemes stay, even
    // for targets covered elsewhere.
    covered.insert(alsoExcluding.begin(), alsoExcluding.end());
    auto synthesized = synthesizedSchemes(container, project(), covered);
    std::move(synthesized.begin(), synthesized.end(), std::back_inserter(schemes));
    sortSchemes(schemes);
    return schemes;
}

std::vector<SchemeDefinition> discoverSchemes(const Container& container)
{
    // The opened projects are dropped on return; callers that need them afterwards pass their own
    // map.
    std::map<std::string, PBXProjectFile> projects;
    return discoverSchemes(container, projects);
}

std::vector<SchemeDefinition> discoverSchemes(const Container& container, std::map<std::string, PBXProjectFile>& projects)
{
    if (container.kind == Container::Kind::xcodeProject) {
        return projectSchemes(container, {}, [&]() -> const PBXProjectFile& {
            // Opening happens only when the callback runs, after the shared schemes are read. The
            // entry replaces an older one under the same path and leaves the others alone, and the
            // returned reference holds because map elements don't move.
            return projects.insert_or_assign(standardizedPath(container.path).native(), PBXProjectFile::open(container.path)).first->second;
        });
    }
    auto schemes = sharedSchemes(container);
    const auto covered = coveredTargets(schemes);
    // Unlike the single-project case, this replaces the caller's whole map.
    projects = workspaceProjects(container.path);
    // The map is keyed by path text, so it is already in plain text order.
    for (const auto& [path, project] : projects) {
        const PBXProjectFile& file = project;
        // A target built by a workspace scheme is excluded here, so its project makes up no second
        // scheme for it.
        auto more = projectSchemes(Container::xcodeProject(path), covered, [&]() -> const PBXProjectFile& { return file; });
        std::move(more.begin(), more.end(), std::back_inserter(schemes));
    }
    sortSchemes(schemes);
    return schemes;
}

} // namespace SchemeDiscovery

} // namespace vorlix
