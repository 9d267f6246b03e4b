/*
 * Checks widget extensions and the applications that embed them, from the project description and,
 * for the entry point, from the Swift files on disk. Each rule first picks the widgets by their
 * extension point and returns no findings when there are none. Platforms and destinations are
 * reduced to sets of names, which lets a widget's own platforms be compared with those a host
 * embeds it for. What a host embeds is worked out per dependency, from the host's names and the
 * dependency's destination filters. The embedding and sandbox rules share that calculation, so a
 * change to it moves both.
 */
#include "XcodeProject/Validation/WidgetRules.h"

#include "Base/Text/UTF8.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <fstream>
#include <iterator>

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using Platform = ProjectDescription::Platform;
using Destination = ProjectDescription::Destination;
using Target = ProjectDescription::Target;
using Names = std::set<std::string>;

// Must accept the same extension point as the skip in AppExtensionEntryPointValidationRule. If the
// two drift apart, an extension could be asked for a principal class and for widget properties at
// once, or for neither.
bool isWidget(const Target& target)
{
    if (!target.isAppExtension())
        return false;
    const auto* extension = propertyValue(target.info, "NSExtension");
    if (!extension || !extension->is_object())
        return false;
    const auto point = extension->find("NSExtensionPointIdentifier");
    return point != extension->end() && point->is_string() && point->get_ref<const std::string&>() == "com.apple.widgetkit-extension";
}

// The pointers refer into project.targets and are valid as long as the project is; the order is
// that of the targets.
std::vector<const Target*> widgets(const ProjectDescription& project)
{
    std::vector<const Target*> found;
    for (const auto& target : project.targets)
        if (isWidget(target))
            found.push_back(&target);
    return found;
}

std::string destinationName(Destination destination)
{
    // Catalyst apps run on the Mac, so a widget they embed is a Mac widget.
    return destination == Destination::macCatalyst ? "macOS" : std::string(rawText(destination));
}

// Joins the platform and the destinations into one set, so a name given by both appears once. An
// automatic platform without destinations gives an empty set, which callers read as "not stated"
// and not as "runs nowhere".
Names platformNames(const Target& target)
{
    Names names;
    if (target.platform != Platform::automatic)
        names.insert(std::string(rawText(target.platform)));
    if (target.supportedDestinations)
        for (const auto destination : *target.supportedDestinations)
            names.insert(destinationName(destination));
    return names;
}

// The kind is compared too, so a dependency of another kind with the same reference is no
// embedding of the widget.
bool dependsOn(const ProjectDescription::Dependency& dependency, const std::string& name)
{
    return dependency.kind == ProjectDescription::Dependency::Kind::target && dependency.reference == name;
}

// The platforms a host embeds the widget through one dependency: all of its own, or those its
// destination filters keep.
Names embeddedPlatforms(const Names& hostPlatforms, const ProjectDescription::Dependency& dependency)
{
    // No filter list and an empty one differ: the first keeps all the host's platforms, the second
    // keeps none.
    if (!dependency.destinationFilters)
        return hostPlatforms;
    Names embedded;
    // A filter can narrow the host's platforms but not add to them. A host on iOS and macOS with
    // the filter macCatalyst embeds for macOS alone; a host on iOS alone with that filter embeds
    // for nothing.
    for (const auto destination : *dependency.destinationFilters)
        if (const auto name = destinationName(destination); hostPlatforms.contains(name))
            embedded.insert(name);
    return embedded;
}

bool isHidden(const fs::path& path)
{
    const auto name = path.filename().native();
    return !name.empty() && name.front() == '.';
}

// Calls `visit` with each Swift file of the target's sources until it answers true.
bool anySwiftSource(const ProjectDescription& project, const Target& target, const std::function<bool(const fs::path&)>& visit)
{
    for (const auto& source : target.sources) {
        const auto place = project.basePath / source.path;
        // The error_code forms keep a missing or unreadable path from throwing; such a source is
        // skipped and the next one is tried.
        std::error_code error;
        const auto status = fs::status(place, error);
        if (error || !fs::exists(status))
            continue;
        // A source may name a file directly. It must have the ".swift" extension, but the test for
        // hidden names applies just to entries found by walking a folder.
        if (fs::is_regular_file(status)) {
            if (place.extension() == ".swift" && visit(place))
                return true;
            continue;
        }
        if (!fs::is_directory(status))
            continue;
        fs::recursive_directory_iterator walk(place, fs::directory_options::skip_permission_denied, error);
        if (error)
            continue;
        // A step that fails sets the error tested at the top of the loop, which ends the walk of
        // this source while later sources are still visited.
        for (const auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
            if (error)
                break;
            if (isHidden(walk->path())) {
                // Has to be called before the next increment, which would otherwise descend into
                // the hidden folder.
                walk.disable_recursion_pending();
                continue;
            }
            std::error_code kindError;
            // A folder may itself be named "Something.swift"; it is not handed to `visit`, though
            // the walk still enters it. The call to `visit` stands last so that it sees files
            // alone.
            if (walk->path().extension() == ".swift" && !walk->is_directory(kindError) && visit(walk->path()))
                return true;
        }
    }
    return false;
}

std::optional<std::string> readUTF8(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An empty file is valid and gives an empty text, which is different from the nullopt of a
    // failed read or malformed UTF-8.
    if (file.bad() || !isWellFormedUTF8(text))
        return std::nullopt;
    return text;
}

} // namespace

