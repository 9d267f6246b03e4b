/*
 * Checks how the inspector turns project files, configuration files and schemes into runnable
 * application targets. The first tests call its static helpers on plain values: variable
 * expansion, identifier cleaning, the platform mapping and the choice of a configuration. The
 * later ones write fixture trees and run the whole inspection, where settings are layered,
 * references expanded, schemes followed to their targets and non-applications left out. Icon
 * records are read from the same containers but take their names from the settings before
 * expansion.
 */
#include "ImportFixtures.h"
#include "Support/AwaitTask.h"

#include "XcodeProject/ProjectFile/PBXProjectFile.h"
#include "XcodeProject/ProjectFile/XcodeProjectFileError.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectImportError.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectInspector.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Container = ImportedXcodeProject::Container;
using Inspector = XcodeProjProjectInspector;
using Settings = Inspector::Settings;
using test::FixtureProject;
using test::FixtureTarget;

// A target with its product name, product path or configuration file set.
FixtureTarget with(FixtureTarget target, std::initializer_list<std::pair<std::string, std::string>> fields)
{
    // The conditional yields a reference to the chosen member, so the assignment writes straight
    // into the copy. A field name other than productName and productPath sets baseConfiguration.
    for (const auto& [field, value] : fields)
        (field == "productName" ? target.productName : field == "productPath" ? target.productPath : target.baseConfiguration) = value;
    return target;
}

// Runs without a stop request and lets the inspector's exceptions through unchanged, so tests can
// check their exact type.
std::vector<ImportedXcodeProject::RunnableTarget> runnable(const Container& container)
{
    return test::awaitTask(Inspector().runnableTargets(container));
}

