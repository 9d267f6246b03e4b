/*
 * Tests the generator from a project folder to a finished Xcode project. In the tests that
 * generate, projectFolder lays out Project.json with some source files, the shared generator
 * builds a copy in a new workspace, and the result is read back through our own readers or as
 * plain text. Where generation should fail, the number of workspaces before and after shows
 * whether anything was left over. The validation test stands apart: it calls validate() directly
 * with made-up rules and generates nothing.
 */
#include "GeneratorFixture.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "Base/JSON/DecodingError.h"
#include "Base/JSON/JSONParser.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"
#include "XcodeProject/Generator/XcodeProjectWriter.h"
#include "XcodeProject/ProjectFile/PBXProjectFile.h"
#include "XcodeProject/ProjectFile/XCSchemeFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::appTarget;
using test::projectFolder;
using test::readText;
using test::workspaceCount;

// Returns the text of a Project.json for a project named "Demo". The keys of extra are set last,
// so one called "name" or "targets" would replace the value above; the signing test uses extra for
// project-wide settings.
std::string describe(JSON targets, JSON extra = JSON::object())
{
    JSON root { { "name", "Demo" }, { "targets", std::move(targets) } };
    for (const auto& [key, value] : extra.items())
        root[key] = value;
    return root.dump();
}

// One generator can serve all the tests because each generate() call puts its result in a new
// workspace. The prefix given here begins the name of that folder.
const XcodeProjectGenerator generator { "VorlixBuild" };

