#include "XcodeProject/Generator/XcodeProjectWriter.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"
#include "XcodeProject/ProjectFile/PBXProjectFile.h"

#include <QXmlStreamWriter>

#include <fmt/format.h>
#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <system_error>

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using Description = ProjectDescription;
using Target = ProjectDescription::Target;
using Dictionary = PropertyList::Dictionary;
using Array = PropertyList::Array;

const std::array<std::string, 2> configurationNames { "Debug", "Release" };

std::string identifier(std::string_view graphPath)
{
    return PBXProjectFile::derivedIdentifier(graphPath);
}

std::string lowercase(std::string_view text)
{
    std::string result(text);
    for (auto& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Folders that Xcode treats as one file.
bool isPackageFolder(const fs::path& path)
{
    static const std::set<std::string> extensions { ".xcassets", ".bundle", ".framework", ".icon", ".xcdatamodeld", ".scnassets",
        ".playground", ".docc", ".xcstickers", ".mlpackage", ".rcproject", ".appiconset" };
    return extensions.contains(lowercase(path.extension().string()));
}

std::string fileType(const fs::path& path)
{
    static const std::map<std::string, std::string> types {
        { ".swift", "sourcecode.swift" }, { ".m", "sourcecode.c.objc" }, { ".mm", "sourcecode.cpp.objcpp" },
        { ".c", "sourcecode.c.c" }, { ".cpp", "sourcecode.cpp.cpp" }, { ".cc", "sourcecode.cpp.cpp" },
        { ".h", "sourcecode.c.h" }, { ".hpp", "sourcecode.cpp.h" }, { ".metal", "sourcecode.metal" },
        { ".xcassets", "folder.assetcatalog" }, { ".storyboard", "file.storyboard" }, { ".xib", "file.xib" },
        { ".strings", "text.plist.strings" }, { ".xcstrings", "text.json.xcstrings" }, { ".json", "text.json" },
        { ".png", "image.png" }, { ".jpg", "image.jpeg" }, { ".jpeg", "image.jpeg" }, { ".plist", "text.plist.xml" },
        { ".entitlements", "text.plist.entitlements" }, { ".xcconfig", "text.xcconfig" }, { ".icon", "folder.iconcomposer.icon" },
        { ".md", "net.daringfireball.markdown" }, { ".txt", "text" }, { ".ttf", "file" }, { ".otf", "file" },
        { ".intentdefinition", "file.intentdefinition" }, { ".xcdatamodeld", "wrapper.xcdatamodel" },
        { ".bundle", "wrapper.plug-in" }, { ".framework", "wrapper.framework" },
    };
    const auto found = types.find(lowercase(path.extension().string()));
    return found == types.end() ? std::string("file") : found->second;
}

enum class Phase { sources, resources, none };

Phase phaseOf(const fs::path& path)
{
    static const std::set<std::string> sources { ".swift", ".m", ".mm", ".c", ".cpp", ".cc", ".cxx", ".metal", ".intentdefinition",
        ".xcdatamodeld", ".mlmodel", ".mlpackage" };
    static const std::set<std::string> nothing { ".h", ".hh", ".hpp", ".entitlements", ".xcconfig", ".md", ".modulemap" };
    const auto extension = lowercase(path.extension().string());
    if (sources.contains(extension))
        return Phase::sources;
    if (nothing.contains(extension) || path.filename() == "Info.plist")
        return Phase::none;
    return Phase::resources;
}

struct ProductKind {
    std::string fileType;
    std::string extension;
};

ProductKind productKind(std::string_view productType)
{
    if (productType == Description::appExtensionType || productType == "com.apple.product-type.extensionkit-extension")
        return { "wrapper.app-extension", ".appex" };
    if (productType == "com.apple.product-type.framework")
        return { "wrapper.framework", ".framework" };
    if (productType == "com.apple.product-type.library.static")
        return { "archive.ar", ".a" };
    if (productType == "com.apple.product-type.bundle.unit-test" || productType == "com.apple.product-type.bundle.ui-testing")
        return { "wrapper.cfbundle", ".xctest" };
    if (productType == "com.apple.product-type.bundle")
        return { "wrapper.cfbundle", ".bundle" };
    if (productType == "com.apple.product-type.tool")
        return { "compiled.mach-o.executable", "" };
    return { "wrapper.application", ".app" };
}

bool isFramework(const Target& target)
{
    return target.productType == "com.apple.product-type.framework";
}

bool isWatchApp(const Target& target)
{
    return target.isApplication() && target.platform == Description::Platform::watchOS;
}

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

struct PlatformSettings {
    std::string_view sdk;
    std::string_view supportedPlatforms;
    std::string_view deploymentKey;
};

PlatformSettings platformSettings(Description::Destination destination)
{
    switch (destination) {
    case Description::Destination::iOS:
    case Description::Destination::macCatalyst:
        return { "iphoneos", "iphoneos iphonesimulator", "IPHONEOS_DEPLOYMENT_TARGET" };
    case Description::Destination::tvOS:
        return { "appletvos", "appletvos appletvsimulator", "TVOS_DEPLOYMENT_TARGET" };
    case Description::Destination::macOS:
        return { "macosx", "macosx", "MACOSX_DEPLOYMENT_TARGET" };
    case Description::Destination::watchOS:
        return { "watchos", "watchos watchsimulator", "WATCHOS_DEPLOYMENT_TARGET" };
    case Description::Destination::visionOS:
        return { "xros", "xros xrsimulator", "XROS_DEPLOYMENT_TARGET" };
    }
    return {};
}

std::optional<Description::Destination> destinationOf(Description::Platform platform)
{
    switch (platform) {
    case Description::Platform::automatic:
        return std::nullopt;
    case Description::Platform::iOS:
        return Description::Destination::iOS;
    case Description::Platform::tvOS:
        return Description::Destination::tvOS;
    case Description::Platform::macOS:
        return Description::Destination::macOS;
    case Description::Platform::watchOS:
        return Description::Destination::watchOS;
    case Description::Platform::visionOS:
        return Description::Destination::visionOS;
    }
    return std::nullopt;
}

PropertyList settingValue(const Description::SettingValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return PropertyList(*text);
    Array items;
    for (const auto& item : std::get<std::vector<std::string>>(value))
        items.emplace_back(item);
    return PropertyList(std::move(items));
}

const Description::SettingTable* configTable(const Description::Settings& settings, const std::string& configuration)
{
    for (const auto& [name, table] : settings.configs)
        if (lowercase(name) == lowercase(configuration))
            return &table;
    return nullptr;
}

void apply(Description::SettingTable& into, const Description::Settings& settings, const std::string& configuration)
{
    for (const auto& [key, value] : settings.base)
        into[key] = value;
    if (const auto* table = configTable(settings, configuration))
        for (const auto& [key, value] : *table)
            into[key] = value;
}

Description::SettingTable projectDefaults(const std::string& configuration)
{
    Description::SettingTable settings {
        { "ALWAYS_SEARCH_USER_PATHS", "NO" },
        { "CLANG_ENABLE_MODULES", "YES" },
        { "CLANG_ENABLE_OBJC_ARC", "YES" },
        { "ENABLE_STRICT_OBJC_MSGSEND", "YES" },
        { "ENABLE_USER_SCRIPT_SANDBOXING", "YES" },
        { "GCC_C_LANGUAGE_STANDARD", "gnu17" },
        { "SWIFT_VERSION", "5.0" },
    };
    if (configuration == "Debug") {
        settings["DEBUG_INFORMATION_FORMAT"] = "dwarf";
        settings["ENABLE_TESTABILITY"] = "YES";
        settings["GCC_OPTIMIZATION_LEVEL"] = "0";
        settings["GCC_PREPROCESSOR_DEFINITIONS"] = std::vector<std::string> { "$(inherited)", "DEBUG=1" };
        settings["ONLY_ACTIVE_ARCH"] = "YES";
        settings["SWIFT_ACTIVE_COMPILATION_CONDITIONS"] = "DEBUG";
        settings["SWIFT_OPTIMIZATION_LEVEL"] = "-Onone";
    } else {
        settings["DEBUG_INFORMATION_FORMAT"] = "dwarf-with-dsym";
        settings["ENABLE_NS_ASSERTIONS"] = "NO";
        settings["SWIFT_COMPILATION_MODE"] = "wholemodule";
        settings["VALIDATE_PRODUCT"] = "YES";
    }
    return settings;
}

Description::SettingTable targetDefaults(const Target& target)
{
    Description::SettingTable settings { { "PRODUCT_NAME", "$(TARGET_NAME)" } };
    const auto deployment = target.deploymentTarget ? target.deploymentTarget->formatted() : std::string();
    if (const auto single = destinationOf(target.platform)) {
        const auto platform = platformSettings(*single);
        settings["SDKROOT"] = std::string(platform.sdk);
        if (!deployment.empty())
            settings[std::string(platform.deploymentKey)] = deployment;
    } else {
        settings["SDKROOT"] = "auto";
        std::string supported;
        for (const auto destination : target.supportedDestinations.value_or(std::vector<Description::Destination> {})) {
            if (destination == Description::Destination::macCatalyst)
                continue;
            const auto platform = platformSettings(destination);
            if (supported.find(platform.supportedPlatforms) == std::string::npos) {
                if (!supported.empty())
                    supported += ' ';
                supported += platform.supportedPlatforms;
            }
            if (!deployment.empty())
                settings[std::string(platform.deploymentKey)] = deployment;
        }
        settings["SUPPORTED_PLATFORMS"] = supported;
        settings["SUPPORTS_MACCATALYST"] = target.supports(Description::Destination::macCatalyst) ? "YES" : "NO";
    }
    if (target.isApplication() || target.isAppExtension()) {
        const bool mac = target.platform == Description::Platform::macOS;
        if (target.isAppExtension())
            settings["LD_RUNPATH_SEARCH_PATHS"] = std::vector<std::string> { "$(inherited)", "@executable_path/Frameworks",
                "@executable_path/../../Frameworks" };
        else
            settings["LD_RUNPATH_SEARCH_PATHS"] = std::vector<std::string> { "$(inherited)",
                mac ? "@executable_path/../Frameworks" : "@executable_path/Frameworks" };
    }
    if (target.info)
        settings["INFOPLIST_FILE"] = target.info->path;
    if (target.entitlements)
        settings["CODE_SIGN_ENTITLEMENTS"] = target.entitlements->path;
    return settings;
}

Dictionary settingsDictionary(const Description::SettingTable& table)
{
    Dictionary result;
    for (const auto& [key, value] : table)
        result.emplace_back(key, settingValue(value));
    return result;
}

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
        m_groupChildren[""];
    }

    PropertyList build()
    {
        Array targetIDs;
        for (const auto& target : m_description.targets)
            targetIDs.emplace_back(addTarget(target));
        for (const auto& target : m_description.targets)
            addDependencies(target);

        // Groups: the folders of the files, then the products and system frameworks.
        for (const auto& [path, children] : m_groupChildren) {
            Array items;
            for (const auto& [name, id] : children)
                items.emplace_back(id);
            Dictionary group { { "isa", "PBXGroup" }, { "children", std::move(items) } };
            if (!path.empty())
                group.emplace_back("path", fs::path(path).filename().string());
            group.emplace_back("sourceTree", "<group>");
            m_objects.emplace(path.empty() ? m_mainGroup : identifier("group:" + path), std::move(group));
        }
        const auto productsGroup = identifier("products-group");
        addChild(*m_objects[m_mainGroup].dictionary(), productsGroup);
        m_objects.emplace(productsGroup, Dictionary { { "isa", "PBXGroup" }, { "children", m_products }, { "name", "Products" },
                                             { "sourceTree", "<group>" } });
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
        const auto base = XcodeProjectWriter::resolve(m_description, "");
        std::set<fs::path> excluded;
        for (const auto& exclude : source.excludes) {
            if (!PathSafety::isLexicallyBeneath(exclude))
                outside(exclude);
            excluded.insert((root / exclude).lexically_normal());
        }
        std::vector<std::string> result;
        const auto add = [&](const fs::path& path) { result.push_back(path.lexically_relative(base).generic_string()); };
        std::error_code error;
        const auto status = fs::symlink_status(root, error);
        if (error || !fs::exists(status))
            throw FileSystemError("list the source folder", root, error ? error.value() : ENOENT);
        if (!fs::is_directory(status) || isPackageFolder(root)) {
            add(root);
            return result;
        }
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            const auto& path = it->path();
            if (path.filename().string().starts_with(".") || excluded.contains(path.lexically_normal())) {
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
                if (isPackageFolder(path)) {
                    it.disable_recursion_pending();
                    add(path);
                }
                continue;
            }
            add(path);
        }
        std::sort(result.begin(), result.end());
        return result;
    }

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
                if (!seen.insert(file).second)
                    continue;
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
        const auto productName = target.productType == "com.apple.product-type.library.static" ? "lib" + target.name + product.extension
                                                                                             : target.name + product.extension;
        const auto productID = identifier("product:" + target.name);
        m_objects.emplace(productID, Dictionary { { "isa", "PBXFileReference" }, { "explicitFileType", product.fileType },
                                         { "includeInIndex", "0" }, { "path", productName }, { "sourceTree", "BUILT_PRODUCTS_DIR" } });
        m_products.emplace_back(productID);
        m_productOf[target.name] = productID;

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

    void addBuildFile(const std::string& phase, const std::string& id, Dictionary file)
    {
        m_objects.emplace(id, std::move(file));
        member(phase, "files").emplace_back(id);
    }

    void addDependencies(const Target& target)
    {
        const auto targetID = identifier("target:" + target.name);
        const bool container = target.isApplication() || target.isWatchAppContainer();
        for (const auto& dependency : target.dependencies) {
            Array filters;
            if (dependency.destinationFilters)
                for (const auto destination : *dependency.destinationFilters)
                    filters.emplace_back(std::string(filterName(destination)));
            if (dependency.kind == Description::Dependency::Kind::sdk) {
                const auto ref = identifier("sdk:" + dependency.reference);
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
                continue;
            }
            const auto* dependee = m_description.target(dependency.reference);
            const auto dependeeID = identifier("target:" + dependency.reference);
            const auto key = target.name + "->" + dependency.reference;
            const auto proxy = identifier("proxy:" + key);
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

            const auto product = m_productOf.at(dependency.reference);
            const bool framework = isFramework(*dependee);
            if (framework && dependency.link.value_or(true)) {
                Dictionary file { { "isa", "PBXBuildFile" }, { "fileRef", product } };
                if (!filters.empty())
                    file.emplace_back("platformFilters", filters);
                addBuildFile(frameworksPhase(target), identifier("build-file:link:" + key), std::move(file));
            }
            const bool embeddable = dependee->isAppExtension() || isWatchApp(*dependee) || framework;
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

    const Description& m_description;
    std::string m_rootID;
    std::string m_mainGroup;
    std::map<std::string, PropertyList> m_objects;
    // Folder path → its children by name (sorted as Xcode shows them).
    std::map<std::string, std::map<std::string, std::string>> m_groupChildren;
    std::map<std::string, std::string> m_productOf;
    Array m_products;
    Array m_frameworks;
};

std::string schemeText(const Description& description, const std::vector<const Target*>& targets, const Target* runnable)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(3);
    xml.writeStartDocument();
    xml.writeStartElement("Scheme");
    xml.writeAttribute("LastUpgradeVersion", "1600");
    xml.writeAttribute("version", "1.7");
    const auto container = QString::fromStdString("container:" + description.name + ".xcodeproj");
    const auto reference = [&](const Target& target) {
        xml.writeStartElement("BuildableReference");
        xml.writeAttribute("BuildableIdentifier", "primary");
        xml.writeAttribute("BlueprintIdentifier", QString::fromStdString(identifier("target:" + target.name)));
        const auto product = productKind(target.productType);
        xml.writeAttribute("BuildableName", QString::fromStdString(target.name + product.extension));
        xml.writeAttribute("BlueprintName", QString::fromStdString(target.name));
        xml.writeAttribute("ReferencedContainer", container);
        xml.writeEndElement();
    };
    xml.writeStartElement("BuildAction");
    xml.writeAttribute("parallelizeBuildables", "YES");
    xml.writeAttribute("buildImplicitDependencies", "YES");
    xml.writeStartElement("BuildActionEntries");
    for (const auto* target : targets) {
        xml.writeStartElement("BuildActionEntry");
        for (const auto* action : { "buildForTesting", "buildForRunning", "buildForProfiling", "buildForArchiving", "buildForAnalyzing" })
            xml.writeAttribute(action, "YES");
        reference(*target);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    const auto action = [&](const char* name, const char* configuration, bool runs) {
        xml.writeStartElement(name);
        xml.writeAttribute("buildConfiguration", configuration);
        if (runs && runnable) {
            xml.writeStartElement("BuildableProductRunnable");
            xml.writeAttribute("runnableDebuggingMode", "0");
            reference(*runnable);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    };
    action("TestAction", "Debug", false);
    action("LaunchAction", "Debug", true);
    action("ProfileAction", "Release", true);
    action("AnalyzeAction", "Debug", false);
    xml.writeStartElement("ArchiveAction");
    xml.writeAttribute("buildConfiguration", "Release");
    xml.writeAttribute("revealArchiveInOrganizer", "YES");
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return text.toStdString();
}

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

plist_t plistNode(const JSON& value)
{
    if (value.is_object()) {
        plist_t dict = plist_new_dict();
        for (const auto& [key, member] : value.items())
            plist_dict_set_item(dict, key.c_str(), plistNode(member));
        return dict;
    }
    if (value.is_array()) {
        plist_t array = plist_new_array();
        for (const auto& element : value)
            plist_array_append_item(array, plistNode(element));
        return array;
    }
    if (value.is_boolean())
        return plist_new_bool(value.get<bool>() ? 1 : 0);
    if (value.is_number_unsigned())
        return plist_new_uint(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return plist_new_uint(static_cast<std::uint64_t>(value.get<std::int64_t>()));
    if (value.is_number_float())
        return plist_new_real(value.get<double>());
    if (value.is_string())
        return plist_new_string(value.get<std::string>().c_str());
    return plist_new_string("");
}

} // namespace

std::string xmlPropertyList(const JSON& value)
{
    PlistNode root(plistNode(value));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string text(xml ? xml : "", length);
    std::free(xml);
    return text;
}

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
    const auto base = resolve(description, "");
    const auto bundle = base / (description.name + ".xcodeproj");
    const auto schemes = bundle / "xcshareddata" / "xcschemes";
    std::error_code error;
    fs::create_directories(schemes, error);
    if (error)
        throw FileSystemError("create the project bundle", schemes, error.value());
    const PBXProjectFile project(generate(description), bundle);
    AtomicFile::write(bundle / "project.pbxproj", project.write(description.name));

    std::vector<const Target*> built;
    const auto* runnable = schemeTarget(description);
    if (runnable)
        built.push_back(runnable);
    else
        for (const auto& target : description.targets)
            built.push_back(&target);
    const auto name = runnable ? runnable->name : description.name;
    AtomicFile::write(schemes / (name + ".xcscheme"), schemeText(description, built, runnable));
    return bundle;
}

void XcodeProjectWriter::writePropertyLists(const ProjectDescription& description)
{
    for (const auto& target : description.targets) {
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
