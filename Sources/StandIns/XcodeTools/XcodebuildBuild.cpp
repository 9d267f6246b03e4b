#include "StandIns/XcodeTools/XcodebuildBuild.h"

#include "Base/Core/Crypto.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/UniqueFd.h"
#include "Base/Files/PathSafety.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/JSON/JSONRecord.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/App/StandInApp.h"
#include "StandIns/XcodeTools/SwiftSourceCheck.h"
#include "StandIns/XcodeTools/XcodebuildArchive.h"
#include "XcodeProject/ProjectFile/PBXProjectFile.h"
#include "XcodeProject/ProjectFile/XCConfigFile.h"
#include "XcodeProject/XcodeProjectImport/FinderOrder.h"
#include "XcodeProject/XcodeProjectImport/SchemeDiscovery.h"
#include "XcodeProject/XcodeProjectImport/StandardizedPath.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectInspector.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;
using Finding = SwiftSourceCheck::Finding;

// Statuses per error kind, kept stable: xcodebuild's own 65 for a failed build, the usual
// BSD codes for the rest.
constexpr int buildFailedStatus = 65;
constexpr int usageStatus = 64;
// Also the status of an exception other than CommandError that leaves build, as xcodebuildBuild
// maps those here.
constexpr int notFoundStatus = 66;
constexpr int hostMissingStatus = 69;
// Returned for an exception while the record, the app bundle or the archive is being written.
constexpr int writeFailedStatus = 74;

constexpr std::size_t sourceSizeLimit = 16 * 1024 * 1024;
// Ends settings that refer to themselves. With A = $(A), each round raises the depth by one, and
// the call at depth 33 gives an empty string instead of recursing on.
constexpr int expansionDepthLimit = 32;

// A failure that ends the command before any build starts: its line goes to standard error.
struct CommandError {
    std::string message;
    int status;
};

