/*
 * Builds the object tree of project.pbxproj from a description and the source folders on disk,
 * then writes it with one scheme, and writes property lists separately. A Graph object does the
 * building in two passes: first the targets with their files and products, then the dependencies,
 * which look up what the first pass stored. Objects refer to each other by identifiers computed
 * from strings such as "target:App", so a reference can be made before or after its object. Groups
 * are collected while files are added and become objects only after both passes. Paths from the
 * description go through resolve, which throws for one that leaves the base path.
 */
#include "XcodeProject/Generator/XcodeProjectWriter.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"
#include "XcodeProject/Generator/GeneratedBuildSettings.h"
#include "XcodeProject/Generator/SourceFileKinds.h"
#include "XcodeProject/Generator/XMLPropertyList.h"
#include "XcodeProject/Generator/XcodeSchemeWriter.h"
#include "XcodeProject/ProjectFile/PBXProjectFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using Description = ProjectDescription;
using Target = ProjectDescription::Target;
using Dictionary = PropertyList::Dictionary;
using Array = PropertyList::Array;

// Both names go into configuration identifiers, and "Release" must stay among them because
// configurationList names it as the default.
const std::array<std::string, 2> configurationNames { "Debug", "Release" };

using namespace source_files;
using namespace generated_settings;

// The same string gives the same identifier, so the prefix has to keep kinds apart: "target:App"
// and "product:App" are two objects though the name is one. A changed prefix must be changed
// wherever that object is referred to, including the scheme in writeProject.
std::string identifier(std::string_view graphPath)
{
    return PBXProjectFile::derivedIdentifier(graphPath);
}

// The match is exact. In addDependencies it decides whether a product is linked by default and
// whether it can go into "Embed Frameworks".
bool isFramework(const Target& target)
{
    return target.productType == "com.apple.product-type.framework";
}

// Both conditions count: an application for another platform, used as a dependency, is built first
// but not embedded.
bool isWatchApp(const Target& target)
{
    return target.isApplication() && target.platform == Description::Platform::watchOS;
}

// The spelling must be the one Xcode expects in platformFilters, which is not always the
// destination's own name: visionOS is "xros". A new destination needs its case here, or its filter
// would be an empty string.
std::string_view filterName(Description::Destination destination)
{
    switch (destination) {
    case Description::Destination::iOS:
        return "ios";
    case Description::Destination::tvOS:
        return "tvos";
    case Description::Destination::macOS:
        return "macos";
    case Description::Destination::macCatalyst:
        return "maccatalyst";
    case Description::Destination::watchOS:
        return "watchos";
    case Description::Destination::visionOS:
        return "xros";
    }
    return {};
}

// A list stays a list in the project file instead of being joined into one text, so items that
// contain spaces keep their bounds.
PropertyList settingValue(const Description::SettingValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return PropertyList(*text);
    Array items;
    for (const auto& item : std::get<std::vector<std::string>>(value))
        items.emplace_back(item);
    return PropertyList(std::move(items));
}

Dictionary settingsDictionary(const Description::SettingTable& table)
{
    Dictionary result;
    for (const auto& [key, value] : table)
        result.emplace_back(key, settingValue(value));
    return result;
}

// Being noreturn lets resolve dereference its optional right after the check that calls this.
[[noreturn]] void outside(std::string_view relative)
{
    throw ProjectDescriptionError(ProjectDescriptionError::Case::pathOutsideProject,
        fmt::format("Project.json names '{}', which lies outside the project folder", relative));
}

// The object graph under construction: objects by identifier, groups by their path.
class Graph {
public:
    explicit Graph(const Description& description) : m_description(description)
    {
        m_rootID = identifier("project");
        m_mainGroup = identifier("group:");
        // Creates the main group's entry even when no target has a file. Without it build would
        // find no main group object to which it can add "Products".
        m_groupChildren[""];
    }

