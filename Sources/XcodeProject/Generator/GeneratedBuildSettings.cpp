/*
 * Builds the tables of build settings that a generated project starts from, and layers a
 * description's own settings over them. The project defaults depend on the configuration's name,
 * while the target defaults depend on platform, destinations, product type and the files the
 * target names. Both functions return a fresh table and keep no state, so a caller lays the
 * described settings on top with the layering function, where the later write wins. Calling them
 * in the other order would let defaults replace what the project asked for.
 */
#include "XcodeProject/Generator/GeneratedBuildSettings.h"

#include "Base/Text/Text.h"

namespace vorlix::generated_settings {

namespace {

using Description = ProjectDescription;
using Target = ProjectDescription::Target;

struct PlatformSettings {
    std::string_view sdk;
    std::string_view supportedPlatforms;
    std::string_view deploymentKey;
};

// Mac Catalyst shares the iOS row, since it is built from the iOS deployment target. The views
// point at string literals, so they stay valid after the return.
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

// No value means the target is not bound to one platform, which sends targetDefaults into its
// branch for several destinations.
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

// The result points into the given settings and lives no longer than they do. If two names differ
// only in case, the first one met is used.
const Description::SettingTable* configTable(const Description::Settings& settings, const std::string& configuration)
{
    for (const auto& [name, table] : settings.configs)
        if (equalsIgnoringCase(name, configuration))
            return &table;
    return nullptr;
}

} // namespace

// A value is replaced whole and lists are not joined: a base of "5.0" under a configuration's
// "6.0" ends as "6.0", and a list that should extend an inherited one has to contain
// "$(inherited)" itself.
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
    // The comparison is exact, unlike the lookup in configTable: any name other than "Debug",
    // "debug" included, gets the release values.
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
    // A single platform fixes the SDK, and the deployment key is left out when the target gives no
    // version, so no empty value is written.
    if (const auto single = destinationOf(target.platform)) {
        const auto platform = platformSettings(*single);
        settings["SDKROOT"] = std::string(platform.sdk);
        if (!deployment.empty())
            settings[std::string(platform.deploymentKey)] = deployment;
    } else {
        settings["SDKROOT"] = "auto";
        std::string supported;
        for (const auto destination : target.supportedDestinations.value_or(std::vector<Description::Destination> {})) {
            // Catalyst would only repeat the iOS words; it is reported through
            // SUPPORTS_MACCATALYST below instead.
            if (destination == Description::Destination::macCatalyst)
                continue;
            const auto platform = platformSettings(destination);
            // The search keeps a repeated destination from adding its words twice: iOS, macOS, iOS
            // gives "iphoneos iphonesimulator macosx".
            if (supported.find(platform.supportedPlatforms) == std::string::npos) {
                if (!supported.empty())
                    supported += ' ';
                supported += platform.supportedPlatforms;
            }
            // One version serves all listed destinations, so 17.0 with iOS and tvOS sets both
            // deployment keys to 17.0.
            if (!deployment.empty())
                settings[std::string(platform.deploymentKey)] = deployment;
        }
        settings["SUPPORTED_PLATFORMS"] = supported;
        settings["SUPPORTS_MACCATALYST"] = target.supports(Description::Destination::macCatalyst) ? "YES" : "NO";
    }
    if (target.isApplication() || target.isAppExtension()) {
        const bool mac = target.platform == Description::Platform::macOS;
        // An iOS extension sits in App.app/PlugIns/X.appex, so two steps up lead to the frameworks
        // of the app that holds it. A macOS app's executable lies in Contents/MacOS, hence the
        // single step up for it.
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

} // namespace vorlix::generated_settings
