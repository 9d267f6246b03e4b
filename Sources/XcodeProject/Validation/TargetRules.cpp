/*
 * Checks the targets of a project description against rules about their Info.plist, entitlements
 * and build settings, and turns broken ones into error diagnostics. A rule walks the targets in
 * project order, collects what it finds and returns the list, so one broken target does not hide
 * the next. The rules read the const description without changing it and share no mutable state,
 * so they can run in any order. Lookups go through small helpers that answer a missing file, a
 * missing key or a value of the wrong type with null, an empty text or an empty set, which lets
 * the rules test values without checking the shape of the JSON first.
 */
#include "XcodeProject/Validation/TargetRules.h"

#include "Base/Text/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vorlix {

namespace {

using Keys = std::set<std::string>;

// A missing file and properties that are no object both give an empty set, so callers need no
// separate case for them. The set is sorted, which also fixes the order of the diagnostics made
// while walking it.
Keys propertyKeys(const std::optional<ProjectDescription::PropertyListFile>& file)
{
    Keys keys;
    if (file && file->properties.is_object())
        for (const auto& [key, value] : file->properties.items())
            keys.insert(key);
    return keys;
}

// Takes the null that a failed lookup returns. Text of blanks alone counts as empty, because it is
// trimmed before the test.
bool isNonEmptyText(const JSON* value)
{
    return value && value->is_string() && !trimmed(value->get_ref<const std::string&>()).empty();
}

// A text property with white space and line breaks trimmed; empty for anything else.
std::string trimmedText(const JSON* value)
{
    return value && value->is_string() ? trimmed(value->get_ref<const std::string&>()) : std::string();
}

// Looks in the base settings alone. An unset setting and a blank one both come back empty, so a
// caller cannot tell them apart.
std::string trimmedSetting(const ProjectDescription::Target& target, std::string_view key)
{
    const auto* text = settingText(target.settings.base, key);
    return text ? trimmed(*text) : std::string();
}

} // namespace

const JSON* propertyValue(const std::optional<ProjectDescription::PropertyListFile>& file, const std::string& key)
{
    if (!file || !file->properties.is_object())
        return nullptr;
    const auto found = file->properties.find(key);
    // The result points into the JSON of the file passed in, so it must not outlive that
    // description or a change to it.
    return found == file->properties.end() ? nullptr : &*found;
}

bool propertyIsTrue(const JSON* value)
{
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    // Numbers and texts follow different rules: the number 2 is true, but the text "2" is not,
    // since texts are compared with three spellings alone.
    if (value->is_number())
        return value->get<double>() != 0;
    if (value->is_string()) {
        const auto text = uppercased(trimmed(value->get_ref<const std::string&>()));
        return text == "YES" || text == "TRUE" || text == "1";
    }
    return false;
}

// Turns the table into two lookups that run in opposite directions. A definition with usage keys A
// and B and entitlement E gives A -> {E}, B -> {E} and E -> {A, B}. Definitions that share a key
// add to the same set, so a usage key named by two capabilities requires the entitlements of both.
CapabilityValidationRule::Maps CapabilityValidationRule::makeMaps(const BaseProject::CapabilityDefinitions& definitions)
{
    Maps maps;
    for (const auto& [key, definition] : definitions) {
        // Without an entitlements object there is nothing to tie together, so the usage keys of
        // such a definition require nothing through it.
        if (!definition.entitlements || !definition.entitlements->is_object())
            continue;
        Keys entitlements;
        for (const auto& [entitlement, value] : definition.entitlements->items())
            entitlements.insert(entitlement);
        for (const auto& infoKey : definition.infoPlistKeys)
            maps.requiredEntitlementsByInfoKey[infoKey].insert(entitlements.begin(), entitlements.end());
        // An entitlement whose definition has no usage keys still gets an entry, with an empty
        // set; validate() must therefore test for emptiness as well as for absence.
        for (const auto& entitlement : entitlements)
            maps.usageKeysByEntitlement[entitlement].insert(definition.infoPlistKeys.begin(), definition.infoPlistKeys.end());
    }
    return maps;
}

const std::shared_ptr<const CapabilityValidationRule::Maps>& CapabilityValidationRule::sharedMaps()
{
    // A local static is initialized once even when several threads arrive together. The maps are
    // const, so rules can share them without a lock.
    static const std::shared_ptr<const Maps> maps = std::make_shared<const Maps>(makeMaps(BaseProject::capabilityDefinitions()));
    return maps;
}