void out(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// An empty optional means the option was not given. parseInvocation returns it only with a scheme,
// and with an archivePath when `archive` is set, so later code dereferences those two without a
// test.
struct Invocation {
    std::optional<fs::path> project;
    std::optional<fs::path> workspace;
    std::optional<std::string> scheme;
    std::optional<std::string> configuration;
    std::optional<std::string> destination;
    std::optional<fs::path> derivedData;
    // Kept in the order given, repeats included, because the log header prints them that way.
    // resolveTarget folds them into a map where the last one wins.
    std::vector<std::pair<std::string, std::string>> settings;
    bool archive = false;
    std::optional<fs::path> archivePath;
    AuthenticationKey key;
};

// Tells a NAME=value argument from an action. "FOO_1" is a name, while "1A" and "ARCHS[sdk" are
// not. The casts matter because the character tests are undefined for negative char values.
bool isSettingName(std::string_view name)
{
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A setting on the command line is one argument, so a caller that wants a double quote in the
// value writes it escaped, as it would inside a quoted setting in a project; the backslash goes.
std::string unescapedSettingValue(std::string_view value)
{
    std::string text;
    for (std::size_t at = 0; at < value.size(); ++at) {
        // Skips the backslash and lets the line below copy what follows: `a\"b` becomes `a"b` and
        // two backslashes become one. A backslash before another character, or at the very end,
        // stays.
        if (value[at] == '\\' && at + 1 < value.size() && (value[at + 1] == '"' || value[at + 1] == '\\'))
            ++at;
        text += value[at];
    }
    return text;
}

Invocation parseInvocation(const std::vector<std::string>& arguments)
{
    Invocation invocation;
    // Each entry stores its value through a reference to `invocation`, so the table may be used
    // only while that local lives. Paths are made absolute at once, against the current folder.
    const std::map<std::string, std::function<void(std::string)>> valued {
        { "-project", [&](std::string value) { invocation.project = fs::absolute(value); } },
        { "-workspace", [&](std::string value) { invocation.workspace = fs::absolute(value); } },
        { "-scheme", [&](std::string value) { invocation.scheme = std::move(value); } },
        { "-configuration", [&](std::string value) { invocation.configuration = std::move(value); } },
        { "-destination", [&](std::string value) { invocation.destination = std::move(value); } },
        { "-derivedDataPath", [&](std::string value) { invocation.derivedData = fs::absolute(value); } },
        { "-archivePath", [&](std::string value) { invocation.archivePath = fs::absolute(value); } },
        { "-authenticationKeyPath", [&](std::string value) { invocation.key.path = std::move(value); } },
        { "-authenticationKeyID", [&](std::string value) { invocation.key.id = std::move(value); } },
        { "-authenticationKeyIssuerID", [&](std::string value) { invocation.key.issuerID = std::move(value); } },
    };
    // Signing requests mean nothing without signing.
    const std::set<std::string> ignoredFlags { "-allowProvisioningUpdates", "-allowProvisioningDeviceRegistration", "-quiet" };
    // Stays empty when no action is named, which then means a build.
    std::optional<std::string> action;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // The order of the tests counts: a leading dash is dealt with before the search for '=',
        // so an unknown option such as "-x=1" is refused and not taken for a setting.
        if (const auto option = valued.find(argument); option != valued.end()) {
            if (index + 1 >= arguments.size())
                throw CommandError { "xcodebuild: error: option '" + argument + "' requires at least one argument", usageStatus };
            option->second(arguments[++index]);
        } else if (ignoredFlags.contains(argument)) {
        } else if (argument.starts_with('-')) {
            throw CommandError { "xcodebuild: error: invalid option '" + argument + "'", usageStatus };
        } else if (const auto equals = argument.find('='); equals != std::string::npos && isSettingName(argument.substr(0, equals))) {
            // Splits at the first '=' alone, so "FLAGS=a=b" sets FLAGS to "a=b".
            invocation.settings.emplace_back(argument.substr(0, equals), unescapedSettingValue(std::string_view(argument).substr(equals + 1)));
        } else if (action) {
            throw CommandError { "xcodebuild: error: only one action may be given, not '" + *action + "' and '" + argument + "'", usageStatus };
        } else {
            action = argument;
        }
    }
    if (action && *action != "build" && *action != "archive")
        throw CommandError { "xcodebuild: error: the action '" + *action + "' is not supported by this stand-in", usageStatus };
    invocation.archive = action == "archive";
    if (invocation.archive && !invocation.archivePath)
        throw CommandError { "xcodebuild: error: archive requires -archivePath PATH", usageStatus };
    // The key is checked here, before any project is looked up, so a bad key ends the command with
    // a usage status and no log.
    if (const auto problem = invocation.key.problem())
        throw CommandError { "xcodebuild: error: " + *problem, usageStatus };
    if (invocation.project && invocation.workspace)
        throw CommandError { "xcodebuild: error: only one of -project and -workspace may be given", usageStatus };
    if (!invocation.scheme)
        throw CommandError { "xcodebuild: error: a scheme is required: pass -scheme NAME", usageStatus };
    return invocation;
}

// The container named on the command line, else the one project in the current folder.
ImportedXcodeProject::Container containerOf(const Invocation& invocation)
{
    std::error_code error;
    if (invocation.workspace || invocation.project) {
        const fs::path path = standardizedPath(invocation.workspace ? *invocation.workspace : *invocation.project);
        // Projects and workspaces are folders on disk, so a plain file of that name is turned down
        // too.
        if (!fs::is_directory(path, error))
            throw CommandError { "xcodebuild: error: '" + path.string() + "' does not exist.", notFoundStatus };
        return invocation.workspace ? ImportedXcodeProject::Container::xcworkspace(path) : ImportedXcodeProject::Container::xcodeProject(path);
    }
    std::vector<fs::path> projects;
    // A current folder that cannot be opened ends the loop at once and is reported like one
    // without a project.
    for (fs::directory_iterator it(fs::current_path(), error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".xcodeproj")
            projects.push_back(it->path());
    }
    // Two or more projects are an error as well, since choosing one would depend on the order in
    // which the folder is listed.
    if (projects.size() != 1)
        throw CommandError { projects.empty() ? "xcodebuild: error: The directory " + fs::current_path().string() + " does not contain an Xcode project."
                                              : "xcodebuild: error: The directory " + fs::current_path().string()
                        + " contains more than one Xcode project: pass -project or -workspace.",
            notFoundStatus };
    return ImportedXcodeProject::Container::xcodeProject(standardizedPath(projects.front()));
}

// Build settings by level, lowest first: the stand-in's defaults, the project's configuration
// file and settings, the target's, then the command line. `$(inherited)` is the level below.
class BuildSettingLevels {
public:
    // The order of calls is the order of precedence. resolveTarget adds six levels: defaults, two
    // for the project, two for the target, then the command line.
    void addLevel(std::map<std::string, std::string> values) { m_levels.push_back(std::move(values)); }

    std::string value(const std::string& name) const { return valueBelow(name, m_levels.size(), 0); }
    // Tells a setting that is set to nothing from one that is not set, which value cannot do as it
    // gives an empty string for both.
    bool isSet(const std::string& name) const
    {
        return std::any_of(m_levels.begin(), m_levels.end(), [&](const auto& level) { return level.contains(name); });
    }
    std::set<std::string> names() const
    {
        std::set<std::string> all;
        for (const auto& level : m_levels)
            for (const auto& [name, value] : level)
                all.insert(name);
        return all;
    }

    // `$(NAME)` and `${NAME}` references replaced, with the `:lower`, `:upper` and
    // `:rfc1034identifier` operators; unknown names are empty, as Xcode has them.
    std::string expand(std::string_view text, int depth = 0) const { return expand(text, m_levels.size(), depth); }

private:
    // Searches the lowest `levels` levels from the top one down and expands the first hit. It
    // hands on the hit's own index as the new bound: a value found at index 4 may inherit from
    // indexes 3 to 0, so $(inherited) cannot find the same definition again.
    std::string valueBelow(const std::string& name, std::size_t levels, int depth) const
    {
        for (std::size_t level = levels; level > 0; --level) {
            const auto found = m_levels[level - 1].find(name);
            if (found == m_levels[level - 1].end())
                continue;
            return expand(found->second, level - 1, depth + 1, name);
        }
        return {};
    }

    // `below` bounds what $(inherited) may see and `inheritedName` is the setting being expanded.
    // Text that belongs to no setting, as from the public overload, has no such name, and
    // $(inherited) is empty in it.
    std::string expand(std::string_view text, std::size_t below, int depth, const std::string& inheritedName = {}) const
    {
        if (depth > expansionDepthLimit)
            return {};
        std::string result;
        for (std::size_t at = 0; at < text.size();) {
            const bool reference = text[at] == '$' && at + 1 < text.size() && (text[at + 1] == '(' || text[at + 1] == '{');
            const char closing = reference && text[at + 1] == '(' ? ')' : '}';
            const auto end = reference ? text.find(closing, at + 2) : std::string_view::npos;
            // Not a reference, or one without its closing bracket: the character is copied as it
            // is, so "$(A" and a lone "$" survive unchanged.
            if (end == std::string_view::npos) {
                result += text[at++];
                continue;
            }
            std::string name(text.substr(at + 2, end - at - 2));
            std::string operation;
            if (const auto colon = name.find(':'); colon != std::string::npos) {
                operation = name.substr(colon + 1);
                name.resize(colon);
            }
            // Every name but `inherited` is looked up from the top level again. That is why the
            // default EXECUTABLE_NAME, "$(PRODUCT_NAME)", follows a PRODUCT_NAME set by the target
            // or on the command line. The depth is passed unchanged because valueBelow raises it.
            std::string value = name == "inherited" ? (inheritedName.empty() ? std::string() : valueBelow(inheritedName, below, depth))
                                                    : valueBelow(name, m_levels.size(), depth);
            // An operator not listed here leaves the value as it is. With rfc1034identifier, "My
            // App_1" becomes "My-App-1", while dots stay.
            if (operation == "lower")
                std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            else if (operation == "upper")
                std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::toupper(c)); });
            else if (operation == "rfc1034identifier")
                std::transform(value.begin(), value.end(), value.begin(),
                    [](unsigned char c) { return std::isalnum(c) || c == '.' ? char(c) : '-'; });
            // The value was expanded by valueBelow already, so the scan goes on behind the
            // reference and does not read the inserted text again.
            result += value;
            at = end + 1;
        }
        // "$(inherited) more" over nothing inherited leaves a leading space behind.
        if (!text.starts_with("$(inherited)") && !text.starts_with("${inherited}"))
            return result;
        // "$(inherited) DEBUG" over nothing gives " DEBUG", which becomes "DEBUG"; a result of
        // spaces alone becomes empty.
        const auto first = result.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : result.substr(first);
    }

    std::vector<std::map<std::string, std::string>> m_levels;
};