TEST(XcodeProjectInspector, ExpandsReferencesInParenthesesAndBracesLeavingUnknownAndRecurringOnesAsWritten)
{
    // SELF names itself, and A and B name each other, so expansion ends there only because names
    // already being expanded are left as written. EMPTY is defined but blank, which differs from a
    // name that is missing.
    Settings settings {
        {"PRODUCT_NAME", "My App.v2"},
        {"ORG", "com.$(COMPANY)"},
        {"COMPANY", "example"},
        {"SELF", "x$(SELF)"},
        {"A", "a$(B)"},
        {"B", "b$(A)"},
        {"EMPTY", ""},
    };
    // A chain of distinct names longer than the expansion bound.
    for (int i = 0; i < 40; ++i)
        settings["C" + std::to_string(i)] = "$(C" + std::to_string(i + 1) + ")";
    // Ends the chain that starts at C0, so that a lookup entering it late enough has a real value
    // to reach.
    settings["C40"] = "end";
    settings["C10_TAIL"] = "$(C10)";
    // A known but empty setting vanishes, as in "$(EMPTY)x", while an unknown one stays. The
    // closing sign must match the opening one, so "$(ORG}" is untouched, and a dollar sign that
    // opens no reference is ordinary text. For "$(A)", A gives "a$(B)" and B gives "b$(A)"; A is
    // already in progress, so the result is "ab$(A)".
    const std::pair<std::string, std::string> rows[] = {
        {"$(ORG).$(PRODUCT_NAME:rfc1034identifier)", "com.example.My-App-v2"},
        {"${ORG}.${PRODUCT_NAME:RFC1034Identifier}", "com.example.My-App-v2"},
        {"$(PRODUCT_NAME:lower)", "My App.v2"},     // an unknown modifier changes nothing
        {"$(SRCROOT)/Info.plist", "$(SRCROOT)/Info.plist"}, // no built-in values
        {"$(inherited) $(COMPANY)", "$(inherited) example"},
        {"$() ${} $(unclosed", "$() ${} $(unclosed"},
        {"$(EMPTY)x", "x"},
        {"$(ORG}", "$(ORG}"},
        {"$(SELF)", "x$(SELF)"},
        {"$(A)", "ab$(A)"},
        {"$$(COMPANY)$", "$example$"},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(Inspector::expandVariables(text, settings, {}), expected) << text;

    // The visited names of the caller are not expanded again.
    EXPECT_EQ(Inspector::expandVariables("$(COMPANY)", settings, {"COMPANY"}), "$(COMPANY)");
    // Thirty-two levels are followed; the reference past them stays as written.
    EXPECT_EQ(Inspector::expandVariables("$(C0)", settings, {}), "$(C32)");
    // From C10 to C40 there are 31 names to expand, within the 32 levels, so the end is reached.
    // From C0, the names C0 to C31 use up the levels and "$(C32)" remains.
    EXPECT_EQ(Inspector::expandVariables("$(C10)", settings, {}), "end");
    // Names that each name the next twice would double the work at every level (2^32 in all).
    Settings doubling;
    for (int i = 0; i < 40; ++i)
        doubling["D" + std::to_string(i)] = "$(D" + std::to_string(i + 1) + ")$(D" + std::to_string(i + 1) + ")";
    doubling["D40"] = "x";
    const auto bounded = Inspector::expandVariables("$(D0)", doubling, {});
    // The length limit is what holds the work down here, since the depth limit alone would still
    // allow the doubling. The result may pass the limit somewhat, but not beyond twice its value.
    EXPECT_LE(bounded.size(), 2 * Inspector::maximumExpandedLength);
    // References that were not expanded remain in the text and are not dropped.
    EXPECT_NE(bounded.find("$(D"), std::string::npos);

    // The setting's own name counts as visited from the start. Otherwise SELF would be expanded
    // once more and give "xx$(SELF)".
    EXPECT_EQ(Inspector::resolvedSetting("SELF", settings), "x$(SELF)");
    EXPECT_EQ(Inspector::resolvedSetting("A", settings), "ab$(A)");
    // An empty value is reported like a missing one, so callers have a single case for falling
    // back.
    EXPECT_EQ(Inspector::resolvedSetting("EMPTY", settings), std::nullopt);
    EXPECT_EQ(Inspector::resolvedSetting("MISSING", settings), std::nullopt);
    // Blanks and line breaks around the value are trimmed, and the reference inside is expanded.
    EXPECT_EQ(Inspector::resolvedSetting("X", Settings{{"X", " \n $(COMPANY) \t"}, {"COMPANY", "c"}}), "c");
}

TEST(XcodeProjectInspector, MakesRfc1034IdentifiersAndMapsSdkRootsToPlatforms)
{
    // A run of characters other than ASCII letters, digits and dashes becomes one dash, and dashes
    // at either end are then removed. In "--Lead & trail!!" the run " & " gives one dash, "!!"
    // gives a trailing one, and trimming leaves "Lead-trail".
    const std::pair<std::string, std::string> identifiers[] = {
        {"My App", "My-App"},
        {"a.b_c", "a-b-c"},
        {"--Lead & trail!!", "Lead-trail"},
        {"a--b", "a--b"},       // kept dashes stay
        {"a- b", "a-b"},        // a replacement after a kept dash is dropped
        {"Café Ü", "Caf"},      // "é Ü" is one run
        {"", ""},
        {"***", ""},
    };
    for (const auto& [text, expected] : identifiers)
        EXPECT_EQ(Inspector::rfc1034Identifier(text), expected) << text;
    // The accented letter is two bytes in UTF-8, yet gives one dash. Writing the bytes out keeps
    // this check independent of the source file's encoding.
    EXPECT_EQ(Inspector::rfc1034Identifier("Caf\xC3\xA9s"), "Caf-s");

    // Case and a version suffix do not matter. Device platforms bring their simulator along,
    // joined by a blank as in a SUPPORTED_PLATFORMS setting, and an SDK that is not known gives no
    // value instead of a guess.
    const std::pair<std::string, std::optional<std::string>> platforms[] = {
        {"iphoneos", "iphoneos iphonesimulator"},
        {"iPhoneOS17.0", "iphoneos iphonesimulator"},
        {"watchos", "watchos watchsimulator"},
        {"appletvos", "appletvos appletvsimulator"},
        {"macosx", "macosx"},
        {"xros", std::nullopt},
    };
    for (const auto& [sdk, expected] : platforms)
        EXPECT_EQ(Inspector::supportedPlatforms(sdk), expected) << sdk;
}

TEST(XcodeProjectInspector, PicksTheNamedConfigurationThenTheDefaultThenTheFirst)
{
    using List = PBXProjectFile::ConfigurationList;
    const List list {"Release", {{"d", "Debug", {}, {}}, {"r", "Release", {}, {}}}};
    const List noDefault {std::nullopt, {{"d", "Debug", {}, {}}, {"r", "Release", {}, {}}}};
    // The default names a configuration that is not in the list, so the choice has to move on to
    // the first entry.
    const List staleDefault {"Gone", {{"d", "Debug", {}, {}}, {"r", "Release", {}, {}}}};
    struct Row {
        std::optional<List> list;
        std::optional<std::string> name;
        const char* expected;
    };
    // With "Beta" requested, the first list falls back to its default, Release, but the list
    // without a default falls back to its first entry, Debug. An empty list and an absent list
    // both give a null pointer.
    const Row rows[] = {
        {list, "Debug", "Debug"},
        {list, "Beta", "Release"},
        {list, std::nullopt, "Release"},
        {noDefault, "Beta", "Debug"},
        {staleDefault, std::nullopt, "Debug"},
        {List{}, "Debug", nullptr},
        {std::nullopt, "Debug", nullptr},
    };
    for (const auto& row : rows) {
        const auto* found = Inspector::buildConfiguration(row.list, row.name);
        // A null result is compared as an empty name, so a wrong answer shows as a failed
        // expectation and not as a crash.
        if (row.expected)
            EXPECT_EQ(found ? found->name : "", row.expected) << row.name.value_or("-");
        else
            EXPECT_EQ(found, nullptr) << row.name.value_or("-");
    }
}

TEST(XcodeProjectInspector, LayersProjectFileProjectSettingsTargetFileAndTargetSettings)
{
    // The keys A to D are set in one to four layers, so each shows a different winner. The order
    // from weakest to strongest is project file, project settings, target file, target settings: C
    // is set in the first three and takes "targetfile", D is set in all four and takes "target".
    FixtureProject project;
    project.projectBaseConfiguration = "Project.xcconfig";
    project.projectDebugSettings = "B = project; C = project; D = project; LIST = (one, two);";
    project.targets = {with(FixtureTarget("App", "D = target; PRODUCT_BUNDLE_IDENTIFIER = \"$(A).$(B).$(C).$(D)\";"), {{"baseConfiguration", "Target.xcconfig"}})};
    const auto root = test::xcodeTree("inspector-layers", {
        {"App.xcodeproj/project.pbxproj", test::projectFile(project)},
        {"Project.xcconfig", "A = projectfile\nB = projectfile\nC = projectfile\nD = projectfile\n"},
        {"Target.xcconfig", "C = targetfile\nD = targetfile\n"},
        {"App.xcodeproj/xcshareddata/xcschemes/App.xcscheme",
         test::schemeBuilding({{"App", "container:App.xcodeproj"}})},
    });
    const auto file = PBXProjectFile::open(root / "App.xcodeproj");
    const auto raw = Inspector::rawSettings(file, file.nativeTargets().front(), root / "App.xcodeproj", "Debug");
    EXPECT_EQ(raw.at("A"), "projectfile");
    EXPECT_EQ(raw.at("B"), "project");
    EXPECT_EQ(raw.at("C"), "targetfile");
    EXPECT_EQ(raw.at("D"), "target");
    // A list in the project file becomes one string with its items joined by blanks.
    EXPECT_EQ(raw.at("LIST"), "one two");
    // Raw settings hold just what the files define; the target name is supplied later, when
    // runnable targets are made.
    EXPECT_FALSE(raw.contains("TARGET_NAME"));

    const auto targets = runnable(Container::xcodeProject(root / "App.xcodeproj"));
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].bundleIdentifier, "projectfile.project.targetfile.target");

    // A configuration file that is missing fails the whole call with the reader's error.
    fs::remove(root / "Target.xcconfig");
    // The inspector passes the reader's error on as it is. Wrapping it in an import error is the
    // importer's part.
    EXPECT_THROW(runnable(Container::xcodeProject(root / "App.xcodeproj")), XcodeProjectFileError);
}