// Runs both directions for each target: first usage keys that lack entitlements, then entitlements
// that lack a usage key. Presence of the key is what counts here; its value is not looked at. The
// maps given to the constructor must not be null.
std::vector<ProjectDiagnostic> CapabilityValidationRule::validate(const ProjectDescription& project) const
{
    std::vector<ProjectDiagnostic> found;
    for (const auto& target : project.targets) {
        const auto infoKeys = propertyKeys(target.info);
        const auto entitlementKeys = propertyKeys(target.entitlements);
        for (const auto& infoKey : infoKeys) {
            const auto required = m_maps->requiredEntitlementsByInfoKey.find(infoKey);
            if (required == m_maps->requiredEntitlementsByInfoKey.end())
                continue;
            // All the entitlements of a usage key are required, so the missing ones are gathered
            // into one message instead of one error apiece.
            std::vector<std::string> missing;
            for (const auto& entitlement : required->second)
                if (!entitlementKeys.contains(entitlement))
                    missing.push_back(entitlement);
            if (!missing.empty())
                found.push_back(error(fmt::format("Target '{}': '{}' requires entitlement {}", target.name, infoKey, fmt::join(missing, ", "))));
        }
        for (const auto& entitlement : entitlementKeys) {
            const auto usage = m_maps->usageKeysByEntitlement.find(entitlement);
            // An entitlement no usage text justifies has nothing to ask for: reporting it would
            // end the message with an empty list.
            if (usage == m_maps->usageKeysByEntitlement.end() || usage->second.empty())
                continue;
            // Here a single usage key is enough, unlike the loop above; the message joins the
            // alternatives with "or" for that reason.
            bool justified = false;
            for (const auto& key : usage->second)
                justified = justified || infoKeys.contains(key);
            if (!justified)
                found.push_back(error(fmt::format("Target '{}': entitlement '{}' requires usage description {}", target.name, entitlement,
                    fmt::join(usage->second, " or "))));
        }
    }
    return found;
}

std::vector<ProjectDiagnostic> AppExtensionEntryPointValidationRule::validate(const ProjectDescription& project) const
{
    std::vector<ProjectDiagnostic> found;
    for (const auto& target : project.targets) {
        if (!target.isAppExtension())
            continue;
        const auto* extension = propertyValue(target.info, "NSExtension");
        if (extension && extension->is_object()) {
            const auto point = extension->find("NSExtensionPointIdentifier");
            // The WidgetKit identifier must match exactly, without trimming. Such extensions are
            // skipped because the two entry-point keys are not asked of them.
            if (point != extension->end() && point->is_string() && point->get_ref<const std::string&>() == "com.apple.widgetkit-extension")
                continue;
            const auto lookup = [&](const char* key) -> const JSON* {
                const auto value = extension->find(key);
                return value == extension->end() ? nullptr : &*value;
            };
            if (isNonEmptyText(lookup("NSExtensionPrincipalClass")) || isNonEmptyText(lookup("NSExtensionMainStoryboard")))
                continue;
        }
        // Reached when NSExtension is missing, is no object, or gives neither key a non-blank
        // text.
        found.push_back(error("Target '" + target.name
            + "': non-WidgetKit app extensions must define either 'NSExtensionPrincipalClass' or 'NSExtensionMainStoryboard' as a "
              "non-empty string in their Info.plist 'NSExtension' dictionary."));
    }
    return found;
}

