/*
 * Turns the JSON of a project description into typed values and refuses what it cannot interpret.
 * Loading reads and parses the text, then hands the root to the conversion, which checks name and
 * required version, reads settings and targets through one reader, and finally verifies the
 * dependencies between targets. The reader carries the variables and replaces them in texts as
 * they are read, so later code sees finished values. Errors are thrown with the dotted path of the
 * offending entry, and no partial description is returned. Small lookup functions translate
 * between enumerators and their names and search the finished tables.
 */
#include "XcodeProject/Generator/ProjectDescription.h"

#include "Base/JSON/JSONParser.h"
#include "XcodeProject/ProjectFile/XcodeProjectFileError.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace vorlix {

namespace {

using Description = ProjectDescription;

// Serves both directions, rawText and platformNamed. A new platform needs a row here and a larger
// array size; without the row its name is refused on reading and rawText gives an empty view.
constexpr std::array<std::pair<Description::Platform, std::string_view>, 6> platformNames { {
    { Description::Platform::automatic, "auto" },
    { Description::Platform::iOS, "iOS" },
    { Description::Platform::tvOS, "tvOS" },
    { Description::Platform::macOS, "macOS" },
    { Description::Platform::watchOS, "watchOS" },
    { Description::Platform::visionOS, "visionOS" },
} };

// Mac Catalyst exists only as a destination: "macCatalyst" is valid in a list of destinations but
// not as a target's platform.
constexpr std::array<std::pair<Description::Destination, std::string_view>, 6> destinationNames { {
    { Description::Destination::iOS, "iOS" },
    { Description::Destination::tvOS, "tvOS" },
    { Description::Destination::macOS, "macOS" },
    { Description::Destination::macCatalyst, "macCatalyst" },
    { Description::Destination::watchOS, "watchOS" },
    { Description::Destination::visionOS, "visionOS" },
} };

// Nesting deeper than this is not a project anyone writes; refusing it keeps every walk of the
// tree off the end of the stack.
constexpr int maximumDepth = 256;

// Being noreturn, it lets callers dereference right after a failed check was ruled out, and lets
// settingText end without a return. A message reads like "targets.App.type: empty product type".
[[noreturn]] void malformed(const std::string& where, std::string_view what)
{
    throw ProjectDescriptionError(ProjectDescriptionError::Case::malformed, fmt::format("{}: {}", where, what));
}

// Converts JSON values to description types. Each method takes the value's dotted path, extended
// at every step down, so that an error deep inside a target still says where it lies.
class Reader {
public:
    Reader(const std::map<std::string, std::string>& variables) : m_variables(variables) { }

    // The strict counterpart of settingText: a number or Boolean is an error here, since names and
    // paths have no other spelling.
    std::string text(const JSON& value, const std::string& where) const
    {
        if (!value.is_string())
            malformed(where, "expected a text");
        return substitute(value.get<std::string>());
    }

    // Build settings are written by hand: numbers and Booleans stand for their texts.
    std::string settingText(const JSON& value, const std::string& where) const
    {
        if (value.is_string())
            return substitute(value.get<std::string>());
        if (value.is_boolean())
            return value.get<bool>() ? "YES" : "NO";
        if (value.is_number_integer())
            return value.dump();
        if (value.is_number_float()) {
            // Whole numbers lose their fraction, so 17.0 becomes "17" while 5.9 stays "5.9". Below
            // 1e15 a double holds whole numbers exactly and the cast to long long cannot overflow.
            const double number = value.get<double>();
            if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
                return fmt::format("{}", static_cast<long long>(number));
            return fmt::format("{}", number);
        }
        malformed(where, "expected a text, number or Boolean");
    }

