// What makes a project the agents wrote for previewing uploadable under the bundle identifier
// of its App Store Connect app.
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

namespace vorlix {

namespace {

using Description = ProjectDescription;

bool isWatchOS(const Description::Target& target)
{
    return target.platform == Description::Platform::watchOS;
}

} // namespace

// Applications and app extensions get both keys even if their properties lack them, and a literal
// version such as "1.0" is overwritten by the variable. Other kinds of target only have keys they
// already carry replaced.
void XcodeProjectGenerator::applyVersionVariables(ProjectDescription& project)
{
    static const std::pair<const char*, const char*> entries[] = {
        { "CFBundleVersion", "$(CURRENT_PROJECT_VERSION)" },
        { "CFBundleShortVersionString", "$(MARKETING_VERSION)" },
    };
    for (auto& target : project.targets) {
        if (!target.info)
            continue;
        auto& properties = target.info->properties;
        for (const auto& [key, value] : entries)
            if (properties.contains(key) || target.isApplication() || target.isAppExtension())
                properties[key] = value;
    }
}

// The first application that is not for watchOS decides the old identifier. With "com.a.app"
// becoming "com.b.shop", an extension "com.a.app.widget" becomes "com.b.shop.widget"; an extension
// outside the old prefix keeps its identifier.
void XcodeProjectGenerator::applyDistributionBundleIdentifier(const std::string& bundleID, ProjectDescription& project)
{
    constexpr std::string_view key = "PRODUCT_BUNDLE_IDENTIFIER";
    const Description::Target* mainApp = nullptr;
    for (const auto& target : project.targets)
        if (target.isApplication() && !isWatchOS(target)) {
            mainApp = &target;
            break;
        }
    // The text is copied because settingText returns a pointer into the table, and the loop below
    // overwrites that very entry before the extensions are handled.
    std::optional<std::string> oldIdentifier;
    if (mainApp)
        if (const auto* text = settingText(mainApp->settings.base, key))
            oldIdentifier = *text;

    const bool hasMainApp = mainApp != nullptr;
    for (auto& target : project.targets) {
        if (!target.isApplication())
            continue;
        // A watch app gets the suffix only beside a main app; on its own it takes the plain
        // identifier.
        const bool watchApp = hasMainApp && isWatchOS(target);
        target.settings.base[std::string(key)] = watchApp ? bundleID + ".watchkitapp" : bundleID;
        if (watchApp && target.info)
            target.info->properties["WKCompanionAppBundleIdentifier"] = bundleID;
    }

    if (!oldIdentifier)
        return;
    // The closing dot keeps "com.a.application.x" from matching the old identifier "com.a.app".
    const std::string prefix = *oldIdentifier + ".";
    for (auto& target : project.targets) {
        if (!target.isAppExtension())
            continue;
        const auto* text = settingText(target.settings.base, key);
        if (text && text->starts_with(prefix))
            target.settings.base[std::string(key)] = bundleID + "." + text->substr(prefix.size());
    }
}

// Acts only on a project whose single application is for watchOS. The new iOS container takes over
// the old name and the plain identifier, and the watch app becomes its embedded dependency under a
// longer name.
void XcodeProjectGenerator::wrapWatchOnlyApp(const std::string& bundleIdentifier, ProjectDescription& project)
{
    Description::Target* watchApp = nullptr;
    int applications = 0;
    for (auto& target : project.targets)
        if (target.isApplication()) {
            ++applications;
            watchApp = &target;
        }
    // With no application the count test already returns, so the null pointer is never
    // dereferenced.
    if (applications != 1 || !isWatchOS(*watchApp))
        return;

    // Copied before the rename, because both the dependency loop and the container need the old
    // name.
    const std::string name = watchApp->name;
    watchApp->name = name + " Watch App";
    watchApp->settings.base["PRODUCT_BUNDLE_IDENTIFIER"] = bundleIdentifier + ".watchkitapp";
    watchApp->settings.base["SKIP_INSTALL"] = std::string("YES");
    watchApp->settings.base["TARGETED_DEVICE_FAMILY"] = std::string("4");
    watchApp->scheme.reset();
    // Dependencies of other targets follow the rename.
    for (auto& target : project.targets)
        for (auto& dependency : target.dependencies)
            if (dependency.kind == Description::Dependency::Kind::target && dependency.reference == name)
                dependency.reference = watchApp->name;

    Description::Target container;
    container.name = name;
    container.productType = std::string(Description::watchAppContainerType);
    container.platform = Description::Platform::iOS;
    container.scheme = JSON::object();
    Description::Dependency dependency;
    dependency.reference = watchApp->name;
    dependency.embed = true;
    container.dependencies.push_back(std::move(dependency));
    container.settings.base = {
        { "GENERATE_INFOPLIST_FILE", "YES" },
        { "PRODUCT_BUNDLE_IDENTIFIER", bundleIdentifier },
        { "IPHONEOS_DEPLOYMENT_TARGET", "17.0" },
        { "TARGETED_DEVICE_FAMILY", "1" },
        { "INFOPLIST_KEY_ITSAppUsesNonExemptEncryption", "NO" },
    };
    // Appending comes last: it can reallocate the vector, which would leave watchApp dangling.
    project.targets.push_back(std::move(container));
}

} // namespace vorlix