std::vector<ProjectDiagnostic> WatchOSValidationRule::validate(const ProjectDescription& project) const
{
    using Platform = ProjectDescription::Platform;
    using Destination = ProjectDescription::Destination;
    // The pointers refer to elements of project.targets, which stays unchanged during the call.
    std::vector<const ProjectDescription::Target*> watchApps;
    for (const auto& target : project.targets)
        if (target.isApplication() && target.platform == Platform::watchOS)
            watchApps.push_back(&target);
    if (watchApps.empty())
        return {};

    // A target without a destination list lists nothing; its platform alone then decides whether
    // it can be a companion.
    const auto listsDestination = [](const ProjectDescription::Target& target, Destination destination) {
        return target.supportedDestinations && std::find(target.supportedDestinations->begin(), target.supportedDestinations->end(), destination)
            != target.supportedDestinations->end();
    };
    // Gathered from the whole project before any watch app is judged, so a companion may stand
    // after its watch app in the target list.
    Keys companions;
    for (const auto& target : project.targets) {
        if (!target.isApplication())
            continue;
        const bool companion = target.platform == Platform::iOS || target.platform == Platform::macOS
            || listsDestination(target, Destination::iOS) || listsDestination(target, Destination::macOS);
        if (!companion)
            continue;
        // Taken as written: only the watch app's reference to it is trimmed.
        if (const auto* identifier = settingText(target.settings.base, "PRODUCT_BUNDLE_IDENTIFIER"))
            companions.insert(*identifier);
    }

    std::vector<ProjectDiagnostic> found;
    for (const auto* watch : watchApps) {
        const auto& name = watch->name;
        const bool watchOnly = propertyIsTrue(propertyValue(watch->info, "WKWatchOnly"));
        const auto companion = trimmedText(propertyValue(watch->info, "WKCompanionAppBundleIdentifier"));
        const auto checkPrefix = [&] {
            const auto identifier = trimmedSetting(*watch, "PRODUCT_BUNDLE_IDENTIFIER");
            // The dot is part of the prefix: for companion "com.example.app",
            // "com.example.app.watch" passes and "com.example.appwatch" does not. A missing or
            // blank identifier is not reported here.
            if (!identifier.empty() && !identifier.starts_with(companion + "."))
                found.push_back(error("Target '" + name + "': watchOS companion app PRODUCT_BUNDLE_IDENTIFIER '" + identifier
                    + "' must be prefixed by WKCompanionAppBundleIdentifier '" + companion + ".'."));
        };
        // Naming a companion makes the app a companion app, whatever WKWatchOnly says. The
        // WKWatchOnly error is separate from the chain below it, so one app can get both.
        if (!companion.empty()) {
            if (watchOnly)
                found.push_back(error("Target '" + name + "': watchOS companion apps cannot set WKWatchOnly in info.properties."));
            // The empty set is handled first so that the mismatch message always has identifiers
            // to list. The prefix is compared only once the named companion is known to exist.
            if (companions.empty())
                found.push_back(error("Target '" + name + "': WKCompanionAppBundleIdentifier '" + companion
                    + "' requires an iOS or macOS companion application target."));
            else if (!companions.contains(companion))
                found.push_back(error(fmt::format("Target '{}': WKCompanionAppBundleIdentifier '{}' must match a companion application target "
                                                  "PRODUCT_BUNDLE_IDENTIFIER ({}).",
                    name, companion, fmt::join(companions, ", "))));
            else
                checkPrefix();
        } else if (!watchOnly) {
            // The app names no companion and does not claim to stand alone. Whether the project
            // has a possible companion decides which of the two remedies the message offers.
            if (companions.empty()) {
                found.push_back(error("Target '" + name + "': watchOS Vorlix apps must set WKWatchOnly to true in info.properties."));
            } else {
                found.push_back(error("Target '" + name
                    + "': watchOS companion apps must set WKCompanionAppBundleIdentifier in info.properties to the companion app's "
                      "bundle identifier."));
                if (companions.contains(""))
                    checkPrefix();
            }
        }
        // Independent of the companion checks, so it applies to stand-alone and companion apps
        // alike; either key is enough.
        if (!propertyIsTrue(propertyValue(watch->info, "WKApplication")) && !propertyIsTrue(propertyValue(watch->info, "WKWatchKitApp")))
            found.push_back(error("Target '" + name
                + "': watchOS Vorlix apps must set WKApplication or WKWatchKitApp to true in info.properties so the WatchKit app can be "
                  "installed."));
    }
    return found;
}

std::vector<ProjectDiagnostic> VersionConsistencyRule::validate(const ProjectDescription& project) const
{
    std::vector<ProjectDiagnostic> found;
    for (const auto& target : project.targets) {
        const auto check = [&](const std::string& setting, const std::string& infoKey) {
            const auto* value = settingText(target.settings.base, setting);
            const auto* info = propertyValue(target.info, infoKey);
            // There is something to compare only when both sides are given and the Info.plist side
            // is text; otherwise the pair passes.
            if (!value || !info || !info->is_string())
                return;
            const auto& text = info->get_ref<const std::string&>();
            // A reference to the setting agrees by construction and may stand inside longer text,
            // as in "$(MARKETING_VERSION)-beta". Literal values must be equal character by
            // character, so "1.0" does not match "1.0.0".
            if (text.find("$(" + setting + ")") != std::string::npos || text.find("${" + setting + "}") != std::string::npos || text == *value)
                return;
            found.push_back(error(
                "Target '" + target.name + "': " + setting + " '" + *value + "' does not match " + infoKey + " '" + text + "'"));
        };
        check("MARKETING_VERSION", "CFBundleShortVersionString");
        check("CURRENT_PROJECT_VERSION", "CFBundleVersion");
    }
    return found;
}

} // namespace vorlix