    // A list stays a list and its elements follow the same rules as single values, so [1, true]
    // becomes "1" and "YES". Null, objects and lists inside lists are refused. Variables are
    // replaced in the values only, not in the keys.
    Description::SettingTable settingTable(const JSON& value, const std::string& where) const
    {
        if (!value.is_object())
            malformed(where, "expected an object of build settings");
        Description::SettingTable table;
        for (const auto& [key, setting] : value.items()) {
            const std::string at = where + "." + key;
            if (setting.is_array()) {
                std::vector<std::string> texts;
                for (const auto& element : setting)
                    texts.push_back(settingText(element, at));
                table[key] = std::move(texts);
            } else {
                table[key] = settingText(setting, at);
            }
        }
        return table;
    }

    // A settings object: {"base": …, "configs": {…}} or, without those keys, a flat table.
    Description::Settings settings(const JSON& value, const std::string& where) const
    {
        if (!value.is_object())
            malformed(where, "expected an object");
        Description::Settings result;
        // The keys decide the form: {"SWIFT_VERSION": 6} is read as a flat table, but as soon as
        // "base" is present a setting written beside it is not picked up.
        if (!value.contains("base") && !value.contains("configs") && !value.contains("groups")) {
            result.base = settingTable(value, where);
            return result;
        }
        // Null counts as absent here and for the other optional members, so a description may
        // blank an entry instead of deleting it.
        if (const auto base = value.find("base"); base != value.end() && !base->is_null())
            result.base = settingTable(*base, where + ".base");
        if (const auto configs = value.find("configs"); configs != value.end() && !configs->is_null()) {
            if (!configs->is_object())
                malformed(where + ".configs", "expected an object");
            for (const auto& [name, table] : configs->items())
                result.configs[name] = settingTable(table, where + ".configs." + name);
        }
        return result;
    }

    // One unknown name fails the whole list. Order and repeats are kept, so code that uses the
    // list has to cope with duplicates.
    std::vector<Description::Destination> destinations(const JSON& value, const std::string& where) const
    {
        if (!value.is_array())
            malformed(where, "expected a list of destinations");
        std::vector<Description::Destination> result;
        for (const auto& element : value) {
            const auto name = text(element, where);
            const auto destination = destinationNamed(name);
            if (!destination)
                malformed(where, fmt::format("unknown destination '{}'", name));
            result.push_back(*destination);
        }
        return result;
    }

    // Absent or null means the target has no such file, but an object without "path" is an error,
    // because generated settings refer to the file by that path.
    std::optional<Description::PropertyListFile> propertyListFile(const JSON& target, std::string_view key, const std::string& where) const
    {
        const auto member = target.find(key);
        if (member == target.end() || member->is_null())
            return std::nullopt;
        const std::string at = where + "." + std::string(key);
        if (!member->is_object())
            malformed(at, "expected an object with \"path\"");
        const auto path = member->find("path");
        if (path == member->end())
            malformed(at, "missing \"path\"");
        Description::PropertyListFile file;
        file.path = text(*path, at + ".path");
        if (const auto properties = member->find("properties"); properties != member->end() && !properties->is_null()) {
            if (!properties->is_object())
                malformed(at + ".properties", "expected an object");
            file.properties = substituted(*properties);
        }
        return file;
    }

    // Rebuilds objects and lists with variables replaced in every text at any depth; keys, numbers
    // and Booleans stay as they are. Without variables the value is returned at once, which spares
    // the walk.
    JSON substituted(const JSON& value) const
    {
        if (m_variables.empty())
            return value;
        if (value.is_string())
            return substitute(value.get<std::string>());
        if (value.is_object() || value.is_array()) {
            JSON copy = value;
            for (auto& element : copy)
                element = substituted(element);
            return copy;
        }
        return value;
    }

private:
    // Only the form "${NAME}" is replaced, so Xcode's "$(NAME)" passes through, as does a name
    // without a variable. Variables are applied in the map's sorted order: with A as "${B}" and B
    // as "x", "${A}" ends as "x", but a B containing "${A}" keeps it.
    std::string substitute(std::string text) const
    {
        for (const auto& [name, replacement] : m_variables) {
            const std::string pattern = "${" + name + "}";
            // The search resumes behind the inserted text. Starting again at its beginning would
            // never end for a variable whose value contains its own pattern.
            for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + replacement.size()))
                text.replace(at, pattern.size(), replacement);
        }
        return text;
    }

    // A reference, not a copy: the map has to outlive the reader, which holds in fromJSON, where
    // the reader is local to the call.
    const std::map<std::string, std::string>& m_variables;
};