TEST(XcodeProjectGenerator, GeneratesOrFailsAsEachProjectFolderAsks)
{
    // The text stops inside an object, so parsing has to fail. The expected message is taken from
    // the parser itself, which keeps the test valid when the parser's wording changes.
    const std::string badJSON = R"({"name": "Demo", "targets": {)";
    std::string parserText;
    try {
        (void)parseJSONText<JSON>(badJSON, 512);
    } catch (const DecodingError& error) {
        parserText = error.debugDescription();
    }
    // If the parser accepted the text, the expected failure would shrink to its fixed prefix, so
    // the test stops here instead.
    ASSERT_FALSE(parserText.empty());

    struct Case {
        std::string name;
        std::string description; // empty: no "Project.json"
        // The value "read" is a marker and not a message: it stands for the missing Project.json,
        // which is checked by error number and file name.
        std::string failure; // the error's text; empty when generation succeeds
        std::string schemeName;
        std::optional<std::string> deploymentTarget;
    };
    auto zeta = appTarget("iOS", "Zeta");
    zeta["deploymentTarget"] = "26.1.2";
    auto alpha = appTarget("iOS", "Alpha");
    alpha["deploymentTarget"] = "17.0.0";
    auto watch = appTarget("watchOS", "Watch");
    // Type and platform are both replaced, which turns the watchOS target into an iOS container
    // for a watch app.
    watch["type"] = "application.watchapp2-container";
    watch["platform"] = "iOS";
    watch["deploymentTarget"] = "26.1.2";
    const JSON framework { { "type", "framework" }, { "platform", "iOS" }, { "sources", JSON::array({ "Kit" }) },
        { "deploymentTarget", "26.0" } };
    // Alpha is chosen over Zeta although it is described second, and its 17.0.0 is reported as
    // 17.0, while 26.1.2 keeps its patch number. A watch container counts as an application and a
    // framework does not: with Kit alone the scheme takes the project's name, Demo, and Kit's 26.0
    // is not reported.
    const std::vector<Case> cases {
        { "syntax", badJSON, "Project.json is not valid JSON: " + parserText, {}, {} },
        { "missing", "", "read", {}, {} },
        { "alphaFirst", describe({ { "Zeta", zeta }, { "Alpha", alpha } }), "", "Alpha", "17.0" },
        { "patchKept", describe({ { "Zeta", zeta } }), "", "Zeta", "26.1.2" },
        { "container", describe({ { "Watch", watch }, { "Kit", framework } }), "", "Watch", "26.1.2" },
        { "noApplication", describe({ { "Kit", framework } }), "", "Demo", std::nullopt },
        { "notADescription", R"({"targets": {}})", "project: missing \"name\"", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = projectFolder(c.name, c.description,
            { { "Zeta/App.swift", "" }, { "Alpha/App.swift", "" }, { "Watch/App.swift", "" }, { "Kit/Kit.swift", "" } });
        // Counted after the folder is laid out and just before generate(), so that a difference
        // comes from the generator and not from the test's own setup.
        const auto before = workspaceCount();
        if (c.failure.empty()) {
            const auto generated = generator.generate(folder);
            EXPECT_EQ(generated.schemeName, c.schemeName);
            EXPECT_EQ(generated.deploymentTarget, c.deploymentTarget);
            EXPECT_EQ(generated.projectURL, generated.workspaceURL / "Demo.xcodeproj");
            EXPECT_TRUE(fs::exists(generated.projectURL / "project.pbxproj"));
            EXPECT_TRUE(fs::exists(generated.projectURL / "xcshareddata/xcschemes" / (c.schemeName + ".xcscheme")));
            EXPECT_TRUE(generated.diagnostics.empty());
            // A successful run leaves its workspace to the caller, who removes it here.
            fs::remove_all(generated.workspaceURL);
            continue;
        }
        // The type of the error tells the stage that failed: broken JSON gives GenerationError, a
        // file that cannot be read FileSystemError, and valid JSON without a required key
        // ProjectDescriptionError. An error of another type leaves the test body, and gtest
        // reports it as a failure.
        try {
            (void)generator.generate(folder);
            ADD_FAILURE() << "generated";
        } catch (const XcodeProjectGenerator::GenerationError& error) {
            EXPECT_EQ(error.errorCase(), XcodeProjectGenerator::GenerationError::Case::invalidJSON);
            EXPECT_EQ(error.description(), c.failure);
        } catch (const FileSystemError& error) {
            EXPECT_EQ(c.failure, "read");
            EXPECT_EQ(error.errorNumber(), ENOENT);
            EXPECT_EQ(error.path().filename(), "Project.json");
        } catch (const ProjectDescriptionError& error) {
            EXPECT_EQ(error.description(), c.failure);
        }
        // The message is printed only on a mismatch; the rule is that a failed run adds no
        // workspace.
        EXPECT_EQ(workspaceCount(), before) << "a failed generation leaves its workspace behind";
    }
}

TEST(XcodeProjectGenerator, ValidationGatePassesWarningsAndStopsOnErrorsOneLineEach)
{
    // Stands in for a real rule and reports one diagnostic for each severity it was given, in that
    // order, so a test decides exactly what is found. The message names the first target, so the
    // project must have at least one.
    struct Rule : ProjectValidationRule {
        Rule(std::string name, std::vector<ProjectDiagnostic::Severity> severities) : m_name(std::move(name)), m_severities(std::move(severities)) { }
        const std::string& name() const override { return m_name; }
        std::vector<ProjectDiagnostic> validate(const ProjectDescription& project) const override
        {
            std::vector<ProjectDiagnostic> found;
            for (const auto severity : m_severities)
                found.push_back({ m_name, severity, "Target '" + project.targets.front().name + "' is odd" });
            return found;
        }
        std::string m_name;
        std::vector<ProjectDiagnostic::Severity> m_severities;
    };
    using S = ProjectDiagnostic::Severity;
    // Validation works on the parsed description, so this test lays out no project folder.
    const auto project = ProjectDescription::fromJSON(JSON::parse(describe({ { "App", appTarget("iOS", "App") } })), "/nowhere");

    // Two warnings and no error: validate() returns normally and hands back both, even though
    // their texts are the same.
    const ProjectValidator warnings({ std::make_shared<Rule>("Style", std::vector { S::warning, S::warning }) });
    const auto passed = XcodeProjectGenerator::validate(project, warnings);
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[0].description(), "[Style] warning: Target 'App' is odd");

    // The Style warning sits between two errors. The failure text must leave it out and list the
    // errors in the order of the rules, one line each below the heading.
    const ProjectValidator errors({ std::make_shared<Rule>("WatchOS", std::vector { S::error }),
        std::make_shared<Rule>("Style", std::vector { S::warning }), std::make_shared<Rule>("Capabilities", std::vector { S::error }) });
    try {
        (void)XcodeProjectGenerator::validate(project, errors);
        ADD_FAILURE() << "passed";
    } catch (const XcodeProjectGenerator::GenerationError& error) {
        EXPECT_EQ(error.errorCase(), XcodeProjectGenerator::GenerationError::Case::validationFailed);
        EXPECT_EQ(error.description(), "Project.json failed validation:\n"
                                       "[WatchOS] error: Target 'App' is odd\n"
                                       "[Capabilities] error: Target 'App' is odd");
    }
}

