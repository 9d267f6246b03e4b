/*
 * Turns the schemes of a container into descriptions of the application targets they build, by
 * reading project files directly. appTargetContexts does the main work: it follows a scheme's
 * references to native targets, merges their build settings in layers, expands the variables in
 * them and fills gaps from the Info.plist, the SDK and the product reference. runnableTargets and
 * appTargetsWithIcons both build on it and own the map of opened projects that the contexts point
 * into. That map has to stay alive and unchanged for as long as the contexts are used.
 */
#include "XcodeProject/XcodeProjectImport/XcodeProjectInspector.h"

#include "Base/Core/Error.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "XcodeProject/ProjectFile/XCConfigFile.h"
#include "XcodeProject/XcodeProjectImport/AssetCatalogRoots.h"
#include "XcodeProject/XcodeProjectImport/SchemeDiscovery.h"
#include "XcodeProject/XcodeProjectImport/StandardizedPath.h"
#include "XcodeProject/XcodeProjectImport/WorkspaceReferenceParser.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectImportError.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <charconv>

namespace vorlix {

namespace fs = std::filesystem;
using Container = ImportedXcodeProject::Container;
using Settings = XcodeProjProjectInspector::Settings;

namespace {

constexpr std::string_view applicationProductType = "com.apple.product-type.application";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string settingTrimmed(std::string_view text, bool lineBreaksToo = true)
{
    // Without line breaks, just spaces and tabs are cut, so a line break at the edge of a device
    // family stays and makes its number unreadable.
    const auto blank = [&](char c) { return lineBreaksToo ? isBlank(c) : (c == ' ' || c == '\t'); };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string settingLowercased(std::string_view text)
{
    std::string result(text);
    for (auto& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// `budget` counts the substitutions one expansion may still make, across its whole recursion.
std::string expand(std::string_view text, const Settings& settings, std::set<std::string>& visited, std::size_t& budget)
{
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto dollar = text.find('$', at);
        // A "$" at the very end cannot open a reference and is copied with the remaining text.
        if (dollar == std::string_view::npos || dollar + 1 >= text.size()) {
            result.append(text.substr(at));
            break;
        }
        result.append(text.substr(at, dollar - at));
        const char open = text[dollar + 1];
        // Both "$(NAME)" and "${NAME}" are references; a bare "$NAME" has no closing mark and
        // stays as text.
        const char close = open == '(' ? ')' : open == '{' ? '}' : '\0';
        const auto end = close ? text.find(close, dollar + 2) : std::string_view::npos;
        // For an unclosed or empty reference just the "$" is copied, and scanning goes on right
        // behind it, so later references are still found.
        if (end == std::string_view::npos || end == dollar + 2) {
            result += '$';
            at = dollar + 1;
            continue;
        }
        const auto reference = text.substr(dollar, end + 1 - dollar);
        const auto body = text.substr(dollar + 2, end - dollar - 2);
        // A modifier follows the colon: "PRODUCT_NAME:rfc1034identifier" splits into the setting's
        // name and its modifier. Without a colon the whole body is the name.
        const auto colon = body.find(':');
        const std::string name(body.substr(0, colon));
        const auto modifier = colon == std::string_view::npos ? std::string() : settingLowercased(body.substr(colon + 1));
        const auto value = settings.find(name);
        // A reference stays as written when its name is unknown, is already being expanded, or
        // when a limit on depth, substitutions or length is reached. With A = "$(B)" and B =
        // "$(A)", resolving A enters B, meets A again and ends with the text "$(A)".
        if (value == settings.end() || visited.contains(name) || visited.size() >= XcodeProjProjectInspector::maximumExpansionDepth
            || budget == 0 || result.size() >= XcodeProjProjectInspector::maximumExpandedLength) {
            result.append(reference);
        } else {
            // The cycle check alone does not bound the work: 20 settings that each name the next
            // one twice would ask for about a million substitutions. The budget is therefore
            // shared by the whole recursion and not given back.
            --budget;
            // The name is blocked just while its own value is expanded, so "$(A)/$(A)" replaces
            // both occurrences.
            visited.insert(name);
            auto expanded = expand(value->second, settings, visited, budget);
            visited.erase(name);
            // The modifier applies to the expanded value. Other modifiers are ignored and the
            // value goes in unchanged.
            result += modifier == "rfc1034identifier" ? XcodeProjProjectInspector::rfc1034Identifier(expanded) : expanded;
        }
        // The inserted value is already expanded and is not scanned again at this level.
        at = end + 1;
    }
    return result;
}

// Runs of blanks and blanks at either end give no empty pieces.
std::vector<std::string> splitAtWhiteSpace(std::string_view text)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : text) {
        if (isBlank(c)) {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            // A moved-from string has an unspecified value, so it is cleared before the next piece
            // is built.
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

// Reads a comma-separated list and drops the parts that are not whole numbers: "1, x,2" gives 1
// and 2.
std::vector<int> deviceFamilies(std::string_view text)
{
    std::vector<int> families;
    std::size_t at = 0;
    // The last part has no comma and ends at the text's size. For "1,2" the start moves from 0 to
    // 2 to 4, which passes the size of 3 and ends the loop.
    while (at <= text.size()) {
        const auto comma = std::min(text.find(',', at), text.size());
        auto piece = settingTrimmed(text.substr(at, comma - at), false);
        at = comma + 1;
        if (piece.empty())
            continue;
        // from_chars does not accept a leading "+", so one is removed by hand. The view points
        // into `piece`, which must stay unchanged while the number is read.
        std::string_view digits = piece;
        if (digits.front() == '+')
            digits.remove_prefix(1);
        long long number = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // Characters left over after the number reject the part, so "2x" is not read as 2.
        if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits.front() == '+')
            continue;
        // The families the system knows are small numbers; larger ones name none of them.
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            continue;
        families.push_back(static_cast<int>(number));
    }
    return families;
}

// The fallback for a target whose settings name no bundle identifier. A missing, unreadable or
// differently shaped plist gives no value rather than an error.
std::optional<std::string> bundleIdentifierFromInfoPlist(const Settings& settings, const fs::path& projectPath)
{
    const auto file = XcodeProjProjectInspector::resolvedSetting("INFOPLIST_FILE", settings);
    if (!file)
        return std::nullopt;
    // A relative entry counts from the folder that holds the project: "App/Info.plist" in
    // "/work/App.xcodeproj" becomes "/work/App/Info.plist".
    const fs::path path = file->starts_with('/') ? fs::path(*file) : standardizedPath(projectPath.parent_path() / *file);
    const auto plist = readPropertyListFile(path);
    if (!plist || !plist->is_object())
        return std::nullopt;
    const auto identifier = plist->find("CFBundleIdentifier");
    if (identifier == plist->end() || !identifier->is_string())
        return std::nullopt;
    // Starts empty, unlike in resolvedSetting, because the text comes from the plist and not from
    // a setting that could refer to itself.
    std::set<std::string> visited;
    std::size_t budget = XcodeProjProjectInspector::maximumExpansionSubstitutions;
    auto expanded = settingTrimmed(expand(identifier->get<std::string>(), settings, visited, budget));
    if (expanded.empty())
        return std::nullopt;
    return expanded;
}

// Lays one configuration over what `into` already holds, replacing equal names. A null
// configuration leaves it as it was.
void mergeSettings(const PBXProjectFile& project, const PBXProjectFile::BuildConfiguration* configuration,
                   const fs::path& projectFolder, Settings& into)
{
    if (!configuration)
        return;
    // The configuration file goes in first so that the settings written in the project itself win
    // over it.
    if (configuration->baseConfigurationReference) {
        if (const auto path = project.fullPath(*configuration->baseConfigurationReference, projectFolder)) {
            for (auto& [name, value] : XCConfigFile::read(*path, projectFolder))
                into[name] = std::move(value);
        }
    }
    for (auto& [name, value] : buildSettingTexts(configuration->buildSettings))
        into[name] = std::move(value);
}

} // namespace

// Keeps an app target together with what the icon search needs afterwards. The project is borrowed
// from the caller's map, while the other members are the context's own copies.
struct XcodeProjProjectInspector::Context {
    DiscoveredAppTarget target;
    PBXProjectFile::NativeTarget nativeTarget;
    const PBXProjectFile* project;
    fs::path projectPath;
    // The merged values before expansion, without the TARGET_NAME and PRODUCT_NAME defaults that
    // appTargetContexts adds to its working copy.
    Settings buildSettings;
};

// Flattens values to text: a string stays as it is, and an array of "a" and "b" becomes "a b".
// Array items that are not text are skipped, and values of other kinds leave their name out of the
// result.
std::map<std::string, std::string> buildSettingTexts(const PropertyList::Dictionary& settings)
{
    std::map<std::string, std::string> values;
    for (const auto& [name, value] : settings) {
        if (const auto* text = value.text()) {
            values[name] = *text;
        } else if (const auto* array = value.array()) {
            std::string joined;
            bool first = true;
            for (const auto& item : *array) {
                if (const auto* part = item.text()) {
                    joined += (first ? "" : " ") + *part;
                    first = false;
                }
            }
            values[name] = std::move(joined);
        }
    }
    return values;
}

// Names in `visited` count as already being expanded, so references to them stay as written. The
// set is copied, which leaves the caller's unchanged, and a new budget starts with this call.
std::string XcodeProjProjectInspector::expandVariables(std::string_view text, const Settings& settings,
                                                       const std::set<std::string>& visited)
{
    auto names = visited;
    std::size_t budget = maximumExpansionSubstitutions;
    return expand(text, settings, names, budget);
}

// Gives the expanded and trimmed value. A blank one is reported like a missing one, and the
// fallbacks in appTargetContexts rely on that.
std::optional<std::string> XcodeProjProjectInspector::resolvedSetting(const std::string& name, const Settings& settings)
{
    const auto value = settings.find(name);
    if (value == settings.end())
        return std::nullopt;
    // Seeded with the setting's own name, so that a value referring to itself keeps the reference
    // instead of expanding once more.
    std::set<std::string> visited {name};
    std::size_t budget = maximumExpansionSubstitutions;
    auto result = settingTrimmed(expand(value->second, settings, visited, budget));
    if (result.empty())
        return std::nullopt;
    return result;
}

// Replaces characters other than ASCII letters and digits by "-": "My App!" first becomes
// "My-App-" and then loses its trailing dash.
std::string XcodeProjProjectInspector::rfc1034Identifier(std::string_view text)
{
    std::string result;
    // A replaced character adds no dash behind an existing one, so two spaces give one "-". A dash
    // in the input is kept even when repeated: "a--b" stays the same.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The range test keeps the result independent of the locale, under which isalnum may
        // accept bytes above 0x7F.
        if (std::isalnum(byte) && byte < 0x80) {
            result += c;
        } else if (c == '-' || result.empty() || result.back() != '-') {
            // A multi-byte scalar is a run of bytes that are all replaced, so it gives one "-".
            result += '-';
        }
    }
    // Dashes at both ends are cut, and a text made of nothing else gives an empty result.
    const auto first = result.find_first_not_of('-');
    if (first == std::string::npos)
        return {};
    return result.substr(first, result.find_last_not_of('-') + 1 - first);
}

std::optional<std::string> XcodeProjProjectInspector::supportedPlatforms(std::string_view sdkRoot)
{
    const auto value = settingLowercased(sdkRoot);
    const std::pair<std::string_view, std::string_view> platforms[] = {
        {"iphoneos", "iphoneos iphonesimulator"},
        {"watchos", "watchos watchsimulator"},
        {"appletvos", "appletvos appletvsimulator"},
        {"macosx", "macosx"},
    };
    // The name may stand anywhere in the value, so a version or a path around it does no harm:
    // "iphoneos17.0" still gives the iPhone pair. A value that contains none of the names gives no
    // platforms.
    for (const auto& [name, result] : platforms)
        if (value.find(name) != std::string::npos)
            return std::string(result);
    return std::nullopt;
}

// Prefers the requested configuration, then the list's default, then its first one. The result can
// point into `list`, so the list must outlive it.
const PBXProjectFile::BuildConfiguration*
XcodeProjProjectInspector::buildConfiguration(const std::optional<PBXProjectFile::ConfigurationList>& list,
                                              const std::optional<std::string>& name)
{
    if (!list)
        return nullptr;
    if (name)
        if (const auto* named = list->configuration(*name))
            return named;
    if (list->defaultConfigurationName)
        if (const auto* fallback = list->configuration(*list->defaultConfigurationName))
            return fallback;
    return list->configurations.empty() ? nullptr : &list->configurations.front();
}

// Later layers replace earlier ones, in this order: the project's configuration file, the
// project's settings, the target's configuration file, the target's settings. A deployment target
// of 15.0 in the project and 16.0 in the target gives 16.0.
Settings XcodeProjProjectInspector::rawSettings(const PBXProjectFile& project, const PBXProjectFile::NativeTarget& target,
                                                const fs::path& projectPath, const std::optional<std::string>& configuration)
{
    const auto projectFolder = projectPath.parent_path();
    // Both lists are held in locals because the configurations found in them are used by pointer
    // until the merge is done.
    const auto projectList = project.projectConfigurationList();
    std::optional<PBXProjectFile::ConfigurationList> targetList;
    if (target.buildConfigurationList)
        targetList = project.configurationList(*target.buildConfigurationList);
    Settings settings;
    mergeSettings(project, buildConfiguration(projectList, configuration), projectFolder, settings);
    mergeSettings(project, buildConfiguration(targetList, configuration), projectFolder, settings);
    return settings;
}

// Produces one context for each scheme reference that leads to an application target with a bundle
// identifier; other references are passed over. The same target can appear several times when
// several schemes name it. The contexts point into `projects`, so the caller must keep that map.
std::vector<XcodeProjProjectInspector::Context>
XcodeProjProjectInspector::appTargetContexts(const Container& container, std::map<std::string, PBXProjectFile>& projects) const
{
    // The schemes are found over the same projects the targets are then read from, opened once.
    const auto schemes = SchemeDiscovery::discoverSchemes(container, projects);
    if (schemes.empty())
        throw XcodeProjectImportError::noSchemes(container.path.native());

    // Read once per project: a workspace's schemes name each of its many targets in turn.
    std::map<const PBXProjectFile*, std::vector<PBXProjectFile::NativeTarget>> nativeTargets;
    std::vector<Context> contexts;
    for (const auto& scheme : schemes) {
        for (const auto& reference : scheme.buildableReferences) {
            const PBXProjectFile* project = nullptr;
            std::string projectPath;
            // A reference that resolves must match an opened project by its path text. One that
            // does not resolve is accepted when a single project is open, since there is then no
            // choice to make.
            if (const auto url = SchemeDiscovery::resolveReferencedProject(reference, scheme.ownerContainer)) {
                const auto found = projects.find(url->native());
                if (found == projects.end())
                    continue;
                projectPath = found->first;
                project = &found->second;
            } else if (projects.size() == 1) {
                projectPath = projects.begin()->first;
                project = &projects.begin()->second;
            } else {
                continue;
            }
            // The address serves as key because map nodes do not move, and no project is added to
            // `projects` once the loop has begun.
            auto known = nativeTargets.find(project);
            if (known == nativeTargets.end())
                known = nativeTargets.emplace(project, project->nativeTargets()).first;
            const auto& targets = known->second;
            const auto native = std::find_if(targets.begin(), targets.end(),
                                             [&](const auto& target) { return target.name == reference.blueprintName; });
            // Schemes may also build other products, such as frameworks or extensions, which are
            // not wanted here.
            if (native == targets.end() || native->productType != applicationProductType)
                continue;

            // Two copies are kept: `raw` goes into the context, and `working` gets the defaults
            // that variables may refer to.
            auto raw = rawSettings(*project, *native, projectPath, scheme.primaryBuildConfiguration);
            auto working = raw;
            // try_emplace fills in a default where the settings hold no such name, so an explicit
            // value wins. For a product named "My App",
            // "org.example.$(PRODUCT_NAME:rfc1034identifier)" then resolves to
            // "org.example.My-App".
            working.try_emplace("TARGET_NAME", native->name);
            working.try_emplace("PRODUCT_NAME", native->productName.empty() ? native->name : native->productName);

            // These two come from the target itself; a TARGET_NAME among the settings affects
            // expansion but not the reported name.
            std::map<std::string, std::string> resolved {
                {"PRODUCT_TYPE", std::string(applicationProductType)},
                {"TARGET_NAME", native->name},
            };
            // Values that are missing or blank are not entered, which is what lets the fallbacks
            // below test with contains.
            for (const char* name : {"PRODUCT_BUNDLE_IDENTIFIER", "FULL_PRODUCT_NAME", "SUPPORTED_PLATFORMS",
                                     "TARGETED_DEVICE_FAMILY", "IPHONEOS_DEPLOYMENT_TARGET", "WATCHOS_DEPLOYMENT_TARGET",
                                     "TVOS_DEPLOYMENT_TARGET", "MACOSX_DEPLOYMENT_TARGET"}) {
                if (auto value = resolvedSetting(name, working))
                    resolved[name] = std::move(*value);
            }
            if (!resolved.contains("PRODUCT_BUNDLE_IDENTIFIER"))
                if (auto identifier = bundleIdentifierFromInfoPlist(working, projectPath))
                    resolved["PRODUCT_BUNDLE_IDENTIFIER"] = std::move(*identifier);
            // Without an explicit list, the platforms are derived from the SDK: "watchos" gives
            // the device and its simulator.
            if (!resolved.contains("SUPPORTED_PLATFORMS"))
                if (const auto sdkRoot = resolvedSetting("SDKROOT", working))
                    if (auto platforms = supportedPlatforms(*sdkRoot))
                        resolved["SUPPORTED_PLATFORMS"] = std::move(*platforms);
            if (!resolved.contains("FULL_PRODUCT_NAME")) {
                std::string productFile;
                // A missing reference, object or path leaves the name empty, and the choice below
                // moves on to the product name and then the target name.
                if (native->productReference)
                    if (const auto* product = project->object(*native->productReference))
                        if (const auto* path = product->textAt("path"))
                            productFile = *path;
                resolved["FULL_PRODUCT_NAME"] = !productFile.empty()      ? productFile
                                               : !native->productName.empty() ? native->productName
                                                                              : native->name + ".app";
            }
            // No identifier came from the settings or the plist, so the reference is dropped
            // without an error. If all are dropped, runnableTargetsNow reports it.
            const auto identifier = resolved.find("PRODUCT_BUNDLE_IDENTIFIER");
            if (identifier == resolved.end())
                continue;
            // The values are given by position, so their order must follow that of the members.
            // Missing platforms or device families become empty lists.
            DiscoveredAppTarget target {
                scheme.ownerContainer,
                scheme.name,
                resolved.at("TARGET_NAME"),
                identifier->second,
                resolved.at("FULL_PRODUCT_NAME"),
                resolved.at("PRODUCT_TYPE"),
                resolved.contains("SUPPORTED_PLATFORMS") ? splitAtWhiteSpace(resolved.at("SUPPORTED_PLATFORMS"))
                                                         : std::vector<std::string>{},
                resolved.contains("TARGETED_DEVICE_FAMILY") ? deviceFamilies(resolved.at("TARGETED_DEVICE_FAMILY"))
                                                            : std::vector<int>{},
                deploymentTarget(resolved),
            };
            // The native target is copied because the list it sits in ends with this method, while
            // the project pointer stays valid through the caller's map.
            contexts.push_back({std::move(target), *native, project, projectPath, std::move(raw)});
        }
    }
    return contexts;
}

// The opened projects last for this call, and just the target descriptions leave it.
std::vector<ImportedXcodeProject::RunnableTarget> XcodeProjProjectInspector::runnableTargetsNow(const Container& container) const
{
    std::map<std::string, PBXProjectFile> projects;
    std::vector<ImportedXcodeProject::RunnableTarget> targets;
    for (const auto& context : appTargetContexts(container, projects))
        targets.push_back(context.target);
    // Schemes do exist at this point, or appTargetContexts would have thrown noSchemes; none of
    // them led to a usable application.
    if (targets.empty())
        throw XcodeProjectImportError::noRunnableApplicationSchemes(container.path.native());
    return targets;
}

Task<std::vector<ImportedXcodeProject::RunnableTarget>> XcodeProjProjectInspector::runnableTargets(Container container, std::stop_token stop) const
{
    // The reading itself does not suspend: a stop asked before it starts is all there is to see.
    if (stop.stop_requested())
        throw CancelledError();
    co_return runnableTargetsNow(container);
}

// Unlike runnableTargetsNow, this returns an empty list when schemes exist but lead to no
// application, so the icon search can go on to the next container.
std::vector<DiscoveredAppTargetWithIcon> XcodeProjProjectInspector::appTargetsWithIcons(const Container& container) const
{
    std::map<std::string, PBXProjectFile> projects;
    std::vector<DiscoveredAppTargetWithIcon> targets;
    for (auto& context : appTargetContexts(container, projects)) {
        // A target that names no icon set is still listed, with an empty icon name beside its
        // asset catalogs.
        auto iconName = resolvedSetting("ASSETCATALOG_COMPILER_APPICON_NAME", context.buildSettings);
        auto catalogs = assetCatalogRoots(*context.project, context.nativeTarget, context.projectPath);
        targets.push_back({std::move(context.target), std::move(iconName), std::move(catalogs)});
    }
    return targets;
}

} // namespace vorlix