// "target" takes precedence when both keys are present. Whether the named target exists cannot be
// checked yet, as later targets have not been read; fromJSON does that at the end.
Description::Dependency dependency(const Reader& reader, const JSON& value, const std::string& where)
{
    if (!value.is_object())
        malformed(where, "expected an object");
    Description::Dependency result;
    if (const auto target = value.find("target"); target != value.end()) {
        result.kind = Description::Dependency::Kind::target;
        result.reference = reader.text(*target, where + ".target");
    } else if (const auto sdk = value.find("sdk"); sdk != value.end()) {
        result.kind = Description::Dependency::Kind::sdk;
        result.reference = reader.text(*sdk, where + ".sdk");
    } else {
        malformed(where, "a dependency names a \"target\" or an \"sdk\"");
    }
    if (const auto filters = value.find("destinationFilters"); filters != value.end() && !filters->is_null())
        result.destinationFilters = reader.destinations(*filters, where + ".destinationFilters");
    // Three outcomes are kept apart: true, false and not stated. Folding a missing flag into false
    // would lose whether the description made a choice.
    const auto flag = [&](std::string_view key) -> std::optional<bool> {
        const auto member = value.find(key);
        if (member == value.end() || member->is_null())
            return std::nullopt;
        if (!member->is_boolean())
            malformed(where + "." + std::string(key), "expected a Boolean");
        return member->get<bool>();
    };
    result.embed = flag("embed");
    result.codeSign = flag("codeSign");
    result.link = flag("link");
    return result;
}

// The short form "Sources" equals {"path": "Sources"} with no excludes.
Description::Source source(const Reader& reader, const JSON& value, const std::string& where)
{
    Description::Source result;
    if (value.is_string()) {
        result.path = reader.text(value, where);
        return result;
    }
    // The test for "path" also guards the indexing below: on a constant object a missing key
    // cannot be inserted, so it must be known to exist.
    if (!value.is_object() || !value.contains("path"))
        malformed(where, "expected a path or an object with \"path\"");
    result.path = reader.text(value["path"], where + ".path");
    if (const auto excludes = value.find("excludes"); excludes != value.end() && !excludes->is_null()) {
        if (!excludes->is_array())
            malformed(where + ".excludes", "expected a list of paths");
        for (const auto& exclude : *excludes)
            result.excludes.push_back(reader.text(exclude, where + ".excludes"));
    }
    return result;
}

