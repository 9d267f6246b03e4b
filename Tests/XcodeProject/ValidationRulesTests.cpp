/*
 * Checks the project validation rules, mostly through the exact text and order of their messages.
 * Small ProjectDescription values are built in memory by makeTarget, app, widget, on and project,
 * and messages runs one rule on such a description. The larger tests are tables of cases, with
 * SCOPED_TRACE naming the case in a failure. The entry point test also writes source files to a
 * temporary folder, because what its rule reports depends on their contents.
 */
#include "XcodeProject/Validation/WidgetRules.h"

#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace vorlix::validationRulesTests {
namespace {

using Description = ProjectDescription;
using Target = Description::Target;
using Platform = Description::Platform;
using Destination = Description::Destination;
using Messages = std::vector<std::string>;

// A null info or entitlements leaves that member at its default, while an empty object gives the
// target a property list without keys. The tables use both, so nullptr and JSON::object() are not
// interchangeable.
Target makeTarget(std::string name, std::string_view type, Platform platform, JSON info = nullptr, JSON entitlements = nullptr)
{
    Target target;
    target.name = std::move(name);
    target.productType = std::string(type);
    target.platform = platform;
    if (!info.is_null())
        target.info = Description::PropertyListFile { "Info.plist", std::move(info) };
    if (!entitlements.is_null())
        target.entitlements = Description::PropertyListFile { "App.entitlements", std::move(entitlements) };
    return target;
}

// An empty identifier leaves PRODUCT_BUNDLE_IDENTIFIER out of the settings altogether instead of
// setting it to an empty text.
Target app(std::string name, Platform platform, std::string identifier = {}, JSON info = nullptr)
{
    auto target = makeTarget(std::move(name), Description::applicationType, platform, std::move(info));
    if (!identifier.empty())
        target.settings.base["PRODUCT_BUNDLE_IDENTIFIER"] = identifier;
    return target;
}

// The extension point identifier is what makes the target a widget for the rules.
Target widget(std::string name, Platform platform, JSON extra = JSON::object())
{
    JSON info { { "NSExtension", { { "NSExtensionPointIdentifier", "com.apple.widgetkit-extension" } } } };
    // update replaces whole values at the top level, so an extra that brought its own NSExtension
    // would remove the identifier set above and the target would no longer be a widget.
    info.update(extra);
    return makeTarget(std::move(name), Description::appExtensionType, platform, std::move(info));
}

// The kind keeps its default, which the rules treat as a dependency on another target. Without
// filters the dependency holds for whatever destinations the host has.
Description::Dependency on(std::string name, std::optional<std::vector<Destination>> filters = std::nullopt)
{
    Description::Dependency dependency;
    dependency.reference = std::move(name);
    dependency.destinationFilters = std::move(filters);
    return dependency;
}

// The default base path is enough for rules that look at the description alone. A test whose
// sources have to be found on disk passes its own.
Description project(std::vector<Target> targets, std::filesystem::path base = "/nowhere")
{
    Description description;
    description.name = "P";
    description.basePath = std::move(base);
    description.targets = std::move(targets);
    return description;
}

// Besides collecting the texts, this checks that every diagnostic carries the name of its rule and
// the severity error. The texts keep the order in which the rule reported them, and the callers
// compare that order too.
Messages messages(const ProjectValidationRule& rule, const Description& description)
{
    Messages texts;
    for (const auto& diagnostic : rule.validate(description)) {
        EXPECT_EQ(diagnostic.rule, rule.name());
        EXPECT_EQ(diagnostic.severity, ProjectDiagnostic::Severity::error);
        texts.push_back(diagnostic.message);
    }
    return texts;
}

TEST(ValidationRules, DefaultListRunsTheRulesInTheirReportingOrder)
{
    Messages names;
    for (const auto& rule : ProjectValidator::defaultRules())
        names.push_back(rule->name());
    // The complete list is compared, so adding, removing or moving a default rule means changing
    // this expectation as well.
    EXPECT_EQ(names, (Messages { "Capabilities", "App Extension Entry Point", "Widget Extension", "Widget Host Embedding", "Widget Entry Point",
                         "Widget macOS Sandbox", "WatchOS", "VersionConsistency" }));
}

TEST(CapabilityValidationRule, AsksForMissingEntitlementsAndForOneOfTheUsageTexts)
{
    // Each entry pairs usage texts with entitlements. One text of pair asks for two entitlements,
    // either-a and either-b share one entitlement between two texts, plain has no entitlements,
    // and silent has no usage text.
    BaseProject::CapabilityDefinitions table;
    table["pair"] = { { "NSPairUsageDescription" }, JSON { { "ent.one", true }, { "ent.two", true } } };
    table["either-a"] = { { "NSAUsageDescription" }, JSON { { "ent.shared", true } } };
    table["either-b"] = { { "NSBUsageDescription" }, JSON { { "ent.shared", true } } };
    table["plain"] = { { "NSPlainUsageDescription" }, std::nullopt };
    table["silent"] = { {}, JSON { { "ent.silent", true } } };
    // The rule gets lookup maps made from this small table, so the expected messages do not depend
    // on the real capability definitions.
    const CapabilityValidationRule rule(std::make_shared<const CapabilityValidationRule::Maps>(CapabilityValidationRule::makeMaps(table)));

    struct Case {
        const char* name;
        JSON info;
        JSON entitlements;
        Messages expected;
    };
    // Only the presence of an entitlement counts, not its value: false and an empty text satisfy
    // the rule. Absent entitlements are all listed, joined by commas, because all are needed.
    // Absent usage texts are joined by or, because one is enough, as NSBUsageDescription alone
    // shows.
    const std::vector<Case> cases {
        { "one of two entitlements", { { "NSPairUsageDescription", "x" } }, { { "ent.one", true } },
            { "Target 'T': 'NSPairUsageDescription' requires entitlement ent.two" } },
        { "neither entitlement", { { "NSPairUsageDescription", "x" } }, nullptr,
            { "Target 'T': 'NSPairUsageDescription' requires entitlement ent.one, ent.two" } },
        { "both entitlements", { { "NSPairUsageDescription", "x" } }, { { "ent.one", false }, { "ent.two", "" } }, {} },
        { "one usage text of two", { { "NSBUsageDescription", "x" } }, { { "ent.shared", true } }, {} },
        { "no usage text", nullptr, { { "ent.shared", true } },
            { "Target 'T': entitlement 'ent.shared' requires usage description NSAUsageDescription or NSBUsageDescription" } },
        { "entitlements reported after Info.plist keys", { { "NSPairUsageDescription", "x" } }, { { "ent.shared", true } },
            { "Target 'T': 'NSPairUsageDescription' requires entitlement ent.one, ent.two",
                "Target 'T': entitlement 'ent.shared' requires usage description NSAUsageDescription or NSBUsageDescription" } },
        { "unknown keys", { { "NSPlainUsageDescription", "x" }, { "Other", 1 } }, { { "ent.unknown", true } }, {} },
        { "an entitlement without usage texts", nullptr, { { "ent.silent", true } }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null in the table means that the target has no such property list at all.
        auto target = makeTarget("T", Description::applicationType, Platform::iOS, c.info, c.entitlements);
        EXPECT_EQ(messages(rule, project({ target })), c.expected);
    }
}

TEST(AppExtensionEntryPointValidationRule, NeedsAPrincipalClassOrStoryboardOutsideWidgets)
{
    const std::string missing = "Target 'E': non-WidgetKit app extensions must define either 'NSExtensionPrincipalClass' or "
                                "'NSExtensionMainStoryboard' as a non-empty string in their Info.plist 'NSExtension' dictionary.";
    struct Case {
        const char* name;
        std::string_view type;
        JSON info;
        Messages expected;
    };
    // A class name made of blanks, a tab or a line break counts as empty. An absent Info.plist and
    // an NSExtension that is no dictionary give the same message as an absent key. The widget has
    // neither key and passes because of its extension point, and the application because of its
    // type.
    const std::vector<Case> cases {
        { "principal class", Description::appExtensionType, { { "NSExtension", { { "NSExtensionPrincipalClass", "Handler" } } } }, {} },
        { "storyboard", Description::appExtensionType, { { "NSExtension", { { "NSExtensionMainStoryboard", "Main" } } } }, {} },
        { "blank class", Description::appExtensionType, { { "NSExtension", { { "NSExtensionPrincipalClass", " \n\t" } } } }, { missing } },
        { "no Info.plist", Description::appExtensionType, nullptr, { missing } },
        { "NSExtension not a dictionary", Description::appExtensionType, { { "NSExtension", "Handler" } }, { missing } },
        { "other extension point", Description::appExtensionType,
            { { "NSExtension", { { "NSExtensionPointIdentifier", "com.apple.share-services" } } } }, { missing } },
        { "widget", Description::appExtensionType,
            { { "NSExtension", { { "NSExtensionPointIdentifier", "com.apple.widgetkit-extension" } } } }, {} },
        { "application", Description::applicationType, nullptr, {} },
    };
    const AppExtensionEntryPointValidationRule rule;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messages(rule, project({ makeTarget("E", c.type, Platform::iOS, c.info) })), c.expected);
    }
}