    // Call it once per Graph: the finished objects are moved out of m_objects at the end.
    PropertyList build()
    {
        Array targetIDs;
        for (const auto& target : m_description.targets)
            targetIDs.emplace_back(addTarget(target));
        // Needs a pass of its own, since a target may depend on one listed after it. With App
        // before Core and App depending on Core, Core's product is known only once the first loop
        // is done.
        for (const auto& target : m_description.targets)
            addDependencies(target);

        // Groups: the folders of the files, then the products and system frameworks.
        for (const auto& [path, children] : m_groupChildren) {
            Array items;
            for (const auto& [name, id] : children)
                items.emplace_back(id);
            Dictionary group { { "isa", "PBXGroup" }, { "children", std::move(items) } };
            // A "<group>" path is relative to the enclosing group, so only the last component is
            // written: "App/Views" becomes "Views" inside "App". The main group has no path and
            // stands for the project folder.
            if (!path.empty())
                group.emplace_back("path", fs::path(path).filename().string());
            group.emplace_back("sourceTree", "<group>");
            m_objects.emplace(path.empty() ? m_mainGroup : identifier("group:" + path), std::move(group));
        }
        // The identifier's string differs from "group:Products", so a source folder called
        // Products keeps a group of its own.
        const auto productsGroup = identifier("products-group");
        // Must follow the loop that makes the main group. Appending here also puts "Products", and
        // then "Frameworks", after the source folders instead of sorting them in by name.
        addChild(*m_objects[m_mainGroup].dictionary(), productsGroup);
        m_objects.emplace(productsGroup, Dictionary { { "isa", "PBXGroup" }, { "children", m_products }, { "name", "Products" },
                                             { "sourceTree", "<group>" } });
        // Holds SDK references only; frameworks built by the project's own targets are listed
        // under "Products".
        if (!m_frameworks.empty()) {
            const auto frameworksGroup = identifier("frameworks-group");
            addChild(*m_objects[m_mainGroup].dictionary(), frameworksGroup);
            m_objects.emplace(frameworksGroup, Dictionary { { "isa", "PBXGroup" }, { "children", m_frameworks }, { "name", "Frameworks" },
                                                   { "sourceTree", "<group>" } });
        }

        Dictionary project {
            { "isa", "PBXProject" },
            { "attributes", Dictionary { { "BuildIndependentTargetsInParallel", "1" }, { "LastSwiftUpdateCheck", "1600" },
                                { "LastUpgradeCheck", "1600" } } },
            { "buildConfigurationList", configurationList("project", [](const std::string& configuration) {
                 return projectDefaults(configuration);
             }, m_description.settings) },
            { "compatibilityVersion", "Xcode 14.0" },
            { "developmentRegion", "en" },
            { "hasScannedForEncodings", "0" },
            { "knownRegions", Array { "en", "Base" } },
            { "mainGroup", m_mainGroup },
            { "minimizedProjectReferenceProxies", "1" },
            { "productRefGroup", productsGroup },
            { "projectDirPath", "" },
            { "projectRoot", "" },
            { "targets", std::move(targetIDs) },
        };
        m_objects.emplace(m_rootID, std::move(project));

        Dictionary objects;
        // The map iterates in identifier order, so the output does not depend on the order in
        // which objects were added.
        for (auto& [id, object] : m_objects)
            objects.emplace_back(id, std::move(object));
        return PropertyList(Dictionary {
            { "archiveVersion", "1" },
            { "classes", Dictionary {} },
            { "objectVersion", "56" },
            { "objects", std::move(objects) },
            { "rootObject", m_rootID },
        });
    }

private:
    static void addChild(Dictionary& group, const std::string& id)
    {
        for (auto& [key, value] : group)
            if (key == "children")
                value.array()->emplace_back(id);
    }