TEST(XcodeProjectGenerator, LeavesTheUserFolderAsItWasAndCopiesHiddenEntries)
{
    const auto folder = projectFolder("untouched", describe({ { "App", appTarget("iOS", "App") } }),
        { { "App/App.swift", "import SwiftUI" }, { ".hidden/notes", "kept" }, { ".env", "X=1" } });
    // The description now asks for an Info.plist and an entitlements file that the folder does not
    // have. The generator therefore has files to write, and writing them to the wrong place would
    // change the fingerprint.
    auto description = JSON::parse(readText(folder / "Project.json"));
    description["targets"]["App"]["info"] = { { "path", "App/Info.plist" }, { "properties", { { "CFBundleName", "Demo" } } } };
    description["targets"]["App"]["entitlements"] = { { "path", "App/App.entitlements" }, { "properties", JSON::object() } };
    test::writeText(folder / "Project.json", description.dump());
    // Taken after Project.json is rewritten, or the test's own edit would count as a change.
    const auto before = test::treeFingerprint(folder);

    const auto first = generator.generate(folder);
    // A second run on the same folder must neither reuse the first workspace nor find anything
    // changed by the first run.
    const auto second = generator.generate(folder);
    EXPECT_EQ(test::treeFingerprint(folder), before);
    EXPECT_NE(first.workspaceURL, second.workspaceURL);
    EXPECT_EQ(first.workspaceURL.parent_path(), AppPaths::temporary());
    EXPECT_TRUE(first.workspaceURL.filename().string().starts_with("VorlixBuild-"));
    // The prefix with its hyphen has 12 characters, so the whole folder name has 48.
    EXPECT_EQ(first.workspaceURL.filename().string().size(), std::string("VorlixBuild-").size() + 36);
    EXPECT_EQ(readText(first.workspaceURL / ".hidden/notes"), "kept");
    EXPECT_EQ(readText(first.workspaceURL / ".env"), "X=1");
    EXPECT_TRUE(fs::exists(first.workspaceURL / "App/Info.plist"));
    EXPECT_TRUE(fs::exists(first.workspaceURL / "App/App.entitlements"));
    EXPECT_FALSE(fs::exists(folder / "App/Info.plist"));
}