TEST(WatchOSValidationRule, ChecksCompanionIdentifiersAndTheWatchKitFlag)
{
    const std::string m1 = "Target 'W': watchOS companion apps cannot set WKWatchOnly in info.properties.";
    const std::string m2 = "Target 'W': WKCompanionAppBundleIdentifier 'com.x' requires an iOS or macOS companion application target.";
    // The identifiers in brackets are sorted: the phone app with com.x is added before the Mac app
    // with com.b, yet com.b is listed first.
    const std::string m3 = "Target 'W': WKCompanionAppBundleIdentifier 'com.other' must match a companion application target "
                           "PRODUCT_BUNDLE_IDENTIFIER (com.b, com.x).";
    // The prefix includes a dot at the end, so com.xwatch fails although it starts with com.x,
    // while com.x.watchkitapp passes.
    const std::string m4 = "Target 'W': watchOS companion app PRODUCT_BUNDLE_IDENTIFIER 'com.xwatch' must be prefixed by "
                           "WKCompanionAppBundleIdentifier 'com.x.'.";
    const std::string m5 = "Target 'W': watchOS Vorlix apps must set WKWatchOnly to true in info.properties.";
    const std::string m6 = "Target 'W': watchOS companion apps must set WKCompanionAppBundleIdentifier in info.properties to the "
                           "companion app's bundle identifier.";
    const std::string m7 = "Target 'W': watchOS Vorlix apps must set WKApplication or WKWatchKitApp to true in info.properties so the "
                           "WatchKit app can be installed.";
    struct Case {
        const char* name;
        bool withCompanion;
        std::string watchIdentifier;
        JSON info;
        Messages expected;
    };
    // Flags may be booleans, numbers or texts. Blanks around a text and its case do not matter, so
    // the value yEs with blanks counts as true, and so do 1 and TRUE, while no and 0 count as
    // false. With nothing set, the first message depends on the other targets: without a companion
    // the app must be watch-only (m5), beside one it must name it (m6). The missing WatchKit flag
    // is reported separately, after that.
    const std::vector<Case> cases {
        { "proper companion", true, "com.x.watchkitapp", { { "WKCompanionAppBundleIdentifier", "com.x" }, { "WKApplication", true } }, {} },
        { "prefix without the dot", true, "com.xwatch", { { "WKCompanionAppBundleIdentifier", "com.x" }, { "WKApplication", true } }, { m4 } },
        { "companion reference trimmed", true, "com.x.w", { { "WKCompanionAppBundleIdentifier", " com.x\n" }, { "WKApplication", true } }, {} },
        { "unknown companion", true, "com.x.w", { { "WKCompanionAppBundleIdentifier", "com.other" }, { "WKApplication", true } }, { m3 } },
        { "no companion target", false, "com.x.w", { { "WKCompanionAppBundleIdentifier", "com.x" }, { "WKApplication", true } }, { m2 } },
        { "watch-only companion", true, "com.x.w",
            { { "WKCompanionAppBundleIdentifier", "com.x" }, { "WKWatchOnly", " yEs " }, { "WKApplication", true } }, { m1 } },
        { "nothing set, no companion", false, "", JSON::object(), { m5, m7 } },
        { "nothing set beside a companion", true, "", JSON::object(), { m6, m7 } },
        { "watch-only", true, "com.w", { { "WKWatchOnly", true }, { "WKWatchKitApp", "1" } }, {} },
        { "WatchKit flag as no", false, "com.w", { { "WKWatchOnly", 1 }, { "WKWatchKitApp", "no" } }, { m7 } },
        { "WatchKit flag as zero", false, "com.w", { { "WKWatchOnly", "TRUE" }, { "WKApplication", 0 } }, { m7 } },
    };
    const WatchOSValidationRule rule;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Target> targets;
        // Two companions on different platforms are added, so the message for an unknown
        // identifier has more than one to list.
        if (c.withCompanion) {
            targets.push_back(app("Phone", Platform::iOS, "com.x"));
            targets.push_back(app("Mac", Platform::macOS, "com.b"));
        }
        // The watch app comes last, so the rule has to take the companions from the whole
        // description and not rely on a particular order.
        targets.push_back(app("W", Platform::watchOS, c.watchIdentifier, c.info));
        EXPECT_EQ(messages(rule, project(targets)), c.expected);
    }
}