// The configuration's own settings, after those of its configuration file.
void addConfigurationLevels(BuildSettingLevels& levels, const PBXProjectFile& project, const PBXProjectFile::BuildConfiguration* configuration,
    const fs::path& sourceRoot)
{
    // A null configuration is allowed and adds two empty levels, so each call adds the same number
    // whether or not the configuration exists.
    if (!configuration) {
        levels.addLevel({});
        levels.addLevel({});
        return;
    }
    std::map<std::string, std::string> file;
    if (configuration->baseConfigurationReference) {
        if (const auto path = project.fullPath(*configuration->baseConfigurationReference, sourceRoot))
            file = XCConfigFile::read(*path, sourceRoot);
    }
    // The file's level goes in first, so the configuration's own settings override it and can take
    // its values through $(inherited).
    levels.addLevel(std::move(file));
    levels.addLevel(buildSettingTexts(configuration->buildSettings));
}

struct Platform {
    std::string sdk; // the SDK's platform name, as in the products folder's name
    bool mac = false;
};

// The destination decides first, and one that matches no test falls through to SDKROOT.
Platform platformOf(const std::optional<std::string>& destination, const std::string& sdkRoot)
{
    if (destination) {
        if (destination->find("platform=macOS") != std::string::npos)
            return { "macosx", true };
        // Must come before the plain "Simulator" test, which a watch simulator's destination would
        // match too.
        if (destination->find("watchOS Simulator") != std::string::npos)
            return { "watchsimulator", false };
        if (destination->find("Simulator") != std::string::npos)
            return { "iphonesimulator", false };
        // A destination that starts with a bare identifier is taken for a device; one that says
        // "Simulator" anywhere has been handled above.
        if (destination->starts_with("id="))
            return { "iphoneos", false };
    }
    if (sdkRoot == "macosx")
        return { "macosx", true };
    if (sdkRoot == "watchos")
        return { "watchsimulator", false };
    // Covers the remaining SDK roots, so with the default SDKROOT of iphoneos and no destination
    // the build is for the simulator.
    return { "iphonesimulator", false };
}