TEST(XcodeProjectInspector, ReportsApplicationTargetsWithTheirFactsAndFallbacks)
{
    FixtureProject project;
    project.projectDebugSettings = "SDKROOT = iphoneos; IPHONEOS_DEPLOYMENT_TARGET = 17.0; MACOSX_DEPLOYMENT_TARGET = 14.0;";
    // Seven targets, of which three are expected back. NoIdentifier has neither a bundle
    // identifier nor an Info.plist to take one from. Watch, Extension and Kit do have identifiers,
    // so it is their product type that excludes them; the watch type shows that merely starting
    // with the application type is not enough.
    project.targets = {
        with(FixtureTarget("App", "PRODUCT_BUNDLE_IDENTIFIER = \"com.example.$(PRODUCT_NAME:rfc1034identifier)\";"
                                         " TARGETED_DEVICE_FAMILY = \"1, +2,x, 3 ,,99999999999999999999\";"
                                         " ASSETCATALOG_COMPILER_APPICON_NAME = \"$(TARGET_NAME)Icon\";"), {{"productName", "My App"}, {"productPath", "My App.app"}}),
        FixtureTarget("Plist", "INFOPLIST_FILE = \"Plist/Info.plist\"; SUPPORTED_PLATFORMS = \"macosx\n iphoneos\";"
                                           " ASSETCATALOG_COMPILER_APPICON_NAME = Brand;"),
        with(FixtureTarget("Named", "PRODUCT_BUNDLE_IDENTIFIER = n; TARGET_NAME = Other; SDKROOT = \"\";"), {{"productName", "Named"}}),
        FixtureTarget("NoIdentifier"),
        FixtureTarget("Watch", "PRODUCT_BUNDLE_IDENTIFIER = w;", "com.apple.product-type.application.watchapp2"),
        FixtureTarget("Extension", "PRODUCT_BUNDLE_IDENTIFIER = e;", "com.apple.product-type.app-extension"),
        FixtureTarget("Kit", "PRODUCT_BUNDLE_IDENTIFIER = k;", "com.apple.product-type.framework"),
    };
    project.defaultConfiguration = "Debug";
    const auto root = test::xcodeTree("inspector-facts", {
        {"App.xcodeproj/project.pbxproj", test::projectFile(project)},
        {"Plist/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                             "<string> org.$(TARGET_NAME) </string></dict></plist>"},
        {"Plist/Assets.xcassets/", ""},
    });
    const auto container = Container::xcodeProject(root / "App.xcodeproj");
    const auto targets = runnable(container);
    ASSERT_EQ(targets.size(), 3u);
    // Synthesized schemes, one per target, in Finder order of their names.
    const auto& app = targets[0];
    EXPECT_EQ(app.container, container);
    EXPECT_EQ(app.schemeName, "App");
    EXPECT_EQ(app.targetName, "App");
    EXPECT_EQ(app.bundleIdentifier, "com.example.My-App");
    EXPECT_EQ(app.fullProductName, "My App.app");
    EXPECT_EQ(app.productType, "com.apple.product-type.application");
    // No SUPPORTED_PLATFORMS is set for this target, so the list is derived from the SDKROOT that
    // it inherits from the project.
    EXPECT_EQ(app.supportedPlatforms, (std::vector<std::string>{"iphoneos", "iphonesimulator"}));
    // Items are trimmed and a plus sign is accepted, so " +2" gives 2. The letter, the empty item
    // and the number too large for an int are skipped without failing the target.
    EXPECT_EQ(app.targetedDeviceFamilies, (std::vector<int>{1, 2, 3}));
    // The project sets deployment targets for both iPhone and Mac; this iphoneos app reports the
    // iPhone one.
    EXPECT_EQ(app.deploymentTarget, "17.0");

    const auto& named = targets[1];
    EXPECT_EQ(named.targetName, "Named"); // from the target, whatever the settings say
    // Without a product path the product name is used as it stands. The Plist target has neither
    // and falls back to its target name with ".app" added.
    EXPECT_EQ(named.fullProductName, "Named");
    // The empty SDKROOT of the target overrides the project's iphoneos, so there is nothing to
    // derive platforms from.
    EXPECT_TRUE(named.supportedPlatforms.empty());
    EXPECT_TRUE(named.targetedDeviceFamilies.empty());

    const auto& plist = targets[2];
    // The identifier comes from the Info.plist, found relative to the folder that holds the
    // project, and is expanded and trimmed like a build setting.
    EXPECT_EQ(plist.bundleIdentifier, "org.Plist");
    EXPECT_EQ(plist.fullProductName, "Plist.app");
    // SUPPORTED_PLATFORMS takes precedence over the inherited SDKROOT. It is split at any blank or
    // line break, and its order is kept.
    EXPECT_EQ(plist.supportedPlatforms, (std::vector<std::string>{"macosx", "iphoneos"}));

    // Icon hints come from the raw settings, without the target-name defaults.
    const auto icons = Inspector().appTargetsWithIcons(container);
    ASSERT_EQ(icons.size(), 3u);
    // TARGET_NAME is not among this target's raw settings, so the reference stays in the icon name
    // as written.
    EXPECT_EQ(icons[0].appIconName, "$(TARGET_NAME)Icon");
    EXPECT_EQ(icons[1].appIconName, std::nullopt);
    EXPECT_EQ(icons[2].appIconName, "Brand");
}

TEST(XcodeProjectInspector, FollowsWorkspaceSchemesToTheirProjectsKeepingTheWorkspaceAsContainer)
{
    FixtureProject app;
    app.targets = {FixtureTarget("App", "PRODUCT_BUNDLE_IDENTIFIER = com.example.app; SDKROOT = iphoneos;")};
    FixtureProject pods;
    pods.targets = {FixtureTarget("Pods-App", "PRODUCT_BUNDLE_IDENTIFIER = org.pods;", "com.apple.product-type.framework")};
    const auto root = test::xcodeTree("inspector-workspace", {
        {"App.xcodeproj/project.pbxproj", test::projectFile(app)},
        {"Pods/Pods.xcodeproj/project.pbxproj", test::projectFile(pods)},
        {"App.xcworkspace/contents.xcworkspacedata", test::workspaceContents({"App.xcodeproj", "Pods/Pods.xcodeproj"})},
        {"App.xcworkspace/xcshareddata/xcschemes/App.xcscheme",
         test::schemeBuilding({{"App", "container:App.xcodeproj"}, {"Pods-App", "container:Pods/Pods.xcodeproj"}})},
        // An empty container path names no project when two are open.
        {"App.xcworkspace/xcshareddata/xcschemes/Bare.xcscheme", test::schemeBuilding({{"App", "container:"}})},
        {"Solo.xcodeproj/project.pbxproj", test::projectFile(app)},
        {"Solo.xcodeproj/xcshareddata/xcschemes/Bare.xcscheme", test::schemeBuilding({{"App", "container:"}})},
    });
    const auto workspace = Container::xcworkspace(root / "App.xcworkspace");
    const auto targets = runnable(workspace);
    // The workspace has schemes of its own, so none are synthesized for its projects. App names an
    // application and a framework, and the framework is left out; Bare cannot be tied to either
    // project and adds nothing.
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].container, workspace);
    EXPECT_EQ(targets[0].schemeName, "App");
    EXPECT_EQ(targets[0].bundleIdentifier, "com.example.app");

    // With one project open, an empty container path means that project.
    const auto solo = runnable(Container::xcodeProject(root / "Solo.xcodeproj"));
    ASSERT_EQ(solo.size(), 1u);
    EXPECT_EQ(solo[0].schemeName, "Bare");
}