TEST(WatchOSValidationRule, CountsCompanionsByPlatformOrDestinationAndSkipsAutomaticWatchApps)
{
    const WatchOSValidationRule rule;
    const JSON info { { "WKCompanionAppBundleIdentifier", "com.x" }, { "WKApplication", true } };
    auto automaticPhone = app("Phone", Platform::automatic, "com.x");
    // With the platform left automatic, the iOS destination is what makes this target a companion.
    automaticPhone.supportedDestinations = std::vector { Destination::iOS };
    EXPECT_TRUE(messages(rule, project({ automaticPhone, app("W", Platform::watchOS, "com.x.w", info) })).empty());

    auto catalyst = app("Phone", Platform::automatic, "com.x");
    // Mac Catalyst alone does not make a companion. The app has the right identifier and one
    // message is still expected.
    catalyst.supportedDestinations = std::vector { Destination::macCatalyst };
    EXPECT_EQ(messages(rule, project({ catalyst, app("W", Platform::watchOS, "com.x.w", info) })).size(), 1u);

    // The companion's own identifier is taken as written, so one with blanks matches nothing.
    EXPECT_EQ(messages(rule, project({ app("Phone", Platform::iOS, " com.x"), app("W", Platform::watchOS, "com.x.w", info) })),
        (Messages { "Target 'W': WKCompanionAppBundleIdentifier 'com.x' must match a companion application target "
                    "PRODUCT_BUNDLE_IDENTIFIER ( com.x)." }));

    auto automaticWatch = app("W", Platform::automatic, "", JSON::object());
    // This target has the same empty Info.plist that gives two messages for a target with the
    // platform watchOS. Left automatic, it is not checked, even though watchOS is its only
    // destination.
    automaticWatch.supportedDestinations = std::vector { Destination::watchOS };
    EXPECT_TRUE(messages(rule, project({ automaticWatch })).empty());
}