// "type" and "platform" are required and the rest is optional. The name comes from the object's
// key and is taken without replacing variables.
Description::Target readTarget(const Reader& reader, const std::string& name, const JSON& value)
{
    const std::string where = "targets." + name;
    if (!value.is_object())
        malformed(where, "expected an object");
    Description::Target result;
    result.name = name;

    const auto type = value.find("type");
    if (type == value.end())
        malformed(where, "missing \"type\"");
    const auto typeText = reader.text(*type, where + ".type");
    if (typeText.empty())
        malformed(where + ".type", "empty product type");
    // "application" becomes "com.apple.product-type.application", while a text that is already a
    // full identifier is kept. Beyond being non-empty, the type is not checked against a list of
    // known products.
    result.productType = typeText.starts_with("com.apple.") ? typeText : "com.apple.product-type." + typeText;

    const auto platform = value.find("platform");
    if (platform == value.end())
        malformed(where, "missing \"platform\"");
    const auto platformText = reader.text(*platform, where + ".platform");
    const auto named = platformNamed(platformText);
    if (!named)
        malformed(where + ".platform", fmt::format("unknown platform '{}'", platformText));
    result.platform = *named;

    if (const auto destinations = value.find("supportedDestinations"); destinations != value.end() && !destinations->is_null())
        result.supportedDestinations = reader.destinations(*destinations, where + ".supportedDestinations");
    // Has to follow the reading of the destinations. For "auto" they are the only source from
    // which targetDefaults can derive supported platforms.
    if (result.platform == Description::Platform::automatic && !result.supportedDestinations)
        malformed(where, "platform \"auto\" needs \"supportedDestinations\"");
    if (const auto settings = value.find("settings"); settings != value.end() && !settings->is_null())
        result.settings = reader.settings(*settings, where + ".settings");
    result.info = reader.propertyListFile(value, "info", where);
    result.entitlements = reader.propertyListFile(value, "entitlements", where);
    if (const auto version = value.find("deploymentTarget"); version != value.end() && !version->is_null()) {
        // settingText admits an unquoted 17 or 16.4. A trailing zero survives only in quotes: the
        // number 17.10 is the double 17.1 and is read as "17.1".
        const auto text = reader.settingText(*version, where + ".deploymentTarget");
        const auto parsed = SemanticVersion::parse(text);
        if (!parsed)
            malformed(where + ".deploymentTarget", fmt::format("'{}' is not a version", text));
        result.deploymentTarget = *parsed;
    }
    if (const auto dependencies = value.find("dependencies"); dependencies != value.end() && !dependencies->is_null()) {
        if (!dependencies->is_array())
            malformed(where + ".dependencies", "expected a list");
        for (const auto& element : *dependencies)
            result.dependencies.push_back(dependency(reader, element, where + ".dependencies"));
    }
    if (const auto sources = value.find("sources"); sources != value.end() && !sources->is_null()) {
        // A single path may stand without a list, but a single object may not; it has to be
        // wrapped in one.
        if (sources->is_string()) {
            result.sources.push_back(source(reader, *sources, where + ".sources"));
        } else {
            if (!sources->is_array())
                malformed(where + ".sources", "expected a list");
            for (const auto& element : *sources)
                result.sources.push_back(source(reader, element, where + ".sources"));
        }
    }
    // Kept as raw JSON, without a type check or replacement of variables, so whoever reads the
    // scheme must check its contents.
    if (const auto scheme = value.find("scheme"); scheme != value.end() && !scheme->is_null())
        result.scheme = *scheme;
    return result;
}

} // namespace

// The views refer to literals in the static table and remain valid for the whole run. An unlisted
// value gives an empty view rather than an error.
std::string_view rawText(ProjectDescription::Platform platform)
{
    for (const auto& [value, name] : platformNames)
        if (value == platform)
            return name;
    return {};
}

std::string_view rawText(ProjectDescription::Destination destination)
{
    for (const auto& [value, name] : destinationNames)
        if (value == destination)
            return name;
    return {};
}

// Matching is exact, so "ios" is unknown. The caller decides what that means; readTarget turns it
// into an error that quotes the text.
std::optional<ProjectDescription::Platform> platformNamed(std::string_view text)
{
    for (const auto& [value, name] : platformNames)
        if (name == text)
            return value;
    return std::nullopt;
}

std::optional<ProjectDescription::Destination> destinationNamed(std::string_view text)
{
    for (const auto& [value, name] : destinationNames)
        if (name == text)
            return value;
    return std::nullopt;
}

// Null covers two cases, a missing key and a value that is a list. The pointer refers to the
// stored text, so it must not be used once that entry is reassigned or the table is gone.
const std::string* settingText(const ProjectDescription::SettingTable& table, std::string_view key)
{
    const auto found = table.find(std::string(key));
    if (found == table.end())
        return nullptr;
    return std::get_if<std::string>(&found->second);
}

// Only the explicit list counts: a target with platform iOS and no list answers false even for
// iOS, so callers that care about the platform must look at it separately.
bool ProjectDescription::Target::supports(Destination destination) const
{
    if (supportedDestinations)
        return std::find(supportedDestinations->begin(), supportedDestinations->end(), destination) != supportedDestinations->end();
    return false;
}