TEST(XcodeProjectInspector, FailsWithoutSchemesOrApplicationTargets)
{
    FixtureProject kits;
    kits.targets = {FixtureTarget("Kit", "PRODUCT_BUNDLE_IDENTIFIER = k;", "com.apple.product-type.framework")};
    const auto root = test::xcodeTree("inspector-failures", {
        {"Kits.xcodeproj/project.pbxproj", test::projectFile(kits)},
        {"Empty.xcodeproj/project.pbxproj", test::projectFile({})},
        {"Empty.xcworkspace/contents.xcworkspacedata", test::workspaceContents({})},
    });
    // Also checks that the error names the container that was asked for. An exception of another
    // type escapes the handler and fails the test.
    const auto expectImportError = [](const Container& container, XcodeProjectImportError::Case expected) {
        try {
            (void)runnable(container);
            ADD_FAILURE() << container.path;
        } catch (const XcodeProjectImportError& error) {
            EXPECT_EQ(error.errorCase(), expected) << error.description();
            EXPECT_EQ(error.path(), container.path.native());
        }
    };
    // Kits has a target, so a scheme can be synthesized, but it builds no application. The two
    // empty containers have no targets to make schemes from, and so fail one step earlier.
    expectImportError(Container::xcodeProject(root / "Kits.xcodeproj"), XcodeProjectImportError::Case::noRunnableApplicationSchemes);
    expectImportError(Container::xcodeProject(root / "Empty.xcodeproj"), XcodeProjectImportError::Case::noSchemes);
    expectImportError(Container::xcworkspace(root / "Empty.xcworkspace"), XcodeProjectImportError::Case::noSchemes);
    // The icon records of a container without applications are simply none.
    EXPECT_TRUE(Inspector().appTargetsWithIcons(Container::xcodeProject(root / "Kits.xcodeproj")).empty());
    // A type derived from Error satisfies this check too, so it does not fix which error a missing
    // project raises.
    EXPECT_THROW(runnable(Container::xcodeProject(root / "Missing.xcodeproj")), Error);
}

} // namespace
} // namespace vorlix