TEST(VersionConsistencyRule, ComparesSettingsWithTheInfoPlistUnlessItRefersToThem)
{
    struct Case {
        const char* name;
        std::optional<std::string> marketing;
        std::optional<std::string> build;
        JSON info;
        Messages expected;
    };
    // Versions are compared as plain text, so 1.0.0 differs from 1.0, and a blank at the end is a
    // difference too. A reference to the setting anywhere in the value ends the comparison, as in
    // the build version that starts with v. Where the setting is absent or the Info.plist value is
    // a number, there is nothing to compare and nothing is reported.
    const std::vector<Case> cases {
        { "equal", "1.0", "3", { { "CFBundleShortVersionString", "1.0" }, { "CFBundleVersion", "3" } }, {} },
        { "references", "2.0", "4", { { "CFBundleShortVersionString", "$(MARKETING_VERSION)" }, { "CFBundleVersion", "v${CURRENT_PROJECT_VERSION}" } },
            {} },
        { "both differ", "1.0.0", "4", { { "CFBundleShortVersionString", "1.0" }, { "CFBundleVersion", "3" } },
            { "Target 'T': MARKETING_VERSION '1.0.0' does not match CFBundleShortVersionString '1.0'",
                "Target 'T': CURRENT_PROJECT_VERSION '4' does not match CFBundleVersion '3'" } },
        { "untrimmed", "1.0", std::nullopt, { { "CFBundleShortVersionString", "1.0 " } },
            { "Target 'T': MARKETING_VERSION '1.0' does not match CFBundleShortVersionString '1.0 '" } },
        { "no setting", std::nullopt, std::nullopt, { { "CFBundleShortVersionString", "9" }, { "CFBundleVersion", "9" } }, {} },
        { "Info.plist value not a text", "1.0", "1", { { "CFBundleShortVersionString", 1 } }, {} },
    };
    const VersionConsistencyRule rule;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = app("T", Platform::iOS, "", c.info);
        // The key is added only when the case gives a value, so no setting really means an absent
        // key and not an empty text.
        if (c.marketing)
            target.settings.base["MARKETING_VERSION"] = *c.marketing;
        if (c.build)
            target.settings.base["CURRENT_PROJECT_VERSION"] = *c.build;
        EXPECT_EQ(messages(rule, project({ target })), c.expected);
    }
}