// Holds all that build needs of the project, so the project file is not opened again after
// resolveTarget. The settings stay unexpanded and are resolved at each lookup.
struct BuildTarget {
    fs::path projectPath;
    std::string projectName;
    std::string targetName;
    std::vector<fs::path> sources;
    BuildSettingLevels settings;
};

std::vector<fs::path> swiftFilesBelow(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    // A folder that is missing or cannot be opened gives an empty list and no error; subfolders
    // without read permission are passed over.
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    for (const auto end = fs::recursive_directory_iterator(); !error && walk != end; walk.increment(error)) {
        const auto name = walk->path().filename().string();
        if (name.starts_with('.')) {
            // Keeps the walk out of hidden folders. It has to be called before the iterator moves
            // on, as it acts on the current entry.
            walk.disable_recursion_pending();
            continue;
        }
        std::error_code kind;
        if (walk->path().extension() == ".swift" && walk->is_regular_file(kind))
            files.push_back(standardizedPath(walk->path()));
    }
    // The order of a directory walk is unspecified. Sorting fixes the order of the log and of the
    // content that build gathers from the sources.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return localizedStandardCompare(a.native(), b.native()) < 0; });
    return files;
}

std::vector<fs::path> sourcesOf(const PBXProjectFile& project, const PBXProjectFile::NativeTarget& target, const fs::path& sourceRoot)
{
    std::vector<fs::path> sources;
    // A file listed in the sources phase and also lying in a synchronized group is taken once, at
    // its first place. This works because both routes pass standardized paths.
    std::set<std::string> seen;
    const auto take = [&](const fs::path& path) {
        if (path.extension() == ".swift" && seen.insert(path.native()).second)
            sources.push_back(path);
    };
    if (const auto phase = project.buildPhase(target, "PBXSourcesBuildPhase")) {
        for (const auto& buildFile : project.buildFiles(*phase)) {
            if (const auto element = project.fileElement(buildFile))
                if (const auto path = project.fullPath(*element, sourceRoot))
                    take(standardizedPath(*path));
        }
    }
    // A synchronized group stands for a folder, so its files are read from disk at each build and
    // a new file joins without a change to the project.
    for (const auto& group : target.synchronizedGroups) {
        if (const auto path = project.fullPath(group, sourceRoot))
            for (const auto& file : swiftFilesBelow(*path))
                take(file);
    }
    return sources;
}

BuildTarget resolveTarget(const Invocation& invocation, const fs::path& developerDirectory)
{
    const auto container = containerOf(invocation);
    const std::string containerName = container.path.stem().string();
    const auto schemes = SchemeDiscovery::discoverSchemes(container);
    // The name must match exactly, including upper and lower case.
    const auto scheme = std::find_if(schemes.begin(), schemes.end(), [&](const SchemeDefinition& s) { return s.name == *invocation.scheme; });
    if (scheme == schemes.end())
        throw CommandError { "xcodebuild: error: The " + std::string(container.kind == ImportedXcodeProject::Container::Kind::xcworkspace ? "workspace" : "project")
                + " named \"" + containerName + "\" does not contain a scheme named \"" + *invocation.scheme
                + "\". The \"-list\" option can be used to find the names of the schemes in the "
                + (container.kind == ImportedXcodeProject::Container::Kind::xcworkspace ? "workspace" : "project") + ".",
            notFoundStatus };

    // The scheme's first application target, else its first target: what a run would launch.
    struct Candidate {
        fs::path projectPath;
        std::string targetName;
        bool application;
    };
    std::optional<Candidate> chosen;
    for (const auto& reference : scheme->buildableReferences) {
        const auto projectPath = SchemeDiscovery::resolveReferencedProject(reference, scheme->ownerContainer);
        std::error_code error;
        // A reference to a project that is not there is skipped, so the scheme still builds if
        // another reference can be resolved.
        if (!projectPath || !fs::is_directory(*projectPath, error))
            continue;
        const auto project = PBXProjectFile::open(*projectPath);
        for (const auto& target : project.nativeTargets()) {
            if (target.name != reference.blueprintName)
                continue;
            const bool application = target.productType == "com.apple.product-type.application";
            // The first target is taken provisionally and gives way only to an application, and an
            // application is not replaced. For a library, App1 and App2 in that order, the choice
            // ends at App1.
            if (!chosen || (application && !chosen->application))
                chosen = Candidate { standardizedPath(*projectPath), target.name, application };
        }
    }
    if (!chosen)
        throw CommandError { "xcodebuild: error: The scheme \"" + scheme->name + "\" builds no target of a project that can be read.", notFoundStatus };

    // The candidate kept just a path and a name, so the project is opened again. The name came
    // from a target of this same project, hence the lookup below expects to find it.
    const auto project = PBXProjectFile::open(chosen->projectPath);
    const auto targets = project.nativeTargets();
    const auto target = std::find_if(targets.begin(), targets.end(), [&](const auto& t) { return t.name == chosen->targetName; });
    const fs::path sourceRoot = standardizedPath(chosen->projectPath / "..");
    // The command line goes before the scheme's choice, and "Debug" is used when neither names
    // one.
    const std::string configurationName = invocation.configuration ? *invocation.configuration
        : scheme->primaryBuildConfiguration                        ? *scheme->primaryBuildConfiguration
                                                                   : "Debug";

    BuildTarget build;
    build.projectPath = chosen->projectPath;
    build.projectName = chosen->projectPath.stem().string();
    build.targetName = target->name;
    build.sources = sourcesOf(project, *target, sourceRoot);
    // The lowest level. The names refer to one another, so a target without settings gets its own
    // name as product and executable name.
    build.settings.addLevel({
        { "TARGET_NAME", target->name },
        { "PROJECT_NAME", build.projectName },
        { "SRCROOT", sourceRoot.string() },
        { "PROJECT_DIR", sourceRoot.string() },
        { "CONFIGURATION", configurationName },
        { "PRODUCT_NAME", "$(TARGET_NAME)" },
        { "EXECUTABLE_NAME", "$(PRODUCT_NAME)" },
        { "WRAPPER_EXTENSION", "app" },
        { "SDKROOT", "iphoneos" },
        { "DEVELOPER_DIR", developerDirectory.string() },
    });
    const auto projectList = project.projectConfigurationList();
    addConfigurationLevels(build.settings, project, projectList ? projectList->configuration(configurationName) : nullptr, sourceRoot);
    std::optional<PBXProjectFile::ConfigurationList> targetList;
    if (target->buildConfigurationList && project.object(*target->buildConfigurationList))
        targetList = project.configurationList(*target->buildConfigurationList);
    // It is enough that the target's list or the project's list knows the configuration. When just
    // one does, the other contributes empty levels.
    if (!targetList || !targetList->configuration(configurationName)) {
        if (!projectList || !projectList->configuration(configurationName))
            throw CommandError { "xcodebuild: error: The project \"" + build.projectName + "\" has no build configuration named \""
                    + configurationName + "\".",
                notFoundStatus };
    }
    addConfigurationLevels(build.settings, project, targetList ? targetList->configuration(configurationName) : nullptr, sourceRoot);
    std::map<std::string, std::string> commandLine;
    for (const auto& [name, value] : invocation.settings)
        commandLine[name] = value;
    build.settings.addLevel(std::move(commandLine));
    return build;
}