    // For each configuration the table starts with the defaults, and the description's settings
    // are applied after them. The owner, "project" or "target:App", keeps the identifiers of
    // different lists apart, as in "configuration:target:App:Debug".
    template<class Defaults>
    std::string configurationList(const std::string& owner, Defaults defaults, const Description::Settings& settings)
    {
        Array configurations;
        for (const auto& name : configurationNames) {
            auto table = defaults(name);
            apply(table, settings, name);
            const auto id = identifier("configuration:" + owner + ":" + name);
            m_objects.emplace(id, Dictionary { { "isa", "XCBuildConfiguration" }, { "buildSettings", settingsDictionary(table) },
                                      { "name", name } });
            configurations.emplace_back(id);
        }
        const auto id = identifier("configuration-list:" + owner);
        m_objects.emplace(id, Dictionary { { "isa", "XCConfigurationList" }, { "buildConfigurations", std::move(configurations) },
                                  { "defaultConfigurationIsVisible", "0" }, { "defaultConfigurationName", "Release" } });
        return id;
    }

    // The file reference of a path relative to the base path, with the groups above it.
    std::string fileReference(const std::string& relative)
    {
        const auto id = identifier("file:" + relative);
        // A file used by two targets has one reference. An early return is enough, because the
        // first call has already entered the file and its folders into the groups.
        if (m_objects.contains(id))
            return id;
        const fs::path path(relative);
        m_objects.emplace(id, Dictionary { { "isa", "PBXFileReference" }, { "lastKnownFileType", fileType(path) },
                                  { "path", path.filename().string() }, { "sourceTree", "<group>" } });
        std::string parent = path.parent_path().string();
        m_groupChildren[parent].emplace(path.filename().string(), id);
        // Each folder is a child of the one above it, up to the main group.
        for (fs::path folder(parent); !folder.empty(); folder = folder.parent_path()) {
            const auto above = folder.parent_path().string();
            m_groupChildren[above].emplace(folder.filename().string(), identifier("group:" + folder.string()));
        }
        return id;
    }