TEST(XcodeProjectGenerator, RefusesPathsThatLeadOutOfTheProject)
{
    // The outside folder and its file really exist, so the absolute path and the link cannot be
    // refused merely because they lead to nothing.
    const auto outside = test::temporaryRoot() / "outside";
    fs::create_directories(outside);
    test::writeText(outside / "Secret.swift", "");
    struct Case {
        std::string name;
        JSON target;
    };
    auto viaInfo = appTarget("iOS", "App");
    viaInfo["info"] = { { "path", "../Info.plist" }, { "properties", JSON::object() } };
    auto viaEntitlements = appTarget("iOS", "App");
    viaEntitlements["entitlements"] = { { "path", "/tmp/App.entitlements" }, { "properties", JSON::object() } };
    auto viaExclude = appTarget("iOS", "App");
    // The source folder "App" lies inside the project and only the exclusion climbs out of it, so
    // this case fails only if excluded paths are checked as well.
    viaExclude["sources"] = JSON::array({ { { "path", "App" }, { "excludes", JSON::array({ "../../x" }) } } });
    const std::vector<Case> cases {
        { "parent", appTarget("iOS", "../outside") },
        { "absolute", appTarget("iOS", outside.string()) },
        { "link", appTarget("iOS", "Linked") },
        { "info", viaInfo },
        { "entitlements", viaEntitlements },
        { "exclude", viaExclude },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = projectFolder("outside-" + c.name, describe({ { "App", c.target } }), { { "App/App.swift", "" } });
        // Made in each case, though only "link" uses it as a source. "Linked" reads like a path
        // inside the project, so the text alone does not show that it leads out; the link has to
        // be followed.
        fs::create_directory_symlink(outside, folder / "Linked");
        const auto before = workspaceCount();
        try {
            (void)generator.generate(folder);
            ADD_FAILURE() << "generated";
        } catch (const ProjectDescriptionError& error) {
            EXPECT_EQ(error.errorCase(), ProjectDescriptionError::Case::pathOutsideProject);
        }
        EXPECT_EQ(workspaceCount(), before);
        EXPECT_FALSE(fs::exists(outside / "Info.plist"));
    }

    // A project bundle of the project's name that leads elsewhere is not written through.
    const auto folder = projectFolder("outside-bundle", describe({ { "App", appTarget("iOS", "App") } }), { { "App/App.swift", "" } });
    // The project is named Demo, so the generator's own output belongs in Demo.xcodeproj. With a
    // link of that name, project.pbxproj and the schemes would land in the outside folder if it
    // were followed.
    fs::create_directory_symlink(outside, folder / "Demo.xcodeproj");
    EXPECT_THROW((void)generator.generate(folder), ProjectDescriptionError);
    EXPECT_FALSE(fs::exists(outside / "project.pbxproj"));
    EXPECT_FALSE(fs::exists(outside / "xcshareddata"));
}

TEST(XcodeProjectGenerator, SetsDeviceFamilyAndSigningByModeAndPlatform)
{
    auto family = appTarget("iOS", "App", { { "TARGETED_DEVICE_FAMILY", "1,2" } });
    auto configFamily = appTarget("iOS", "App");
    // Only Debug sets a family here, while the checks below read the Release settings. Release
    // must still get the default "1", so a value in one configuration does not switch the default
    // off for the other.
    configFamily["settings"]["configs"] = { { "Debug", { { "TARGETED_DEVICE_FAMILY", "2" } } } };
    auto mac = appTarget("macOS", "App");
    auto macSigned = appTarget("macOS", "App", { { "CODE_SIGN_IDENTITY[sdk=macosx*]", "Apple Development" } });
    auto both = appTarget("auto", "App");
    both["supportedDestinations"] = JSON::array({ "iOS", "macOS" });
    auto catalyst = appTarget("iOS", "App");
    catalyst["supportedDestinations"] = JSON::array({ "iOS", "macCatalyst" });
    const JSON targets { { "Family", family }, { "ConfigFamily", configFamily }, { "Mac", mac }, { "MacSigned", macSigned },
        { "Both", both }, { "Catalyst", catalyst } };
    // The identity "-" is set for the whole project and not for a target; the checks find it under
    // the empty target name.
    const auto folder = projectFolder("signing", describe(targets, { { "settings", { { "base", { { "CODE_SIGN_IDENTITY", "-" } } } } } }),
        { { "App/App.swift", "" } });

    const std::string macSigning = "CODE_SIGN_IDENTITY[sdk=macosx*]";
    // Without a mode argument, values set on a target win over the defaults: Family keeps "1,2"
    // and MacSigned its own identity. Mac and Both, which build for macOS, get "-" for the macOS
    // SDK, while Catalyst gets no such entry.
    const auto editor = generator.generate(folder);
    auto found = test::releaseSettings(editor.projectURL);
    EXPECT_EQ(found["Family"]["TARGETED_DEVICE_FAMILY"], "1,2");
    EXPECT_EQ(found["ConfigFamily"]["TARGETED_DEVICE_FAMILY"], "1");
    EXPECT_EQ(found["Mac"].count("TARGETED_DEVICE_FAMILY"), 0u);
    EXPECT_EQ(found["Both"].count("TARGETED_DEVICE_FAMILY"), 0u) << "only exactly iOS gets a family";
    EXPECT_EQ(found["Mac"][macSigning], "-");
    EXPECT_EQ(found["MacSigned"][macSigning], "Apple Development");
    EXPECT_EQ(found["Both"][macSigning], "-");
    EXPECT_EQ(found["Catalyst"].count(macSigning), 0u);
    EXPECT_EQ(found[""]["CODE_SIGN_IDENTITY"], "-");

    // The same folder in distribution mode: the project-wide identity is dropped in favour of
    // automatic signing, the macOS entries are no longer added, and the target takes the bundle
    // identifier passed here.
    const auto distribution = generator.generate(folder, XcodeProjectGenerator::GenerationMode::distribution("com.example.app"));
    found = test::releaseSettings(distribution.projectURL);
    EXPECT_EQ(found[""].count("CODE_SIGN_IDENTITY"), 0u);
    EXPECT_EQ(found[""]["CODE_SIGN_STYLE"], "Automatic");
    EXPECT_EQ(found["Mac"].count(macSigning), 0u);
    EXPECT_EQ(found["Both"].count(macSigning), 0u);
    EXPECT_EQ(found["Mac"]["PRODUCT_BUNDLE_IDENTIFIER"], "com.example.app");
}