// The pointer refers into the vector of targets, and adding or removing a target can invalidate
// it.
ProjectDescription::Target* ProjectDescription::target(std::string_view name)
{
    for (auto& target : targets)
        if (target.name == name)
            return &target;
    return nullptr;
}

const ProjectDescription::Target* ProjectDescription::target(std::string_view name) const
{
    // Removing const is harmless because the other overload only searches, and the result becomes
    // constant again on return.
    return const_cast<ProjectDescription*>(this)->target(name);
}

// The depth limit is applied while parsing, before the recursive reader sees the tree. A caller
// that passes its own JSON to fromJSON goes without that limit.
ProjectDescription ProjectDescription::load(const std::filesystem::path& file, const std::filesystem::path& projectRoot,
    const std::map<std::string, std::string>& variables, const SemanticVersion& generatorVersion)
{
    const auto text = readProjectFile(file);
    return fromJSON(parseJSONText<JSON>(text, maximumDepth), projectRoot, variables, generatorVersion);
}

// The first problem found throws, so a returned description has a valid project name, known
// platforms and no dependency on an absent target.
ProjectDescription ProjectDescription::fromJSON(const JSON& root, const std::filesystem::path& projectRoot,
    const std::map<std::string, std::string>& variables, const SemanticVersion& generatorVersion)
{
    if (!root.is_object())
        malformed("project", "expected an object");
    const Reader reader(variables);
    ProjectDescription result;
    result.basePath = projectRoot;
    const auto name = root.find("name");
    if (name == root.end())
        malformed("project", "missing \"name\"");
    result.name = reader.text(*name, "name");
    // Tested after variables are replaced, since a value could bring in a slash. Refusing "/", "."
    // and ".." keeps the name to a single path component.
    if (result.name.empty() || result.name.find('/') != std::string::npos || result.name == "." || result.name == "..")
        malformed("name", "a project's name is one file name");
    // The version is compared before settings and targets are read, so a project written for a
    // newer generator reports that instead of a complaint about an entry this one does not
    // understand. An equal version passes: wanting 2.1.0 fails on 2.0.0 but not on 2.1.0.
    if (const auto options = root.find("options"); options != root.end() && options->is_object()) {
        if (const auto minimum = options->find("minimumVersion"); minimum != options->end()) {
            const auto wanted = SemanticVersion::parse(reader.settingText(*minimum, "options.minimumVersion"));
            if (!wanted)
                malformed("options.minimumVersion", "not a version");
            if (generatorVersion < *wanted)
                throw ProjectDescriptionError(ProjectDescriptionError::Case::versionTooOld,
                    fmt::format("the project asks for generator version {}, this is {}", wanted->formatted(), generatorVersion.formatted()));
        }
    }
    if (const auto settings = root.find("settings"); settings != root.end() && !settings->is_null())
        result.settings = reader.settings(*settings, "settings");
    if (const auto targets = root.find("targets"); targets != root.end() && !targets->is_null()) {
        if (!targets->is_object())
            malformed("targets", "expected an object");
        // Object keys are the target names, so an empty key or one with a slash is refused before
        // anything below it is read.
        for (const auto& [targetName, value] : targets->items()) {
            if (targetName.empty() || targetName.find('/') != std::string::npos)
                malformed("targets", fmt::format("'{}' is not a target name", targetName));
            result.targets.push_back(readTarget(reader, targetName, value));
        }
    }
    // A separate pass once all targets are known, so a target may depend on one that comes later
    // in the object. SDK dependencies are exempt, as they name nothing inside the project.
    for (const auto& target : result.targets)
        for (const auto& dependency : target.dependencies)
            if (dependency.kind == Dependency::Kind::target && !result.target(dependency.reference))
                throw ProjectDescriptionError(ProjectDescriptionError::Case::unknownTarget,
                    fmt::format("targets.{}: depends on '{}', which is not a target of the project", target.name, dependency.reference));
    return result;
}

} // namespace vorlix