    // The files of a source entry, relative to the base path, sorted; hidden entries skipped.
    std::vector<std::string> files(const Description::Source& source) const
    {
        const auto root = XcodeProjectWriter::resolve(m_description, source.path);
        // An empty relative path resolves to the base path itself. Taking both paths from resolve
        // gives lexically_relative two paths made in the same way.
        const auto base = XcodeProjectWriter::resolve(m_description, "");
        std::set<fs::path> excluded;
        for (const auto& exclude : source.excludes) {
            if (!PathSafety::isLexicallyBeneath(exclude))
                outside(exclude);
            // An exclude is relative to its source entry and names one file or folder, not a
            // pattern: "Old" in the source "App" excludes "App/Old" and what lies in it.
            excluded.insert((root / exclude).lexically_normal());
        }
        std::vector<std::string> result;
        const auto add = [&](const fs::path& path) { result.push_back(path.lexically_relative(base).generic_string()); };
        std::error_code error;
        const auto status = fs::symlink_status(root, error);
        // A missing entry can be reported through the status alone, without an error code; ENOENT
        // then gives the exception its reason.
        if (error || !fs::exists(status))
            throw FileSystemError("list the source folder", root, error ? error.value() : ENOENT);
        // A source may be a single file, and a package folder counts as one: it is listed by its
        // own path and its contents are not.
        if (!fs::is_directory(status) || isPackageFolder(root)) {
            add(root);
            return result;
        }
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            const auto& path = it->path();
            if (path.filename().string().starts_with(".") || excluded.contains(path.lexically_normal())) {
                // Skipping the entry is not enough for a folder: the iterator would still descend
                // and list the files in it one by one.
                if (it->is_directory())
                    it.disable_recursion_pending();
                continue;
            }
            if (it->is_symlink()) {
                // A link is taken only when it stays inside the project.
                if (!PathSafety::resolveBeneath(base, path.lexically_relative(base).string()))
                    continue;
            }
            if (it->is_directory()) {
                // The package is added as one item and its inside left alone. Ordinary folders are
                // not added; their groups come from the paths of the files found in them. A link
                // to an ordinary folder adds nothing, as the iterator does not follow directory
                // links by default.
                if (isPackageFolder(path)) {
                    it.disable_recursion_pending();
                    add(path);
                }
                continue;
            }
            add(path);
        }
        // Directory iteration has no fixed order. Sorting keeps the build phases the same from one
        // run or machine to the next.
        std::sort(result.begin(), result.end());
        return result;
    }

    // A build file ties one file reference to one phase of one target, so target and phase are
    // part of its identifier: a source shared by two targets has one reference but two build
    // files. An empty list of references still makes a phase.
    std::string buildPhase(const Target& target, std::string_view kind, std::string_view isa, const std::vector<std::string>& fileRefs,
        std::string_view phaseKey)
    {
        Array buildFiles;
        for (const auto& ref : fileRefs) {
            const auto id = identifier(fmt::format("build-file:{}:{}:{}", target.name, phaseKey, ref));
            m_objects.emplace(id, Dictionary { { "isa", "PBXBuildFile" }, { "fileRef", ref } });
            buildFiles.emplace_back(id);
        }
        const auto id = identifier(fmt::format("phase:{}:{}", target.name, kind));
        m_objects.emplace(id, Dictionary { { "isa", std::string(isa) }, { "buildActionMask", "2147483647" }, { "files", std::move(buildFiles) },
                                  { "runOnlyForDeploymentPostprocessing", "0" } });
        return id;
    }

    std::string addTarget(const Target& target)
    {
        const auto targetID = identifier("target:" + target.name);
        // Paths are normalised to match the form files returns: "App/./Info.plist" becomes
        // "App/Info.plist". Otherwise the comparison below would miss the file.
        std::set<std::string> skipped;
        if (target.info)
            skipped.insert(fs::path(target.info->path).lexically_normal().generic_string());
        if (target.entitlements)
            skipped.insert(fs::path(target.entitlements->path).lexically_normal().generic_string());

        std::vector<std::string> sources;
        std::vector<std::string> resources;
        std::set<std::string> seen;
        for (const auto& source : target.sources) {
            for (const auto& file : files(source)) {
                // Source entries may overlap: with "App" and "App/Views" both listed,
                // "App/Views/A.swift" turns up twice but is compiled once.
                if (!seen.insert(file).second)
                    continue;
                // The reference comes before the check, so that the target's Info.plist and
                // entitlements files appear in the groups although no build phase takes them.
                const auto ref = fileReference(file);
                if (skipped.contains(file))
                    continue;
                switch (phaseOf(file)) {
                case Phase::sources:
                    sources.push_back(ref);
                    break;
                case Phase::resources:
                    resources.push_back(ref);
                    break;
                case Phase::none:
                    break;
                }
            }
        }
        Array phases;
        phases.emplace_back(buildPhase(target, "sources", "PBXSourcesBuildPhase", sources, "sources"));
        phases.emplace_back(buildPhase(target, "resources", "PBXResourcesBuildPhase", resources, "resources"));

        const auto product = productKind(target.productType);
        // A static library's file name carries the "lib" prefix: target "Core" gives "libCore"
        // followed by the extension, while other products use the target name as it is.
        const auto productName = target.productType == "com.apple.product-type.library.static" ? "lib" + target.name + product.extension
                                                                                             : target.name + product.extension;
        const auto productID = identifier("product:" + target.name);
        m_objects.emplace(productID, Dictionary { { "isa", "PBXFileReference" }, { "explicitFileType", product.fileType },
                                         { "includeInIndex", "0" }, { "path", productName }, { "sourceTree", "BUILT_PRODUCTS_DIR" } });
        m_products.emplace_back(productID);
        m_productOf[target.name] = productID;

        // "buildPhases" and the empty "dependencies" must both be present, because addDependencies
        // extends them through member, which aborts on a missing key.
        Dictionary object {
            { "isa", "PBXNativeTarget" },
            { "buildConfigurationList", configurationList("target:" + target.name, [&target](const std::string&) {
                 return targetDefaults(target);
             }, target.settings) },
            { "buildPhases", std::move(phases) },
            { "buildRules", Array {} },
            { "dependencies", Array {} },
            { "name", target.name },
            { "productName", target.name },
            { "productReference", productID },
            { "productType", target.productType },
        };
        m_objects.emplace(targetID, std::move(object));
        return targetID;
    }

    // The object must already exist and hold an array under the key. The reference points into
    // m_objects and stays valid while other objects are added, since a map does not move its
    // elements.
    Array& member(const std::string& id, std::string_view key)
    {
        for (auto& [name, value] : *m_objects[id].dictionary())
            if (name == key)
                return *value.array();
        std::abort();
    }

    // The copy phase of a target for one kind of embedded product, made on first use.
    std::string embedPhase(const Target& target, std::string_view name, std::string_view subfolder, std::string_view path)
    {
        // The phase name is the key, so two extensions embedded by one app share a single copy
        // phase. A new phase is appended after the ones the target already has.
        const auto id = identifier(fmt::format("phase:{}:{}", target.name, name));
        if (!m_objects.contains(id)) {
            m_objects.emplace(id, Dictionary { { "isa", "PBXCopyFilesBuildPhase" }, { "buildActionMask", "2147483647" },
                                      { "dstPath", std::string(path) }, { "dstSubfolderSpec", std::string(subfolder) }, { "files", Array {} },
                                      { "name", std::string(name) }, { "runOnlyForDeploymentPostprocessing", "0" } });
            member(identifier("target:" + target.name), "buildPhases").emplace_back(id);
        }
        return id;
    }

    std::string frameworksPhase(const Target& target)
    {
        const auto id = identifier(fmt::format("phase:{}:frameworks", target.name));
        if (!m_objects.contains(id)) {
            m_objects.emplace(id, Dictionary { { "isa", "PBXFrameworksBuildPhase" }, { "buildActionMask", "2147483647" },
                                      { "files", Array {} }, { "runOnlyForDeploymentPostprocessing", "0" } });
            auto& phases = member(identifier("target:" + target.name), "buildPhases");
            // Linking comes after compiling and before resources, where Xcode puts it.
            phases.insert(phases.begin() + std::min<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(phases.size())), PropertyList(id));
        }
        return id;
    }

    // Pass an identifier not used before: emplace keeps an existing object, yet the phase receives
    // another entry on each call.
    void addBuildFile(const std::string& phase, const std::string& id, Dictionary file)
    {
        m_objects.emplace(id, std::move(file));
        member(phase, "files").emplace_back(id);
    }

    void addDependencies(const Target& target)
    {
        const auto targetID = identifier("target:" + target.name);
        // Decides the default for embedding: applications and watch-app containers embed what can
        // be embedded, other targets do so only when the dependency asks for it.
        const bool container = target.isApplication() || target.isWatchAppContainer();
        for (const auto& dependency : target.dependencies) {
            // No filters and an empty filter list have the same result: "platformFilters" is left
            // out, and the dependency is not limited to certain platforms.
            Array filters;
            if (dependency.destinationFilters)
                for (const auto destination : *dependency.destinationFilters)
                    filters.emplace_back(std::string(filterName(destination)));
            if (dependency.kind == Description::Dependency::Kind::sdk) {
                const auto ref = identifier("sdk:" + dependency.reference);
                // The reference is shared by the targets that use the same SDK item, while each
                // target has its own build file. "StoreKit.framework" gets the path
                // "System/Library/Frameworks/StoreKit.framework"; an item with another extension,
                // such as "libz.tbd", gets "usr/lib/libz.tbd".
                if (!m_objects.contains(ref)) {
                    const fs::path file(dependency.reference);
                    const bool framework = file.extension() == ".framework";
                    m_objects.emplace(ref, Dictionary { { "isa", "PBXFileReference" },
                                               { "lastKnownFileType", framework ? std::string("wrapper.framework") : std::string("sourcecode.text-based-dylib-definition") },
                                               { "name", file.filename().string() },
                                               { "path", (framework ? "System/Library/Frameworks/" : "usr/lib/") + file.filename().string() },
                                               { "sourceTree", "SDKROOT" } });
                    m_frameworks.emplace_back(ref);
                }
                Dictionary file { { "isa", "PBXBuildFile" }, { "fileRef", ref } };
                if (!filters.empty())
                    file.emplace_back("platformFilters", filters);
                addBuildFile(frameworksPhase(target), identifier(fmt::format("build-file:{}:frameworks:{}", target.name, ref)), std::move(file));
                // SDK items are not built here, so they need no target dependency and are not
                // embedded.
                continue;
            }
            const auto* dependee = m_description.target(dependency.reference);
            const auto dependeeID = identifier("target:" + dependency.reference);
            const auto key = target.name + "->" + dependency.reference;
            const auto proxy = identifier("proxy:" + key);
            // A target dependency refers to its target both directly and through this proxy. The
            // portal is the project's own root object because both targets live in the same
            // project.
            m_objects.emplace(proxy, Dictionary { { "isa", "PBXContainerItemProxy" }, { "containerPortal", m_rootID },
                                         { "proxyType", "1" }, { "remoteGlobalIDString", dependeeID }, { "remoteInfo", dependency.reference } });
            Dictionary link { { "isa", "PBXTargetDependency" } };
            if (!filters.empty())
                link.emplace_back("platformFilters", filters);
            link.emplace_back("target", dependeeID);
            link.emplace_back("targetProxy", proxy);
            const auto linkID = identifier("dependency:" + key);
            m_objects.emplace(linkID, std::move(link));
            member(targetID, "dependencies").emplace_back(linkID);

            // Throws std::out_of_range when the name is not one of the description's targets,
            // before dependee is dereferenced below.
            const auto product = m_productOf.at(dependency.reference);
            const bool framework = isFramework(*dependee);
            // Linking and embedding are decided separately. An app extension that depends on
            // framework "Core" links it by default but does not embed it; an app does both, with
            // two build files for the same product.
            if (framework && dependency.link.value_or(true)) {
                Dictionary file { { "isa", "PBXBuildFile" }, { "fileRef", product } };
                if (!filters.empty())
                    file.emplace_back("platformFilters", filters);
                addBuildFile(frameworksPhase(target), identifier("build-file:link:" + key), std::move(file));
            }
            const bool embeddable = dependee->isAppExtension() || isWatchApp(*dependee) || framework;
            // An explicit embed value overrides the default either way, but cannot make a product
            // embeddable that is not an extension, a watch app or a framework.
            if (!embeddable || !dependency.embed.value_or(container))
                continue;
            std::string phase;
            Array attributes;
            if (dependee->isAppExtension()) {
                phase = embedPhase(target, "Embed Foundation Extensions", "13", "");
                attributes.emplace_back("RemoveHeadersOnCopy");
            } else if (isWatchApp(*dependee)) {
                phase = embedPhase(target, "Embed Watch Content", "16", "$(CONTENTS_FOLDER_PATH)/Watch");
                attributes.emplace_back("RemoveHeadersOnCopy");
            } else {
                phase = embedPhase(target, "Embed Frameworks", "10", "");
                // The codeSign option is read for frameworks only; extensions and watch apps do
                // not get the attribute.
                if (dependency.codeSign.value_or(true))
                    attributes.emplace_back("CodeSignOnCopy");
                attributes.emplace_back("RemoveHeadersOnCopy");
            }
            Dictionary file { { "isa", "PBXBuildFile" }, { "fileRef", product } };
            if (!filters.empty())
                file.emplace_back("platformFilters", filters);
            file.emplace_back("settings", Dictionary { { "ATTRIBUTES", std::move(attributes) } });
            addBuildFile(phase, identifier("build-file:embed:" + key), std::move(file));
        }
    }

    // Held by reference, so the description must outlive the Graph.
    const Description& m_description;
    std::string m_rootID;
    std::string m_mainGroup;
    std::map<std::string, PropertyList> m_objects;
    // Folder path → its children by name (sorted as Xcode shows them).
    std::map<std::string, std::map<std::string, std::string>> m_groupChildren;
    // Target name to product identifier, filled by addTarget and read by addDependencies.
    std::map<std::string, std::string> m_productOf;
    Array m_products;
    Array m_frameworks;
};

} // namespace