const std::string display = "CFBundleDisplayName";

TEST(WidgetExtensionValidationRule, NeedsAWidgetPlatformAndADisplayName)
{
    const WidgetExtensionValidationRule rule;
    const std::string e1 = "Target 'Clock': widget-based extensions must target iOS, macOS, watchOS, or visionOS.";
    // The example at the end of the message is the target's own name.
    const std::string e2 = "Target 'Clock': widget-based extensions must include 'CFBundleDisplayName' in their Info.plist `properties` "
                           "(e.g. \"Clock\").";
    // Two lenient sides at once: an automatic platform without destinations is not objected to,
    // and a name of one blank is accepted, since only an empty text counts as missing.
    auto automatic = widget("Clock", Platform::automatic, { { display, " " } });
    auto tvDestination = widget("Clock", Platform::iOS, { { display, "C" } });
    // The destinations count here and not the platform: the widget is declared for iOS but is
    // reported because of tvOS.
    tvDestination.supportedDestinations = std::vector { Destination::tvOS };
    // This extension has an unsupported platform and no display name, so it would give both
    // messages if the rule did not look at the extension point first.
    auto other = makeTarget("Clock", Description::appExtensionType, Platform::tvOS,
        { { "NSExtension", { { "NSExtensionPointIdentifier", "com.apple.share-services" } } } });
    struct Case {
        const char* name;
        Target target;
        Messages expected;
    };
    // Both messages can come from one target, the one about the platform first. A display name
    // that is a number is treated like a missing one.
    const std::vector<Case> cases {
        { "iOS with a name", widget("Clock", Platform::iOS, { { display, "C" } }), {} },
        { "automatic, no destinations, a blank name", automatic, {} },
        { "tvOS without a name", widget("Clock", Platform::tvOS), { e1, e2 } },
        { "tvOS destination", tvDestination, { e1 } },
        { "empty name", widget("Clock", Platform::watchOS, { { display, "" } }), { e2 } },
        { "name not a text", widget("Clock", Platform::watchOS, { { display, 5 } }), { e2 } },
        { "not a widget", other, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messages(rule, project({ c.target })), c.expected);
    }
}

