/*
 * Puts small project descriptions through three adjustments in a fixed order and checks the
 * identifiers, version entries and targets that result. Each test writes its targets as JSON with
 * distributionTarget, hands them to adjusted and reads the returned description, mostly through
 * identifierOf. Since adjusted runs every step with the same store identifier, a change to one
 * step can break a test that is named after another.
 */
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Description = ProjectDescription;

// The three steps edit one project in place, with the wrap last, so it works on targets whose
// identifiers have already been rebased. The JSON object maps target names to target bodies.
Description adjusted(const JSON& targets)
{
    auto project = Description::fromJSON(JSON { { "name", "Demo" }, { "targets", targets } }, "/nowhere");
    XcodeProjectGenerator::applyVersionVariables(project);
    XcodeProjectGenerator::applyDistributionBundleIdentifier("com.store.app", project);
    XcodeProjectGenerator::wrapWatchOnlyApp("com.store.app", project);
    return project;
}

// The identifier is JSON rather than a string so that a case can also pass a list.
JSON distributionTarget(const std::string& type, const std::string& platform, JSON identifier, JSON properties = nullptr)
{
    JSON target { { "type", type }, { "platform", platform }, { "settings", { { "base", { { "PRODUCT_BUNDLE_IDENTIFIER", std::move(identifier) } } } } } };
    // Null and an empty object differ here: null leaves "info" out of the target, while an empty
    // object gives it an info entry without properties. The version test relies on both forms.
    if (!properties.is_null())
        target["info"] = { { "path", "Info.plist" }, { "properties", std::move(properties) } };
    return target;
}

// The target must exist, because the lookup is dereferenced unchecked. "<list>" stands for a
// setting without a text value.
std::string identifierOf(const Description& project, const std::string& target)
{
    const auto* text = settingText(project.target(target)->settings.base, "PRODUCT_BUNDLE_IDENTIFIER");
    return text ? *text : std::string("<list>");
}