// The first check looks at the text alone and refuses absolute paths and ".."; the second also
// covers links on disk. An empty path skips the first check and names the base path.
fs::path XcodeProjectWriter::resolve(const ProjectDescription& description, std::string_view relative)
{
    if (!relative.empty() && !PathSafety::isLexicallyBeneath(relative))
        outside(relative);
    const auto resolved = PathSafety::resolveBeneath(description.basePath, relative);
    if (!resolved)
        outside(relative);
    return *resolved;
}

PropertyList XcodeProjectWriter::generate(const ProjectDescription& description)
{
    return Graph(description).build();
}

// The comparison is strict, so of two equal names the first listed stays. The pointer leads into
// the description's targets and is valid only as long as they are unchanged.
const ProjectDescription::Target* XcodeProjectWriter::schemeTarget(const ProjectDescription& description)
{
    const Target* chosen = nullptr;
    for (const auto& target : description.targets)
        if ((target.isApplication() || target.isWatchAppContainer()) && (!chosen || target.name < chosen->name))
            chosen = &target;
    return chosen;
}

fs::path XcodeProjectWriter::writeProject(const ProjectDescription& description)
{
    // The folder may already hold an entry of the bundle's name (a link among them): the paths
    // are resolved like every other the description names.
    const auto bundleName = description.name + ".xcodeproj";
    const auto bundle = resolve(description, bundleName);
    // Resolved separately from the bundle, since a link could also sit further down, at
    // "xcshareddata".
    const auto schemes = resolve(description, bundleName + "/xcshareddata/xcschemes");
    std::error_code error;
    // Creates the bundle folder along with the inner ones, so it has to come before
    // project.pbxproj is written.
    fs::create_directories(schemes, error);
    if (error)
        throw FileSystemError("create the project bundle", schemes, error.value());
    const PBXProjectFile project(generate(description), bundle);
    AtomicFile::write(bundle / "project.pbxproj", project.write(description.name));

    // With a runnable target the scheme lists only that one, and its dependencies are built
    // through the project's target dependencies. Without one, as in a project of frameworks, it
    // lists the targets in the description's order.
    std::vector<const Target*> built;
    const auto* runnable = schemeTarget(description);
    if (runnable)
        built.push_back(runnable);
    else
        for (const auto& target : description.targets)
            built.push_back(&target);
    const auto name = runnable ? runnable->name : description.name;
    const auto buildable = [](const Target& target) {
        // The identifier string must equal the one in Graph::addTarget, or the scheme would point
        // to a target the project does not contain.
        return XcodeSchemeWriter::Buildable { target.name, identifier("target:" + target.name), target.name + productKind(target.productType).extension };
    };
    std::vector<XcodeSchemeWriter::Buildable> entries;
    for (const auto* target : built)
        entries.push_back(buildable(*target));
    AtomicFile::write(schemes / (name + ".xcscheme"),
        XcodeSchemeWriter::sharedScheme(description.name, entries, runnable ? std::optional(buildable(*runnable)) : std::nullopt));
    return bundle;
}

// Graph lists the files it finds on disk. A new property list inside a source folder therefore
// appears in the project's groups only if it is written before writeProject runs.
void XcodeProjectWriter::writePropertyLists(const ProjectDescription& description)
{
    for (const auto& target : description.targets) {
        // The loop goes over pointers to the two optionals, which avoids copying their properties;
        // a target without one of the files skips it.
        for (const auto* file : { &target.info, &target.entitlements }) {
            if (!*file)
                continue;
            const auto path = resolve(description, (*file)->path);
            std::error_code error;
            fs::create_directories(path.parent_path(), error);
            if (error)
                throw FileSystemError("create the folder of a property list", path.parent_path(), error.value());
            AtomicFile::write(path, xmlPropertyList((*file)->properties));
        }
    }
}

} // namespace vorlix