TEST(WidgetHostEmbeddingValidationRule, NeedsAHostAndNoPlatformsBeyondTheWidgets)
{
    const WidgetHostEmbeddingValidationRule rule;
    const std::string h1 = "Target 'W': widget-based extensions (home-screen widgets, complications, controls, Live Activities) must be "
                           "added as a dependency of an application target so Xcode embeds the .appex in the host app bundle.";
    // The host in this case has the destinations Mac Catalyst and visionOS. Catalyst is reported
    // as macOS, so the message speaks of platforms and not of destinations.
    const std::string h2 = "Target 'W': widget-based extension is embedded for unsupported platform(s): macOS, visionOS. Add those "
                           "supportedDestinations to the widget target or scope the host dependency with destinationFilters.";
    auto host = app("App", Platform::iOS);
    host.supportedDestinations = std::vector { Destination::macCatalyst, Destination::visionOS };
    host.dependencies = { on("W") };
    // A copy of the host whose filter shares nothing with its destinations. It gives no message:
    // the target still counts as a host for the widget, the filter takes Catalyst and visionOS
    // away, and its tvOS entry adds no platform that the host does not have.
    auto filtered = host;
    filtered.dependencies = { on("W", std::vector { Destination::iOS, Destination::tvOS }) };
    // An extension may depend on the widget, but only an application counts as its host.
    auto extensionHost = makeTarget("Other", Description::appExtensionType, Platform::iOS);
    extensionHost.dependencies = { on("W") };
    auto sdkOnly = app("App", Platform::iOS);
    Description::Dependency sdk;
    // The reference reads W like the widget's name, but an SDK dependency does not point to a
    // target, so the widget remains without a host.
    sdk.kind = Description::Dependency::Kind::sdk;
    sdk.reference = "W";
    sdkOnly.dependencies = { sdk };
    struct Case {
        const char* name;
        std::vector<Target> targets;
        Messages expected;
    };
    // In the last case the widget names no platform, so there is nothing to measure the host's
    // platforms against and the rule reports nothing.
    const std::vector<Case> cases {
        { "no host", { widget("W", Platform::iOS) }, { h1 } },
        { "only another extension depends on it", { widget("W", Platform::iOS), extensionHost }, { h1 } },
        { "an SDK dependency of that name", { widget("W", Platform::iOS), sdkOnly }, { h1 } },
        { "embedded beyond its platforms", { widget("W", Platform::iOS), host }, { h2 } },
        { "filtered to its platforms", { widget("W", Platform::iOS), filtered }, {} },
        { "widget without platforms", { widget("W", Platform::automatic), host }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messages(rule, project(c.targets)), c.expected);
    }
}