// Lookalike guards the match at a dot: com.old.application.widget starts with the letters of
// com.old.app, so a bare prefix replacement would turn it into com.store.application.widget. With
// a list-valued app identifier the app is still renamed, but its widget keeps the old name.
TEST(DistributionAdjustments, RebaseTheAppItsWatchAppAndItsOwnExtensionsOnly)
{
    struct Case {
        std::string name;
        JSON targets;
        std::map<std::string, std::string> identifiers;
    };
    const std::vector<Case> cases {
        { "watch app and widget",
            { { "App", distributionTarget("application", "iOS", "com.old.app", JSON::object()) },
                { "Watch", distributionTarget("application", "watchOS", "com.old.app.watchkitapp", JSON::object()) },
                { "Widget", distributionTarget("app-extension", "iOS", "com.old.app.widget") },
                { "Foreign", distributionTarget("app-extension", "iOS", "org.other.widget") },
                { "Lookalike", distributionTarget("app-extension", "iOS", "com.old.application.widget") } },
            { { "App", "com.store.app" }, { "Watch", "com.store.app.watchkitapp" }, { "Widget", "com.store.app.widget" },
                { "Foreign", "org.other.widget" }, { "Lookalike", "com.old.application.widget" } } },
        { "list-valued identifier",
            { { "App", distributionTarget("application", "iOS", JSON::array({ "com.old.app" })) },
                { "Widget", distributionTarget("app-extension", "iOS", "com.old.app.widget") } },
            { { "App", "com.store.app" }, { "Widget", "com.old.app.widget" } } },
        { "two watch apps",
            { { "One", distributionTarget("application", "watchOS", "com.old.one") },
                { "Two", distributionTarget("application", "watchOS", "com.old.two") } },
            { { "One", "com.store.app" }, { "Two", "com.store.app" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto project = adjusted(c.targets);
        // An equal count shows that no container was added, which matters for the two watch apps:
        // both take the store identifier and neither is wrapped.
        EXPECT_EQ(project.targets.size(), c.targets.size());
        for (const auto& [target, identifier] : c.identifiers)
            EXPECT_EQ(identifierOf(project, target), identifier) << target;
    }
    const auto project = adjusted(cases[0].targets);
    // The companion entry must hold the phone app's new identifier, not com.old.app, and must
    // appear on the watch side alone.
    EXPECT_EQ(project.target("Watch")->info->properties["WKCompanionAppBundleIdentifier"], "com.store.app");
    EXPECT_FALSE(project.target("App")->info->properties.contains("WKCompanionAppBundleIdentifier"));
}

// App starts with one of the two version keys, so it shows a replacement and an addition at once.
// Kit has its "7" replaced but gains no second key, and Bare stays empty.
TEST(DistributionAdjustments, VersionVariablesReplaceEverywhereAndAreAddedOnlyToAppsAndExtensions)
{
    auto framework = distributionTarget("framework", "iOS", "com.old.kit", { { "CFBundleVersion", "7" } });
    auto bare = distributionTarget("framework", "iOS", "com.old.bare", JSON::object());
    const auto project = adjusted({ { "App", distributionTarget("application", "iOS", "com.old.app", { { "CFBundleVersion", "3" } }) },
        { "Widget", distributionTarget("app-extension", "iOS", "com.old.app.widget", JSON::object()) }, { "Kit", framework },
        { "Bare", bare }, { "NoInfo", distributionTarget("application", "iOS", "com.old.other") } });
    const JSON both { { "CFBundleVersion", "$(CURRENT_PROJECT_VERSION)" }, { "CFBundleShortVersionString", "$(MARKETING_VERSION)" } };
    EXPECT_EQ(project.target("App")->info->properties, both);
    EXPECT_EQ(project.target("Widget")->info->properties, both);
    EXPECT_EQ(project.target("Kit")->info->properties, (JSON { { "CFBundleVersion", "$(CURRENT_PROJECT_VERSION)" } }));
    EXPECT_EQ(project.target("Bare")->info->properties, JSON::object());
    // An application without an info entry is not given one just to hold the versions.
    EXPECT_FALSE(project.target("NoInfo")->info);
}

TEST(DistributionAdjustments, AWatchOnlyAppIsWrappedInAnIOSContainerThatEmbedsIt)
{
    auto watch = distributionTarget("application", "watchOS", "com.old.watch", JSON::object());
    // A scheme is set so that the test can see it move from the watch target to the container.
    watch["scheme"] = JSON::object();
    const auto project = adjusted({ { "Timer", watch }, { "Complication", distributionTarget("app-extension", "watchOS", "com.old.watch.c") } });
    // This stops the test on a wrong count, because targets[2] is read below.
    ASSERT_EQ(project.targets.size(), 3u);
    // The watch app keeps its place under a longer name, and the container that takes over the
    // name "Timer" comes after the existing targets.
    const auto& wrapped = project.targets[0];
    EXPECT_EQ(wrapped.name, "Timer Watch App");
    EXPECT_EQ(identifierOf(project, "Timer Watch App"), "com.store.app.watchkitapp");
    EXPECT_EQ(*settingText(wrapped.settings.base, "SKIP_INSTALL"), "YES");
    EXPECT_EQ(*settingText(wrapped.settings.base, "TARGETED_DEVICE_FAMILY"), "4");
    EXPECT_FALSE(wrapped.scheme);
    EXPECT_EQ(identifierOf(project, "Complication"), "com.old.watch.c") << "without a phone app there is no old identifier to rebase from";

    const auto& container = project.targets[2];
    EXPECT_EQ(container.name, "Timer");
    EXPECT_TRUE(container.isWatchAppContainer());
    EXPECT_EQ(container.platform, Description::Platform::iOS);
    EXPECT_TRUE(container.sources.empty());
    EXPECT_FALSE(container.info || container.entitlements || container.deploymentTarget);
    EXPECT_TRUE(container.scheme);
    ASSERT_EQ(container.dependencies.size(), 1u);
    EXPECT_EQ(container.dependencies[0].reference, "Timer Watch App");
    EXPECT_EQ(container.dependencies[0].embed, true);
    // Comparing the whole table makes an unexpected extra setting fail too. The deployment version
    // appears here as a build setting, while the container's own deploymentTarget stays unset.
    const Description::SettingTable expected { { "GENERATE_INFOPLIST_FILE", "YES" }, { "PRODUCT_BUNDLE_IDENTIFIER", "com.store.app" },
        { "IPHONEOS_DEPLOYMENT_TARGET", "17.0" }, { "TARGETED_DEVICE_FAMILY", "1" }, { "INFOPLIST_KEY_ITSAppUsesNonExemptEncryption", "NO" } };
    EXPECT_EQ(container.settings.base, expected);
}

} // namespace
} // namespace vorlix