// What the last build of one target learnt from each source that compiled: the digest of the
// text it read and what the app shows of it.
struct CompiledSource {
    std::string path;
    std::string sha256;
    StandInAppContent content {};

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("path", &CompiledSource::path),
            jsonField("sha256", &CompiledSource::sha256),
            jsonField("content", &CompiledSource::content, JSONField::Defaulted),
        };
    }
};

// The whole record file: one JSON object around the list of sources that compiled.
struct CompiledSources {
    std::vector<CompiledSource> sources {};
    static constexpr auto codingFields() { return std::tuple { jsonField("sources", &CompiledSources::sources, JSONField::Defaulted) }; }
};

// Gives an empty map for a file that cannot be read or decoded, which makes build check each
// source afresh. Should a path occur twice, the later entry stays.
std::map<std::string, CompiledSource> readCompiledSources(const fs::path& file)
{
    std::map<std::string, CompiledSource> byPath;
    const auto bytes = readBoundedFile(file, 64 * 1024 * 1024);
    if (!bytes)
        return byPath;
    try {
        for (auto& source : JSONDecoder().decode<CompiledSources>(*bytes).sources)
            byPath[source.path] = std::move(source);
    } catch (const std::exception&) {
        // A record we cannot read only costs a full build.
    }
    return byPath;
}