TEST(XcodeProjectGenerator, ADistributedWatchOnlyAppIsBuiltThroughItsContainer)
{
    // The description holds a single watchOS target marked as watch-only. The identifier for the
    // store is passed to distribution() below and differs from the one set here.
    auto watch = appTarget("watchOS", "Timer", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.old.timer" } });
    watch["deploymentTarget"] = "11.0";
    watch["info"] = { { "path", "Timer/Info.plist" }, { "properties", { { "WKWatchOnly", true }, { "WKApplication", true } } } };
    const auto folder = projectFolder("watch-only", describe({ { "Timer", watch } }), { { "Timer/TimerApp.swift", "" } });
    const auto generated = generator.generate(folder, XcodeProjectGenerator::GenerationMode::distribution("com.store.timer"));
    // Scheme and deployment target are those of the container, which takes over the name "Timer".
    // The 11.0 set on the watch target is therefore not what is reported.
    EXPECT_EQ(generated.schemeName, "Timer");
    EXPECT_EQ(generated.deploymentTarget, std::nullopt) << "the container has no deployment target of its own";
    const auto project = PBXProjectFile::open(generated.projectURL);
    const auto targets = project.nativeTargets();
    // One described target has become two: the watch app, renamed "Timer Watch App", and after it
    // the container that embeds it.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].name, "Timer Watch App");
    EXPECT_EQ(targets[1].name, "Timer");
    EXPECT_EQ(targets[1].productType, "com.apple.product-type.application.watchapp2-container");
    // The embedding phase comes last in the container. Going from its build file to the file
    // element and on to the path shows that it carries the renamed watch app.
    const auto embed = targets[1].buildPhases.back();
    EXPECT_EQ(*project.requireObject(embed).textAt("name"), "Embed Watch Content");
    const auto embedded = project.buildFiles(embed);
    ASSERT_EQ(embedded.size(), 1u);
    EXPECT_EQ(*project.requireObject(*project.fileElement(embedded[0])).textAt("path"), "Timer Watch App.app");
}

TEST(XcodeProjectGenerator, GivesTheSameBytesTwiceAndANewFileOnlyItsOwnEntries)
{
    auto app = appTarget("iOS", "App", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.example.app" } });
    app["info"] = { { "path", "App/Info.plist" }, { "properties", { { "CFBundleName", "Demo" }, { "Count", 3 } } } };
    const auto folder = projectFolder("determinism", describe({ { "App", app } }),
        { { "App/App.swift", "" }, { "App/Views/ContentView.swift", "" }, { "App/Assets.xcassets/Contents.json", "{}" } });
    // The two runs use different workspace folders, so equal bytes also show that neither a
    // workspace path nor a fresh random id gets into the compared files.
    const auto first = generator.generate(folder);
    const auto second = generator.generate(folder);
    const auto firstText = readText(first.projectURL / "project.pbxproj");
    EXPECT_EQ(firstText, readText(second.projectURL / "project.pbxproj"));
    EXPECT_EQ(readText(first.projectURL / "xcshareddata/xcschemes/App.xcscheme"),
        readText(second.projectURL / "xcshareddata/xcschemes/App.xcscheme"));
    EXPECT_EQ(readText(first.workspaceURL / "App/Info.plist"), readText(second.workspaceURL / "App/Info.plist"));

    // The new file joins a folder that already holds another source, so no new group is needed and
    // only the file's own lines should appear.
    test::writeText(folder / "App/Views/DetailView.swift", "");
    const auto third = generator.generate(folder);
    const auto lines = [](const std::string& text) {
        // A multiset because many lines of a project file repeat, such as closing braces, and a
        // plain set would hide a change in their number. Each line ends at a newline; "a\nb\n"
        // gives "a" and "b", and text after the last newline is not counted.
        std::multiset<std::string> result;
        std::size_t at = 0;
        for (auto end = text.find('\n'); end != std::string::npos; at = end + 1, end = text.find('\n', at))
            result.insert(text.substr(at, end - at));
        return result;
    };
    const auto before = lines(firstText);
    const auto after = lines(readText(third.projectURL / "project.pbxproj"));
    std::vector<std::string> removed;
    std::vector<std::string> added;
    // set_difference needs sorted input, which the multisets provide, and it respects counts: a
    // line found twice before and three times after is reported once as added.
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    // gtest evaluates the streamed part only when the check fails, so front() is never called on
    // an empty vector. No removed lines means that the existing entries keep their ids and text
    // when a file is added.
    EXPECT_TRUE(removed.empty()) << removed.front();
    ASSERT_EQ(added.size(), 4u); // its file reference, its build file, and its place in the group and the phase
    for (const auto& line : added)
        EXPECT_NE(line.find("DetailView.swift"), std::string::npos) << line;
}

TEST(XcodeProjectGenerator, WritesAGraphOurReaderTakesBack)
{
    auto app = appTarget("iOS", "App", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.example.app" } });
    app["info"] = { { "path", "App/Info.plist" }, { "properties", { { "CFBundleName", "Demo" } } } };
    app["entitlements"] = { { "path", "App/App.entitlements" }, { "properties", { { "aps-environment", "development" } } } };
    app["deploymentTarget"] = "26.0";
    // Three kinds of dependency that end up in different phases: the extension and the watch app
    // are each copied into the app, and the SDK framework is linked.
    app["dependencies"] = JSON::array({ { { "target", "Widget" } }, { { "target", "Watch" }, { "destinationFilters", JSON::array({ "iOS" }) } },
        { { "sdk", "StoreKit.framework" } } });
    JSON widget { { "type", "app-extension" }, { "platform", "iOS" }, { "sources", JSON::array({ "Widget" }) },
        { "info", { { "path", "Widget/Info.plist" }, { "properties", { { "NSExtension", { { "NSExtensionPrincipalClass", "Handler" } } } } } } } };
    auto watch = appTarget("watchOS", "Watch", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.example.app.watch" } });
    watch["info"] = { { "path", "Watch/Info.plist" },
        { "properties", { { "WKCompanionAppBundleIdentifier", "com.example.app" }, { "WKApplication", true } } } };
    // The old Info.plist, README.md and .DS_Store are present so that the phase counts below can
    // show they are not built. The text "old" must also give way to the generated property list.
    const auto folder = projectFolder("graph", describe({ { "App", app }, { "Widget", widget }, { "Watch", watch } }),
        { { "App/App.swift", "" }, { "App/Assets.xcassets/Contents.json", "{}" }, { "App/Info.plist", "old" }, { "App/README.md", "" },
            { "App/.DS_Store", "" }, { "Widget/Widget.swift", "" }, { "Watch/WatchApp.swift", "" } });
    const auto generated = generator.generate(folder);
    const auto project = PBXProjectFile::open(generated.projectURL);
    const auto targets = project.nativeTargets();
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].name, "App");
    EXPECT_EQ(targets[0].productType, "com.apple.product-type.application");
    EXPECT_EQ(targets[1].productType, "com.apple.product-type.app-extension");

    // Joining each phase's type with its number of files lets one comparison cover kind, order and
    // size. The single resource is the asset catalog, counted as one file and not by its contents.
    std::vector<std::string> phases;
    for (const auto& phase : targets[0].buildPhases)
        phases.push_back(project.isa(phase) + ":" + std::to_string(project.buildFiles(phase).size()));
    EXPECT_EQ(phases, (std::vector<std::string> { "PBXSourcesBuildPhase:1", "PBXFrameworksBuildPhase:1", "PBXResourcesBuildPhase:1",
                          "PBXCopyFilesBuildPhase:1", "PBXCopyFilesBuildPhase:1" }));
    const auto resources = project.buildFiles(*project.buildPhase(targets[0], "PBXResourcesBuildPhase"));
    EXPECT_EQ(project.fullPath(*project.fileElement(resources[0]), generated.workspaceURL), generated.workspaceURL / "App/Assets.xcassets");
    const auto& embedWatch = project.requireObject(targets[0].buildPhases[4]);
    EXPECT_EQ(*embedWatch.textAt("name"), "Embed Watch Content");
    EXPECT_EQ(*embedWatch.textAt("dstSubfolderSpec"), "16");
    // The filter belongs to the build file inside the phase and not to the phase itself. The
    // destination "iOS" of the description is written as "ios".
    const auto* filters = project.requireObject(project.buildFiles(targets[0].buildPhases[4])[0]).find("platformFilters");
    ASSERT_TRUE(filters && filters->array());
    EXPECT_EQ(*filters->array()->front().text(), "ios");
    EXPECT_EQ(*project.requireObject(targets[0].buildPhases[3]).textAt("dstSubfolderSpec"), "13");

    const auto configurations = project.configurationList(*targets[0].buildConfigurationList);
    const auto* release = configurations.configuration("Release");
    // Gives an empty string when the key is missing or its value is not text, so a lost setting
    // shows as a failed comparison.
    const auto setting = [&](const PBXProjectFile::BuildConfiguration& configuration, std::string_view key) {
        for (const auto& [name, value] : configuration.buildSettings)
            if (name == key && value.text())
                return *value.text();
        return std::string();
    };
    EXPECT_EQ(setting(*release, "INFOPLIST_FILE"), "App/Info.plist");
    EXPECT_EQ(setting(*release, "CODE_SIGN_ENTITLEMENTS"), "App/App.entitlements");
    EXPECT_EQ(setting(*release, "IPHONEOS_DEPLOYMENT_TARGET"), "26.0");
    EXPECT_EQ(setting(*release, "SDKROOT"), "iphoneos");
    // The key is searched for in the file on disk, which shows that the generated text has
    // replaced the "old" one in the workspace copy.
    EXPECT_NE(readText(generated.workspaceURL / "App/Info.plist").find("<key>CFBundleName</key>"), std::string::npos);

    const auto scheme = XCSchemeFile::read(generated.projectURL / "xcshareddata/xcschemes/App.xcscheme");
    ASSERT_TRUE(scheme.buildActionEntries);
    EXPECT_EQ(scheme.buildActionEntries->front().blueprintName, "App");
    EXPECT_EQ(scheme.buildActionEntries->front().referencedContainer, "container:Demo.xcodeproj");
    // Both the launch action and its runnable may be absent, so they are checked before the lines
    // below follow them.
    ASSERT_TRUE(scheme.launchAction && scheme.launchAction->runnable);
    EXPECT_EQ(scheme.launchAction->runnable->buildableReference->blueprintName, "App");
    EXPECT_EQ(scheme.archiveAction->buildConfiguration, "Release");
}

} // namespace
} // namespace vorlix