std::vector<ProjectDiagnostic> WidgetExtensionValidationRule::validate(const ProjectDescription& project) const
{
    static const Names supported { "iOS", "macOS", "watchOS", "visionOS" };
    std::vector<ProjectDiagnostic> found;
    for (const auto* widget : widgets(project)) {
        const auto names = platformNames(*widget);
        // One name outside the set is enough for the error, even beside supported ones. A widget
        // that states no platform has no names to test and passes.
        if (std::any_of(names.begin(), names.end(), [](const auto& name) { return !supported.contains(name); }))
            found.push_back(error("Target '" + widget->name + "': widget-based extensions must target iOS, macOS, watchOS, or visionOS."));
        const auto* displayName = propertyValue(widget->info, "CFBundleDisplayName");
        if (!displayName || !displayName->is_string() || displayName->get_ref<const std::string&>().empty())
            found.push_back(error("Target '" + widget->name
                + "': widget-based extensions must include 'CFBundleDisplayName' in their Info.plist `properties` (e.g. \"" + widget->name
                + "\")."));
    }
    return found;
}

std::vector<ProjectDiagnostic> WidgetHostEmbeddingValidationRule::validate(const ProjectDescription& project) const
{
    std::vector<ProjectDiagnostic> found;
    for (const auto* widget : widgets(project)) {
        bool hosted = false;
        Names embedded;
        for (const auto& host : project.targets) {
            if (!host.isApplication())
                continue;
            const auto hostPlatforms = platformNames(host);
            for (const auto& dependency : host.dependencies) {
                if (!dependsOn(dependency, widget->name))
                    continue;
                // Set even when the filters leave no platform: the dependency exists, so the "must
                // be added as a dependency" error would be wrong.
                hosted = true;
                // Collects over all hosts and dependencies, so a platform reached through several
                // of them is reported once.
                embedded.merge(embeddedPlatforms(hostPlatforms, dependency));
            }
        }
        if (!hosted) {
            found.push_back(error("Target '" + widget->name
                + "': widget-based extensions (home-screen widgets, complications, controls, Live Activities) must be added as a "
                  "dependency of an application target so Xcode embeds the .appex in the host app bundle."));
            // Without a host there are no embedded platforms to compare.
            continue;
        }
        const auto own = platformNames(*widget);
        // A widget that states no platforms gives nothing to hold the host's against.
        if (own.empty())
            continue;
        std::vector<std::string> extra;
        // With the widget on iOS and an unfiltered host on iOS and macOS, "macOS" is left over and
        // reported. The reverse, a widget platform that no host embeds, is not an error.
        for (const auto& name : embedded)
            if (!own.contains(name))
                extra.push_back(name);
        if (!extra.empty())
            found.push_back(error(fmt::format("Target '{}': widget-based extension is embedded for unsupported platform(s): {}. Add those "
                                              "supportedDestinations to the widget target or scope the host dependency with "
                                              "destinationFilters.",
                widget->name, fmt::join(extra, ", "))));
    }
    return found;
}

std::vector<ProjectDiagnostic> WidgetEntryPointValidationRule::validate(const ProjectDescription& project) const
{
    // Source paths are resolved against the base path, so without one the files cannot be located.
    if (project.basePath.empty())
        return {};
    std::vector<ProjectDiagnostic> found;
    for (const auto* widget : widgets(project)) {
        // Separates "no Swift file found" from "files found, none with an entry point"; the second
        // alone is reported.
        bool anySource = false;
        // The search stops at the first file that contains "@main". A file that cannot be read as
        // UTF-8 still counts as a source but declares nothing.
        const bool declared = anySwiftSource(project, *widget, [&](const fs::path& file) {
            anySource = true;
            const auto text = readUTF8(file);
            return text && text->find("@main") != std::string::npos;
        });
        if (anySource && !declared)
            found.push_back(error("Target '" + widget->name
                + "': widget-based extensions must declare an `@main` entry point (typically on a WidgetBundle) in their Swift sources or "
                  "the system will not load them."));
    }
    return found;
}

std::vector<ProjectDiagnostic> WidgetSandboxValidationRule::validate(const ProjectDescription& project) const
{
    const auto all = widgets(project);
    if (all.empty())
        return {};
    // Sets of names, so a widget with several hosts, or a host with several widgets, is reported
    // once.
    Names macWidgets;
    Names macHosts;
    for (const auto* widget : all) {
        for (const auto& host : project.targets) {
            if (!host.isApplication())
                continue;
            const auto hostPlatforms = platformNames(host);
            if (hostPlatforms.empty())
                continue;
            for (const auto& dependency : host.dependencies) {
                // What counts is the platform of the embedding, not the widget's own list: a
                // dependency filtered to iOS puts neither side under the sandbox rule, even if the
                // host also runs on macOS.
                if (dependsOn(dependency, widget->name) && embeddedPlatforms(hostPlatforms, dependency).contains("macOS")) {
                    macWidgets.insert(widget->name);
                    macHosts.insert(host.name);
                }
            }
        }
    }
    const auto sandboxed = [&](const std::string& name) {
        const auto* target = project.target(name);
        const auto* value = target ? propertyValue(target->entitlements, "com.apple.security.app-sandbox") : nullptr;
        // Stricter than propertyIsTrue(): the entitlement must be the Boolean true, so the text
        // "YES" or the number 1 does not count.
        return value && value->is_boolean() && value->get<bool>();
    };
    std::vector<ProjectDiagnostic> found;
    for (const auto& name : macWidgets)
        if (!sandboxed(name))
            found.push_back(error("Target '" + name
                + "': macOS widget extensions must declare App Sandbox. Add an `entitlements` block with \"com.apple.security.app-sandbox\": "
                  "true to the target."));
    for (const auto& name : macHosts)
        if (!sandboxed(name))
            found.push_back(error("Target '" + name
                + "': macOS apps that embed a widget extension must declare App Sandbox. Add an `entitlements` block with "
                  "\"com.apple.security.app-sandbox\": true to the target."));
    return found;
}

} // namespace vorlix