std::string quotedForLog(const std::string& argument)
{
    // An empty argument is quoted as well, since it would otherwise vanish from the logged command
    // line.
    if (!argument.empty() && argument.find_first_of(" \t\"'\\$") == std::string::npos)
        return argument;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes in a shell, so it closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    for (char c : argument)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string sourceLine(std::string_view text, std::size_t line)
{
    std::size_t start = 0;
    for (std::size_t at = 1; at < line && start != std::string_view::npos; ++at) {
        start = text.find('\n', start);
        // The end marker must be passed on as it is: adding 1 would wrap it to 0, and the first
        // line would be returned for a line that does not exist.
        start = start == std::string_view::npos ? start : start + 1;
    }
    if (start == std::string_view::npos || start > text.size())
        return {};
    const auto end = text.find('\n', start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// The compiler's form: the located line, then the source line and a marker under the column.
std::string findingText(const fs::path& file, std::string_view source, const Finding& finding)
{
    const std::string severity = finding.severity == Finding::Severity::error ? "error" : "warning";
    std::string text = file.string() + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " + severity + ": "
        + finding.message + "\n";
    const std::string line = sourceLine(source, finding.line);
    // With no source text to show, for an empty line or one past the end, the finding is the
    // located line alone.
    if (!line.empty()) {
        text += line + "\n";
        std::string marker;
        // Columns count from 1, so column 5 is preceded by four fill characters. Tabs are repeated
        // as tabs, which keeps the marker in place at any tab width.
        for (std::size_t at = 0; at + 1 < finding.column && at < line.size(); ++at)
            marker += line[at] == '\t' ? '\t' : ' ';
        text += marker + "^\n";
    }
    return text;
}

fs::path standInHost()
{
    // A variable that is set but empty counts as not set. Otherwise the host is expected next to
    // the running executable, and build checks that the file is there.
    if (const char* host = std::getenv("VORLIX_STANDIN_APP"); host && *host)
        return host;
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path() / "vorlix-standin-app";
}

// The merged Info.plist: the target's file with its references expanded, then every
// INFOPLIST_KEY_ setting; the bundle writer adds identifier, name and executable over it.
JSON infoPlistOf(const BuildTarget& target, const fs::path& sourceRoot, std::vector<std::string>& errors)
{
    JSON info = JSON::object();
    if (const std::string file = target.settings.value("INFOPLIST_FILE"); !file.empty()) {
        const fs::path path = fs::path(file).is_absolute() ? fs::path(file) : sourceRoot / file;
        const auto read = readPropertyListFile(path);
        // An unreadable file is noted and not thrown, so build can log it as a failed command with
        // a proper summary.
        if (!read || !read->is_object())
            errors.push_back("error: Build input file cannot be found or read: '" + path.string() + "'");
        else
            info = *read;
    }
    // Goes through nested arrays and dictionaries and expands string values in place. Keys,
    // numbers and booleans are left alone.
    std::function<void(JSON&)> expandAll = [&](JSON& value) {
        if (value.is_string())
            value = target.settings.expand(value.get<std::string>());
        else if (value.is_structured())
            for (auto& item : value)
                expandAll(item);
    };
    expandAll(info);
    constexpr std::string_view prefix = "INFOPLIST_KEY_";
    for (const auto& name : target.settings.names()) {
        // INFOPLIST_KEY_CFBundleDisplayName = Demo sets CFBundleDisplayName to "Demo", over a
        // value from the file. A setting named by the bare prefix would give an empty key and is
        // passed over.
        if (name.starts_with(prefix) && name.size() > prefix.size())
            info[name.substr(prefix.size())] = target.settings.value(name);
    }
    // The version settings fill gaps only: a key that came from the file or from an INFOPLIST_KEY_
    // setting keeps its value.
    for (const auto& [setting, key] : { std::pair { "MARKETING_VERSION", "CFBundleShortVersionString" }, std::pair { "CURRENT_PROJECT_VERSION", "CFBundleVersion" } }) {
        if (!info.contains(key) && target.settings.isSet(setting))
            info[key] = target.settings.value(setting);
    }
    return info;
}

// Shared by the whole process and read by build once it holds the database lock, so a pause also
// lengthens the time in which another build finds the database locked.
std::chrono::milliseconds workPause { 0 };

// The build database, locked for this process alone; held until the process ends, so a build
// killed midway frees it too. An invalid descriptor when another build holds it.
UniqueFd lockedDatabase(const fs::path& database)
{
    std::error_code error;
    fs::create_directories(database.parent_path(), error);
    if (error)
        throw std::runtime_error("cannot create the build database folder " + database.parent_path().string() + ": " + error.message());
    // O_CLOEXEC matters for the lock: it belongs to the open file, so a program started with an
    // inherited descriptor could keep it after this process ends. O_NOFOLLOW refuses a link in
    // place of the database file.
    UniqueFd fd(::open(database.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd)
        throw std::runtime_error("cannot open the build database " + database.string() + ": " + std::strerror(errno));
    // LOCK_NB returns at once instead of waiting for the other build. The lock is on the open
    // file, not in its existence, so a build.db left by an earlier build does not block this one.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return UniqueFd();
    return fd;
}

int build(const Invocation& invocation, const std::vector<std::string>& arguments, const fs::path& developerDirectory)
{
    BuildTarget target = resolveTarget(invocation, developerDirectory);
    const fs::path sourceRoot = target.projectPath.parent_path();
    // Read back through the settings, so CONFIGURATION=X on the command line changes the folder
    // names below, while the configuration's settings were already picked by resolveTarget.
    const std::string configuration = target.settings.value("CONFIGURATION");
    const Platform platform = platformOf(invocation.destination, target.settings.value("SDKROOT"));
    const std::string productName = target.settings.value("PRODUCT_NAME");
    const std::string executableName = target.settings.value("EXECUTABLE_NAME");
    // These names become parts of paths below, so a value such as "a/b" or an empty one has to be
    // refused before the first path is built.
    for (const auto& [what, name] : { std::pair { "PRODUCT_NAME", productName }, std::pair { "EXECUTABLE_NAME", executableName },
             std::pair { "target name", target.targetName }, std::pair { "project name", target.projectName } }) {
        if (!PathSafety::isSingleComponent(name))
            throw CommandError { "xcodebuild: error: the " + std::string(what) + " '" + name + "' is not a single file name", usageStatus };
    }

    // The default folder name ends in the first 28 hex digits of the project path's SHA-256, so
    // two projects of the same name in different folders do not share build data.
    const fs::path derivedData = invocation.derivedData
        ? *invocation.derivedData
        : fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / "Library" / "Developer" / "Xcode" / "DerivedData"
            / (target.projectName + "-" + sha256Hex(target.projectPath.string()).substr(0, 28));
    // Debug for the simulator gives "Debug-iphonesimulator", for the Mac just "Debug".
    const std::string variant = platform.mac ? configuration : configuration + "-" + platform.sdk;
    if (!PathSafety::isSingleComponent(variant))
        throw CommandError { "xcodebuild: error: the configuration '" + configuration + "' is not a single file name", usageStatus };
    // An archive builds into intermediates of its own and keeps the app inside the archive.
    const fs::path productsFolder = invocation.archive
        ? derivedData / "Build" / "Intermediates.noindex" / "ArchiveIntermediates" / *invocation.scheme / "BuildProductsPath" / variant
        : target.settings.isSet("CONFIGURATION_BUILD_DIR") && !target.settings.value("CONFIGURATION_BUILD_DIR").empty()
        ? fs::absolute(target.settings.value("CONFIGURATION_BUILD_DIR"))
        : derivedData / "Build" / "Products" / variant;
    // The same for build and archive, so a source compiled by one is known to the other through
    // the record file.
    const fs::path intermediates = derivedData / "Build" / "Intermediates.noindex" / (target.projectName + ".build") / variant / (target.targetName + ".build");
    const fs::path recordFile = intermediates / "StandInCompiledSources.json";
    const fs::path host = standInHost();
    std::error_code error;
    // Tested before the header is printed, because a CommandError is meant to end the command
    // before the log begins.
    if (!fs::is_regular_file(host, error))
        throw CommandError { "xcodebuild: error: the stand-in app host is missing at " + host.string(), hostMissingStatus };

    std::string header = "Command line invocation:\n    " + (developerDirectory / "usr" / "bin" / "xcodebuild").string();
    for (const auto& argument : arguments)
        header += " " + quotedForLog(argument);
    header += "\n\n";
    if (!invocation.settings.empty()) {
        header += "Build settings from command line:\n";
        for (const auto& [name, value] : invocation.settings)
            header += "    " + name + " = " + value + "\n";
        header += "\n";
    }
    out(header);

    const fs::path database = derivedData / "Build" / "Intermediates.noindex" / "XCBuildData" / "build.db";
    // Must come before the record is read and stay in scope until the app is written, since two
    // builds in one folder would otherwise overwrite each other's record and products.
    const UniqueFd lock = lockedDatabase(database);
    if (!lock) {
        out("error: unable to attach DB: error: accessing build database \"" + database.string()
            + "\": database is locked Possibly there are two concurrent builds running in the same filesystem location.\n\n"
              "** BUILD FAILED **\n\n");
        // The same status as for sources that do not compile, so a caller can tell a locked
        // database only by the text on standard output.
        return buildFailedStatus;
    }
    if (workPause.count() > 0)
        std::this_thread::sleep_for(workPause);

    const std::string step = " (in target '" + target.targetName + "' from project '" + target.projectName + "')";
    const auto earlier = readCompiledSources(recordFile);
    CompiledSources record;
    std::vector<std::string> failedCommands;
    StandInAppContent content;
    for (const auto& source : target.sources) {
        // Kept as one string because the log and the summary of failed commands must show the same
        // text.
        const std::string command = "CompileSwift normal arm64 " + source.string() + step;
        const auto bytes = readBoundedFile(source, sourceSizeLimit);
        if (!bytes) {
            out(command + "\n    cd " + sourceRoot.string() + "\nerror: Build input file cannot be found: '" + source.string() + "'\n\n");
            failedCommands.push_back(command);
            // Goes on with the next source, so that one run reports all the sources that fail.
            continue;
        }
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        CompiledSource compiled { source.string(), sha256Hex(text) };
        // Same path and same digest means the same text, so the check is skipped and the recorded
        // content used. Nothing is logged for such a source, and its warnings therefore appear
        // only in the build that checked it.
        if (const auto known = earlier.find(compiled.path); known != earlier.end() && known->second.sha256 == compiled.sha256) {
            compiled.content = known->second.content;
        } else {
            const auto check = SwiftSourceCheck::check(text);
            std::string log = command + "\n    cd " + sourceRoot.string() + "\n";
            for (const auto& finding : check.findings)
                log += findingText(source, text, finding);
            out(log + "\n");
            // Warnings are logged but do not fail the source. One with errors gets no place in the
            // record and adds nothing to the app's content.
            if (check.hasErrors()) {
                failedCommands.push_back(command);
                continue;
            }
            compiled.content = check.content;
        }
        // Appends both lists through pointers to members, so lines and texts end up in the order
        // of the sources.
        for (const auto& list : { &StandInAppContent::consoleLines, &StandInAppContent::screenTexts })
            (content.*list).insert((content.*list).end(), (compiled.content.*list).begin(), (compiled.content.*list).end());
        // The first source that has a fatal error decides; later ones do not replace it.
        if (!content.fatalError)
            content.fatalError = compiled.content.fatalError;
        // Moves `compiled` away, so it has to stay the last use in the loop.
        record.sources.push_back(std::move(compiled));
    }

    std::vector<std::string> plistErrors;
    // The Info.plist is looked at only after all sources have passed, so its errors do not appear
    // in the same log as compile errors.
    const JSON info = failedCommands.empty() ? infoPlistOf(target, sourceRoot, plistErrors) : JSON::object();
    const fs::path app = productsFolder / (productName + ".app");
    if (!plistErrors.empty()) {
        const std::string command = "ProcessInfoPlistFile " + (app / "Info.plist").string() + step;
        std::string log = command + "\n";
        for (const auto& line : plistErrors)
            log += line + "\n";
        out(log + "\n");
        failedCommands.push_back(command);
    }

    try {
        // Sources that failed are left out of the record, so the next build reads them again.
        fs::create_directories(intermediates);
        // Written for a failed build too, so that the sources which did compile need no second
        // check after the others are corrected.
        AtomicFile::write(recordFile, JSONEncoder().encode(record));
        if (failedCommands.empty()) {
            fs::create_directories(productsFolder);
            AppBundleDescription description { .name = productName,
                .bundleIdentifier = target.settings.value("PRODUCT_BUNDLE_IDENTIFIER"),
                .executableName = executableName,
                .content = content,
                .infoPlist = info,
                .layout = platform.mac ? AppBundleDescription::Layout::macOS : AppBundleDescription::Layout::iOS,
                .infoPlistFormat = AppBundleDescription::InfoPlistFormat::binary };
            // Comes before the two log lines below, so a bundle that cannot be written is not
            // logged as done.
            writeAppBundle(productsFolder, description, host);
            out("ProcessInfoPlistFile " + (app / (platform.mac ? "Contents/Info.plist" : "Info.plist")).string() + step + "\n\n");
            out("Ld " + (app / (platform.mac ? "Contents/MacOS" : "") / executableName).lexically_normal().string() + " normal" + step + "\n\n");
            // Has to follow writeAppBundle, because writeArchive copies the finished app from the
            // products folder.
            if (invocation.archive)
                writeArchive(*invocation.archivePath, app,
                    ArchiveSummary { .schemeName = *invocation.scheme,
                        .bundleIdentifier = target.settings.value("PRODUCT_BUNDLE_IDENTIFIER"),
                        .version = target.settings.value("MARKETING_VERSION"),
                        .buildNumber = target.settings.value("CURRENT_PROJECT_VERSION"),
                        .team = target.settings.value("DEVELOPMENT_TEAM") });
        }
    } catch (const std::exception& failure) {
        out("error: " + std::string(failure.what()) + "\n\n** BUILD FAILED **\n\n");
        return writeFailedStatus;
    }

    const std::string actionName = invocation.archive ? "ARCHIVE" : "BUILD";
    // After a failure no bundle has been written in this run, and an app from an earlier build is
    // left where it was.
    if (failedCommands.empty()) {
        out("** " + actionName + " SUCCEEDED **\n\n");
        return 0;
    }
    std::string summary = "** " + actionName + " FAILED **\n\n\nThe following build commands failed:\n";
    for (const auto& command : failedCommands)
        summary += "\t" + command + "\n";
    // Counts commands and not findings: one source with five errors gives "(1 failure)".
    summary += "(" + std::to_string(failedCommands.size()) + (failedCommands.size() == 1 ? " failure" : " failures") + ")\n";
    out(summary);
    return buildFailedStatus;
}

} // namespace

// Takes effect for builds that reach the pause after this call. The variable has no
// synchronization of its own, so set it before a build runs on another thread.
void setWorkPause(std::chrono::milliseconds pause)
{
    workPause = pause;
}

// Turns each failure into a status. A CommandError brings its own, while other standard exceptions
// get 66, among them the one thrown when the database folder cannot be created.
int xcodebuildBuild(const std::vector<std::string>& arguments, const fs::path& developerDirectory)
{
    try {
        const Invocation invocation = parseInvocation(arguments);
        return build(invocation, arguments, developerDirectory);
    } catch (const CommandError& failure) {
        // Standard output is buffered, so it is flushed first to keep the error line behind the
        // log when both streams go to the same place.
        std::fflush(stdout);
        const std::string line = failure.message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return failure.status;
    } catch (const std::exception& failure) {
        std::fflush(stdout);
        const std::string line = std::string("xcodebuild: error: ") + failure.what() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return notFoundStatus;
    }
}

} // namespace vorlix::standin
