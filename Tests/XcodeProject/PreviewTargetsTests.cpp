/*
 * Checks what the generator reads straight from a project description for previews: application
 * targets with their platforms, the primary bundle identifier, location use and raw setting
 * values. targetsText turns JSON members into description text, and folderWith puts that text into
 * a project folder whose path goes to the generator's static functions. The location and setting
 * tests skip the folder for their tables and pass text or JSON directly. Broken or oddly shaped
 * descriptions are expected to give empty or default answers instead of errors.
 */
#include "GeneratorFixture.h"

#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Preview = XcodeProjectGenerator::PreviewTarget;

// Callers pass a different name for each description, so no two descriptions are requested under
// the same folder name.
std::filesystem::path folderWith(const std::string& name, const std::string& description)
{
    return test::projectFolder("preview-" + name, description);
}

// The targets value goes in unchecked, which lets a case pass an array where an object belongs.
// Null root settings leave the "settings" key out altogether instead of writing a null.
std::string targetsText(const JSON& targets, const JSON& rootSettings = nullptr)
{
    JSON root { { "name", "P" }, { "targets", targets } };
    if (!rootSettings.is_null())
        root["settings"] = rootSettings;
    return root.dump();
}

TEST(PreviewTargets, ReadTargetsPlatformsAndCompanionsFromProjectJSON)
{
    // The four flags stand for iPhone, iPad, Mac and watch, in that order.
    const SupportedPlatforms iPhone(true, false, false, false);
    const SupportedPlatforms iPad(false, true, false, false);
    // The members are copied over a bare application, so a member called "type" would replace the
    // default. app({}) leaves just the type.
    const auto app = [](JSON members) {
        JSON target { { "type", "application" } };
        for (const auto& [key, value] : members.items())
            target[key] = value;
        return target;
    };
    struct Case {
        std::string name;
        // Kept as text rather than JSON so that a case can hold a description that does not parse.
        std::string description;
        // The members of an expected target are its name, bundle identifier, platforms and the
        // companion app's identifier.
        std::vector<Preview> targets;
    };
    // SUPPORTED_PLATFORMS and supportedDestinations win over "platform", and the project's own
    // settings serve a target that says nothing. A tvOS target falls back to iPhone, while one
    // with no platform at all is dropped. In the family list, " 2 ," gives iPad, "x" adds nothing
    // and 1.9 counts as 1, giving iPhone. The companion key counts for the watch app but is
    // ignored on the phone app. An empty bundle identifier is passed over for the one under
    // "base".
    const std::vector<Case> cases {
        { "ios", targetsText({ { "App", app({ { "platform", "iOS" } }) } }), { { "App", std::nullopt, iPhone, std::nullopt } } },
        { "family text", targetsText({ { "App", app({ { "platform", "iOS" }, { "settings", { { "base", { { "TARGETED_DEVICE_FAMILY", "1,2" } } } } } }) } }),
            { { "App", std::nullopt, SupportedPlatforms(true, true, false, false), std::nullopt } } },
        { "family number", targetsText({ { "App", app({ { "platform", "iOS" }, { "settings", { { "TARGETED_DEVICE_FAMILY", 2 } } } }) } }),
            { { "App", std::nullopt, iPad, std::nullopt } } },
        { "family list and blanks", targetsText({ { "App", app({ { "platform", "iOS" }, { "settings", { { "TARGETED_DEVICE_FAMILY", JSON::array({ " 2 ,x", 1.9 }) } } } }) } }),
            { { "App", std::nullopt, SupportedPlatforms(true, true, false, false), std::nullopt } } },
        { "supported platforms", targetsText({ { "App", app({ { "platform", "tvOS" }, { "settings", { { "base", { { "SUPPORTED_PLATFORMS", "iphoneos  iphonesimulator macosx" } } } } } }) } }),
            { { "App", std::nullopt, SupportedPlatforms(true, false, true, false), std::nullopt } } },
        { "project-wide platforms", targetsText({ { "App", app({}) } }, { { "base", { { "SUPPORTED_PLATFORMS", "macosx" } } } }),
            { { "App", std::nullopt, SupportedPlatforms(false, false, true, false), std::nullopt } } },
        { "tvOS only", targetsText({ { "App", app({ { "platform", "tvOS" } }) } }), { { "App", std::nullopt, iPhone, std::nullopt } } },
        { "no platform", targetsText({ { "App", app({ { "settings", { { "PRODUCT_BUNDLE_IDENTIFIER", "a.b" } } } }) } }), {} },
        { "destinations before platform", targetsText({ { "App", app({ { "platform", "auto" }, { "supportedDestinations", JSON::array({ "iOS", "macOS" }) } }) } }),
            { { "App", std::nullopt, SupportedPlatforms(true, false, true, false), std::nullopt } } },
        { "companion",
            targetsText({ { "Watch", app({ { "platform", "watchOS" }, { "info", { { "properties", { { "WKCompanionAppBundleIdentifier", "com.x.app" } } } } } }) },
                { "Phone", app({ { "platform", "iOS" }, { "info", { { "properties", { { "WKCompanionAppBundleIdentifier", "com.x.other" } } } } } }) } }),
            { { "Phone", std::nullopt, iPhone, std::nullopt }, { "Watch", std::nullopt, SupportedPlatforms(false, false, false, true), "com.x.app" } } },
        { "identifier", targetsText({ { "App", app({ { "platform", "iOS" }, { "settings", { { "PRODUCT_BUNDLE_IDENTIFIER", "" }, { "base", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.x.app" } } } } } }) } }),
            { { "App", "com.x.app", iPhone, std::nullopt } } },
        { "not an application", targetsText({ { "Widget", { { "type", "app-extension" }, { "platform", "iOS" } } }, { "Odd", 3 } }), {} },
        { "invalid JSON", "{\"targets\": {", {} },
        { "targets not an object", targetsText(JSON::array()), {} },
        { "missing", "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index names its folder, since the case names contain spaces: "family text"
        // gets "1". The subtraction needs c to be a reference into the vector; a copy would have
        // an unrelated address.
        const auto folder = folderWith(std::to_string(&c - cases.data()), c.description);
        EXPECT_EQ(XcodeProjectGenerator::previewTargets(folder), c.targets);
    }

    const auto empty = folderWith("empty", "not json");
    // An unreadable description still yields a platform to preview on, but no identifier is made
    // up for it.
    EXPECT_EQ(XcodeProjectGenerator::previewTargetPlatforms(empty), iPhone);
    EXPECT_EQ(XcodeProjectGenerator::primaryBundleIdentifier(empty), std::nullopt);
}

TEST(PreviewTargets, PrimaryIdentifierPrefersAPhoneAppOverAnEarlierMacApp)
{
    const auto folder = folderWith("primary",
        targetsText({ { "B", { { "type", "application" }, { "platform", "iOS" }, { "settings", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.x.b" } } } } },
            { "A", { { "type", "application" }, { "platform", "macOS" }, { "settings", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.x.a" } } } } } }));
    const auto targets = XcodeProjectGenerator::previewTargets(folder);
    ASSERT_EQ(targets.size(), 2u);
    // B is written first, yet A comes back first: targets are returned in name order.
    EXPECT_EQ(targets[0].name, "A");
    // The phone app B wins although the Mac app A precedes it in the list.
    EXPECT_EQ(XcodeProjectGenerator::primaryBundleIdentifier(folder), "com.x.b");
    // The folder's platforms are the union of its targets': iPhone from B and Mac from A.
    EXPECT_EQ(XcodeProjectGenerator::previewTargetPlatforms(folder), SupportedPlatforms(true, false, true, false));

    const auto mac = folderWith("mac-only",
        targetsText({ { "A", { { "type", "application" }, { "platform", "macOS" }, { "settings", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.x.a" } } } } } }));
    // With no phone app to prefer, the Mac app's identifier is used.
    EXPECT_EQ(XcodeProjectGenerator::primaryBundleIdentifier(mac), "com.x.a");
}

TEST(PreviewTargets, LocationIsRequestedOnlyThroughATargetsInfoProperties)
{
    // A usage key counts under a target's info.properties, and one such target is enough. The same
    // key among the settings, or directly under "info", does not count.
    const struct {
        const char* description;
        bool requests;
    } cases[] = {
        { R"({"targets":{"A":{"info":{"properties":{"NSLocationWhenInUseUsageDescription":"x"}}}}})", true },
        { R"({"targets":{"A":{},"B":{"info":{"properties":{"NSLocationAlwaysUsageDescription":"x"}}}}})", true },
        { R"({"targets":{"A":{"settings":{"base":{"NSLocationWhenInUseUsageDescription":"x"}}}}})", false },
        { R"({"targets":{"A":{"info":{"NSLocationWhenInUseUsageDescription":"x"}}}})", false },
        { R"({"targets":["A"]})", false },
        { R"([1])", false },
        { R"({"targets":{)", false },
    };
    // The cast selects the overload that takes the description's text; the call below passes a
    // path and so names a file.
    for (const auto& c : cases)
        EXPECT_EQ(XcodeProjectGenerator::projectRequestsLocation(std::string_view(c.description)), c.requests) << c.description;
    // A file that does not exist means no request, not an exception.
    EXPECT_FALSE(XcodeProjectGenerator::projectRequestsLocation(std::filesystem::path("/nonexistent/Project.json")));
}

TEST(PreviewTargets, SettingValuesFindTheDirectValueBeforeDeeperOnes)
{
    const JSON settings { { "deep", { { "KEY", "inner" } } }, { "KEY", "outer" }, { "list", JSON::array({ { { "KEY", 3 } }, "KEY" }) } };
    // "deep" is written before the direct KEY, yet "outer" comes first; nested values follow in
    // written order. Objects inside arrays are searched too, which finds 3 with its number type
    // kept. The bare text "KEY" in the list is a value, not a key, and adds nothing.
    EXPECT_EQ(XcodeProjectGenerator::settingValues("KEY", settings), (std::vector<JSON> { "outer", "inner", 3 }));
    EXPECT_EQ(XcodeProjectGenerator::firstSettingText("KEY", JSON { { "settings", settings } }), "outer");
    // The search starts at the "settings" member, so the same values under another name are not
    // found.
    EXPECT_EQ(XcodeProjectGenerator::firstSettingText("KEY", JSON { { "other", settings } }), std::nullopt);
}

} // namespace
} // namespace vorlix