TEST(WidgetEntryPointValidationRule, LooksForMainInTheVisibleSwiftSources)
{
    const auto base = test::temporaryRoot() / "project";
    // The search is for the text alone, so @main in a comment is enough to satisfy the rule.
    test::writeFile(base / "Entry/Bundle.swift", "// @main is on the bundle\nstruct B {}\n");
    test::writeFile(base / "Plain/Views.swift", "struct V {}\n");
    // This file, the next one and Notes.txt all contain @main, but a hidden folder, a hidden file
    // and another extension keep them out of the search. Only Views.swift counts in Plain, and it
    // has none.
    test::writeFile(base / "Plain/.hidden/Main.swift", "@main struct M {}\n");
    test::writeFile(base / "Plain/.Main.swift", "@main struct M {}\n");
    test::writeFile(base / "Plain/Notes.txt", "@main\n");
    test::writeFile(base / "NoSwift/Readme.md", "nothing\n");
    // The bytes after @main are not valid UTF-8, so the whole file is skipped and its @main does
    // not count.
    test::writeFile(base / "Broken/Main.swift", "@main \xff\xfe\n");
    test::writeFile(base / "Single.swift", "@main struct S {}\n");

    const WidgetEntryPointValidationRule rule;
    const std::string p1 = "Target 'W': widget-based extensions must declare an `@main` entry point (typically on a WidgetBundle) in their "
                           "Swift sources or the system will not load them.";
    struct Case {
        const char* name;
        std::vector<std::string> sources;
        Messages expected;
    };
    // A source may be a folder or a single file, and one @main in any of them is enough. Where no
    // Swift file is found, because the folder has none or does not exist, the rule stays silent
    // and does not claim that the entry point is missing.
    const std::vector<Case> cases {
        { "main in a comment", { "Entry" }, {} },
        { "only hidden or other files have it", { "Plain" }, { p1 } },
        { "a later source has it", { "Plain", "Single.swift" }, {} },
        { "no Swift file", { "NoSwift", "Missing" }, {} },
        { "a file that is not UTF-8 is skipped", { "Broken", "Plain" }, { p1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = widget("W", Platform::iOS);
        for (const auto& path : c.sources)
            target.sources.push_back({ path, {} });
        EXPECT_EQ(messages(rule, project({ target }, base)), c.expected);
        // Without a base path the sources cannot be located, so even the targets that were
        // reported a line above give no message.
        EXPECT_TRUE(messages(rule, project({ target }, "")).empty());
    }
}

TEST(WidgetSandboxValidationRule, ReportsUnsandboxedMacWidgetsThenTheirHostsInNameOrder)
{
    const WidgetSandboxValidationRule rule;
    const auto s1 = [](const std::string& name) {
        return "Target '" + name + "': macOS widget extensions must declare App Sandbox. Add an `entitlements` block with "
                                   "\"com.apple.security.app-sandbox\": true to the target.";
    };
    const auto s2 = [](const std::string& name) {
        return "Target '" + name + "': macOS apps that embed a widget extension must declare App Sandbox. Add an `entitlements` block with "
                                   "\"com.apple.security.app-sandbox\": true to the target.";
    };
    // Builds a Mac app with the given dependencies. Entitlements left at null mean that the app
    // has none, which the rule treats as not sandboxed.
    const auto macHost = [](std::string name, std::vector<Description::Dependency> dependencies, JSON entitlements = nullptr) {
        auto target = app(std::move(name), Platform::macOS);
        target.dependencies = std::move(dependencies);
        if (!entitlements.is_null())
            target.entitlements = Description::PropertyListFile { "App.entitlements", std::move(entitlements) };
        return target;
    };
    auto sandboxedWidget = widget("A", Platform::macOS);
    sandboxedWidget.entitlements = Description::PropertyListFile { "W.entitlements", { { "com.apple.security.app-sandbox", true } } };
    auto textWidget = widget("A", Platform::macOS);
    // Here the text true is not taken for the boolean, unlike the watch flags above, so this
    // widget is reported as not sandboxed.
    textWidget.entitlements = Description::PropertyListFile { "W.entitlements", { { "com.apple.security.app-sandbox", "true" } } };
    auto phone = app("Phone", Platform::iOS);
    phone.supportedDestinations = std::vector { Destination::macOS };
    // The app runs on macOS as well, but the filter embeds the widget only on iOS, so on the Mac
    // there is neither a widget nor a host to report.
    phone.dependencies = { on("A", std::vector { Destination::iOS }) };

    struct Case {
        const char* name;
        std::vector<Target> targets;
        Messages expected;
    };
    // B is declared before A and still reported after it, and widgets come before hosts. A host is
    // judged by its own entitlements, so a sandboxed host does not excuse its widget. A Mac widget
    // that no app embeds is not reported by this rule; the missing host is the concern of
    // WidgetHostEmbeddingValidationRule.
    const std::vector<Case> cases {
        { "two widgets and a host, none sandboxed", { widget("B", Platform::macOS), widget("A", Platform::macOS), macHost("Mac", { on("B"), on("A") }) },
            { s1("A"), s1("B"), s2("Mac") } },
        { "the word true as a text", { textWidget, macHost("Mac", { on("A") }, { { "com.apple.security.app-sandbox", true } }) }, { s1("A") } },
        { "all sandboxed", { sandboxedWidget, macHost("Mac", { on("A") }, { { "com.apple.security.app-sandbox", true } }) }, {} },
        { "filtered away from the Mac", { widget("A", Platform::macOS), phone }, {} },
        { "not embedded at all", { widget("A", Platform::macOS) }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messages(rule, project(c.targets)), c.expected);
    }
}

} // namespace
} // namespace vorlix::validationRulesTests
