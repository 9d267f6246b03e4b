/*
 * Builds small Xcode folder trees on disk and checks what an import of them reports: which
 * containers are chosen, in what order targets come, and how failures surface. Most imports go
 * through the default inspector and read the fixture files. The tests about repeated targets and
 * icons pass in ScriptedInspector instead, so that the importer's own filtering, sorting and error
 * handling show without project parsing. The last test calls the container walk directly, with
 * explicit limits on depth and entries. Log captures are opened just before the import they check,
 * since records are read by position or scanned for one message.
 */
#include "ImportFixtures.h"
#include "Support/AwaitTask.h"

#include "Base/Logging/Logger.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectImportError.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectImporter.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Container = ImportedXcodeProject::Container;
using ImportErrorCase = XcodeProjectImportError::Case;
using test::FixtureProject;
using test::FixtureTarget;

// The identifier is pasted unquoted into project-file syntax, so a value with blanks would need
// its own quotes. By default projects share one bundle identifier, which leaves the target name to
// tell them apart in the expectations.
std::string appProject(const std::string& target, const std::string& identifier = "com.example.app")
{
    FixtureProject project;
    project.defaultConfiguration = "Debug";
    project.targets = {FixtureTarget(target, "PRODUCT_BUNDLE_IDENTIFIER = " + identifier + "; SDKROOT = iphoneos;")};
    return test::projectFile(project);
}

// Waits for the task to finish, and an exception thrown by the import reaches the caller, which
// the failure tests rely on.
ImportedXcodeProject importAt(const fs::path& url)
{
    return test::awaitTask(XcodeProjectImporter().discoverImportedProject(url));
}

// Keeps the importer's order, so comparing the result checks sorting as well as content. Just the
// file name of the container is kept: two containers called App.xcodeproj in different folders
// would look alike here.
std::vector<std::string> ids(const ImportedXcodeProject& project)
{
    std::vector<std::string> result;
    for (const auto& target : project.runnableTargets)
        result.push_back(fs::path(target.container.path).filename().string() + "::" + target.schemeName + "::" + target.targetName);
    return result;
}

TEST(XcodeProjectImporter, ImportsTheNearestContainersOfTheChosenPath)
{
    // Each top-level folder is a separate case. The reference "../Inner.xcodeproj" starts from the
    // folder holding project.xcworkspace, which is Odd.XCODEPROJ, and so leads to Inner.xcodeproj
    // beside it.
    const auto root = test::xcodeTree("import-nearest", {
        {"Shop/App.xcodeproj/project.pbxproj", appProject("App")},
        {"Shop/App.xcworkspace/contents.xcworkspacedata", test::workspaceContents({"App.xcodeproj", "Pods/Pods.xcodeproj"})},
        {"Shop/Pods/Pods.xcodeproj/project.pbxproj", appProject("PodsDemo")},
        {"Pair/App10.xcodeproj/project.pbxproj", appProject("Ten")},
        {"Pair/App2.xcodeproj/project.pbxproj", appProject("Two")},
        {"Odd.XCODEPROJ/project.xcworkspace/contents.xcworkspacedata", test::workspaceContents({"../Inner.xcodeproj"})},
        {"Inner.xcodeproj/project.pbxproj", appProject("Inner")},
        {"Logged/App.xcworkspace/contents.xcworkspacedata", test::workspaceContents({"Sub/App.xcodeproj"})},
        {"Logged/App.xcworkspace/xcshareddata/xcschemes/Main.xcscheme", test::schemeBuilding({{"App", "container:Sub/App.xcodeproj"}})},
        {"Logged/Sub/App.xcodeproj/project.pbxproj", appProject("App")},
    });
    struct Row {
        fs::path chosen;
        fs::path root;
        std::vector<std::string> targets;
    };
    // Pair expects App2 before App10, so names are ordered by their numbers; plain character order
    // would put App10 first. Odd.XCODEPROJ is its own root, unlike App.xcodeproj whose root is the
    // parent folder: the upper-case extension makes it an ordinary folder to search, and the
    // workspace inside leads to Inner.
    const Row rows[] = {
        {root / "Shop/App.xcodeproj", root / "Shop", {"App.xcodeproj::App::App"}},
        // A workspace without schemes of its own has those of its projects, which own them.
        {root / "Shop/App.xcworkspace", root / "Shop", {"App.xcodeproj::App::App", "Pods.xcodeproj::PodsDemo::PodsDemo"}},
        // Side by side: both inspected, and the project's scheme, reported by both, is listed once.
        {root / "Shop", root / "Shop", {"App.xcodeproj::App::App", "Pods.xcodeproj::PodsDemo::PodsDemo"}},
        {root / "Pair", root / "Pair", {"App2.xcodeproj::Two::Two", "App10.xcodeproj::Ten::Ten"}},
        {root / "Odd.XCODEPROJ", root / "Odd.XCODEPROJ", {"Inner.xcodeproj::Inner::Inner"}},
    };
    for (const auto& row : rows) {
        const auto project = importAt(row.chosen);
        EXPECT_EQ(project.rootURL, row.root) << row.chosen;
        EXPECT_EQ(ids(project), row.targets) << row.chosen;
    }

    // Opened after the rows above have run, because the check on the first record expects it to
    // come from the Logged import.
    Logger::Capture capture;
    // The workspace lies one level down and its project two, so one of the two discovered
    // containers is the nearest and gets inspected. The workspace has a scheme of its own, Main,
    // and therefore owns the target, whereas in Shop the project owns it.
    const auto project = importAt(root / "Logged");
    EXPECT_EQ(ids(project), (std::vector<std::string>{"App.xcworkspace::Main::App"}));
    const auto records = capture.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().message, "Discovering imported project at " + (root / "Logged").string()
                                           + " across 1 nearest container(s) out of 2 discovered container(s)");
    EXPECT_EQ(records.front().category, "XcodeProjectImport.Importer");
    EXPECT_TRUE(capture.contains("Container App.xcworkspace produced 1 runnable target(s)"));
    EXPECT_TRUE(capture.contains("Imported project discovery found 1 runnable target(s) for Logged"));
}

TEST(XcodeProjectImporter, SkipsAFailingContainerWhileAnotherDeliversAndRaisesTheFirstFailureOtherwise)
{
    // A path ending in a slash makes an empty folder. In Bad both containers fail, but
    // differently: A cannot be parsed, while B parses and has no targets, so the error raised
    // tells which failure was kept.
    const auto root = test::xcodeTree("import-failures", {
        {"Mixed/A.xcodeproj/project.pbxproj", "{ not a project"},
        {"Mixed/B.xcodeproj/project.pbxproj", appProject("Good")},
        {"Bad/A.xcodeproj/project.pbxproj", "{ not a project"},
        {"Bad/B.xcodeproj/project.pbxproj", test::projectFile({})},
        {"Empty/", ""},
    });
    {
        Logger::Capture capture;
        const auto project = importAt(root / "Mixed");
        EXPECT_EQ(ids(project), (std::vector<std::string>{"B.xcodeproj::Good::Good"}));
        // Without this flag the loop would pass even if the failure of A.xcodeproj had left no
        // error record.
        bool logged = false;
        for (const auto& record : capture.records()) {
            if (record.level == Logger::Level::Error) {
                EXPECT_TRUE(record.message.starts_with(
                    "Failed to discover runnable targets in A.xcodeproj: Failed to inspect build settings for scheme A.xcodeproj: "))
                    << record.message;
                // The expected prefix is 109 characters long, so a size above 110 needs at least
                // two more characters after it.
                EXPECT_GT(record.message.size(), 110u) << "the reader's own text follows";
                logged = true;
            }
        }
        EXPECT_TRUE(logged);
    }
    // An exception of another type is not caught here and fails the test through the framework.
    try {
        (void)importAt(root / "Bad");
        ADD_FAILURE();
    } catch (const XcodeProjectImportError& error) {
        EXPECT_EQ(error.errorCase(), ImportErrorCase::failedToInspectBuildSettings);
        // A failure that concerns a whole container carries the container's file name where a
        // scheme name would stand.
        EXPECT_EQ(error.schemeName(), "A.xcodeproj");
    }
    try {
        (void)importAt(root / "Empty");
        ADD_FAILURE();
    } catch (const XcodeProjectImportError& error) {
        EXPECT_EQ(error.errorCase(), ImportErrorCase::projectContainerNotFound);
    }
}

// Reports fixed targets, to show what the importer itself does with them.
class ScriptedInspector final : public XcodeProjectInspecting {
public:
    // Catalogs are keyed by the container's file name, such as "B.xcodeproj", not by its full
    // path.
    explicit ScriptedInspector(std::vector<ImportedXcodeProject::RunnableTarget> targets, std::map<std::string, fs::path> catalogs = {})
        : m_targets(std::move(targets)), m_catalogs(std::move(catalogs)) { }
    // The container is taken by value, so the coroutine frame holds its own copy and does not
    // depend on the caller's argument. Matching by file name lets one inspected App.xcodeproj also
    // report a target whose container is Other/App.xcodeproj, which the test on repeated targets
    // needs. The stop token is ignored.
    Task<std::vector<ImportedXcodeProject::RunnableTarget>> runnableTargets(Container container, std::stop_token) const override
    {
        std::vector<ImportedXcodeProject::RunnableTarget> mine;
        for (const auto& target : m_targets)
            if (target.container.path.filename() == container.path.filename())
                mine.push_back(target);
        co_return mine;
    }
    // A container named Broken fails; one with a catalog has one target using it.
    std::vector<DiscoveredAppTargetWithIcon> appTargetsWithIcons(const Container& container) const override
    {
        const auto name = container.path.filename().string();
        if (name.starts_with("Broken"))
            throw std::runtime_error("unreadable");
        const auto catalog = m_catalogs.find(name);
        if (catalog == m_catalogs.end())
            return {};
        // The icon name is left unset and the catalog is the one hint given, so the importer has
        // to find the icon set inside the catalog itself.
        return {{DiscoveredAppTarget{container, "App", "App", "id", "App.app", "com.apple.product-type.application", {}, {}, std::nullopt},
                 std::nullopt, {catalog->second}}};
    }

private:
    // Reported in the order given, which decides which of two repeated targets counts as the
    // first.
    std::vector<ImportedXcodeProject::RunnableTarget> m_targets;
    std::map<std::string, fs::path> m_catalogs;
};

// The stop is requested before the import starts, so the outcome does not depend on timing. The
// project itself is valid, which leaves the stop as the reason for the exception.
TEST(XcodeProjectImporter, AStoppedImportEndsAsAStopNotAsAFailedInspection)
{
    const auto root = test::xcodeTree("import-stopped", {{"App.xcodeproj/project.pbxproj", appProject("App")}});
    std::stop_source stopping;
    stopping.request_stop();
    EXPECT_THROW(test::awaitTask(XcodeProjectImporter().discoverImportedProject(root / "App.xcodeproj", stopping.get_token())), CancelledError);
}

TEST(XcodeProjectImporter, DropsRepeatedTargetsBeforeSortingKeepingTheFirstReport)
{
    const auto root = test::xcodeTree("import-dedup", {{"App.xcodeproj/", ""}, {"Other/App.xcodeproj/", ""}});
    const auto here = Container::xcodeProject(root / "App.xcodeproj");
    const auto elsewhere = Container::xcodeProject(root / "Other/App.xcodeproj");
    // The bundle identifier serves as a marker: reports that agree in container, scheme and name
    // can still be told apart by it.
    const auto target = [](Container container, std::string scheme, std::string name, std::string identifier) {
        return ImportedXcodeProject::RunnableTarget {std::move(container), std::move(scheme), std::move(name), std::move(identifier),
                                                     "x.app", "com.apple.product-type.application", {}, {}, std::nullopt};
    };
    const XcodeProjectImporter importer(std::make_shared<ScriptedInspector>(std::vector {
        target(here, "Beta", "App", "first"),
        target(here, "alpha", "App", "a"),
        target(here, "Beta", "App", "second"),
        target(elsewhere, "Beta", "App", "other folder"),
    }));
    // Four reports become three: "second" repeats the container, scheme and name of "first" and is
    // dropped although its identifier differs.
    const auto project = test::awaitTask(importer.discoverImportedProject(root / "App.xcodeproj"));
    // The same names in another folder are another target; equal names keep their order.
    ASSERT_EQ(project.runnableTargets.size(), 3u);
    // "alpha" comes before "Beta" because case is ignored; by character code the capital B would
    // sort first.
    EXPECT_EQ(project.runnableTargets[0].schemeName, "alpha");
    EXPECT_EQ(project.runnableTargets[1].bundleIdentifier, "first");
    EXPECT_EQ(project.runnableTargets[2].bundleIdentifier, "other folder");
}

TEST(XcodeProjectImporter, FindsTheIconInAnyContainerPassingOverFailingOnes)
{
    const auto root = test::xcodeTree("import-icon", {
        {"Broken.xcodeproj/", ""},
        {"Plain.xcodeproj/", ""},
        {"Deep/Deeper/B.xcodeproj/", ""},
        {"Assets.xcassets/AppIcon.appiconset/Contents.json", "{\"images\":[{\"filename\":\"i.png\",\"idiom\":\"universal\"}]}"},
        {"Assets.xcassets/AppIcon.appiconset/i.png", "png"},
    });
    // No runnable targets are scripted, so the icon search has to work from the icon records
    // alone.
    const XcodeProjectImporter importer(std::make_shared<ScriptedInspector>(
        std::vector<ImportedXcodeProject::RunnableTarget>{}, std::map<std::string, fs::path>{{"B.xcodeproj", root / "Assets.xcassets"}}));
    // The failing container comes first; the icon lies two levels deeper than the nearest ones.
    EXPECT_EQ(importer.findAppIconURL(root), root / "Assets.xcassets/AppIcon.appiconset/i.png");
    // A readable container without an icon gives no value, while the failing one below raises its
    // error because no other container can deliver.
    EXPECT_EQ(importer.findAppIconURL(root / "Plain.xcodeproj"), std::nullopt);
    try {
        (void)importer.findAppIconURL(root / "Broken.xcodeproj");
        ADD_FAILURE();
    } catch (const XcodeProjectImportError& error) {
        EXPECT_EQ(error.errorDescription(), "Failed to inspect build settings for scheme Broken.xcodeproj: unreadable");
    }
}

TEST(ContainerDiscovery, StaysInsideTheChosenFolderAndWithinItsBounds)
{
    // The outside tree holds a real project, so following either link would add a second
    // candidate. One link is a plain folder name and the other itself ends in .xcodeproj, to cover
    // both descending into a link and reporting one.
    const auto outside = test::xcodeTree("walk-outside", {{"Elsewhere.xcodeproj/project.pbxproj", appProject("E")}});
    const auto root = test::xcodeTree("walk-bounds", {{"Near/App.xcodeproj/project.pbxproj", appProject("App")}});
    fs::create_directory_symlink(outside, root / "Linked");
    fs::create_directory_symlink(outside / "Elsewhere.xcodeproj", root / "Link.xcodeproj");
    const auto found = ImportedXcodeProject::collectContainerCandidates(root);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].container.path, root / "Near/App.xcodeproj");

    // A folder too deep or too large for the walk ends it with the containers found by then;
    // the nearest ones come first, however the folder lists its entries.
    fs::path deep = root / "Deep";
    for (int level = 0; level < 4; ++level)
        deep /= "d";
    fs::create_directories(deep);
    fs::create_directories(deep / "Bottom.xcodeproj");
    // Eight more folders on the second level, each with a subfolder, use up a small entry limit
    // before the walk gets as deep as Bottom.xcodeproj.
    for (int package = 0; package < 8; ++package)
        fs::create_directories(root / "Packages" / ("p" + std::to_string(package)) / "lib");
    using Limits = ImportedXcodeProject::WalkLimits;
    // Depth counts from the children of the root as 1: Near/App.xcodeproj is at 2 and
    // Bottom.xcodeproj at 6, so a limit of 6 finds both, 5 loses Bottom and 1 finds nothing. For
    // entries, the first level has 5, counting the two links, and the second has 10: a limit of 15
    // covers both levels and so Near/App.xcodeproj, while 5 ends with the first level.
    const struct {
        Limits limits;
        std::vector<std::string> expected;
    } rows[] = {
        {Limits{6, 1000}, {"Near/App.xcodeproj", "Deep/d/d/d/d/Bottom.xcodeproj"}},
        {Limits{5, 1000}, {"Near/App.xcodeproj"}},
        {Limits{32, 15}, {"Near/App.xcodeproj"}},
        {Limits{1, 1000}, {}},
        {Limits{32, 5}, {}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> paths;
        for (const auto& candidate : ImportedXcodeProject::collectContainerCandidates(root, row.limits))
            paths.push_back(candidate.container.path.lexically_relative(root).string());
        EXPECT_EQ(paths, row.expected) << row.limits.depth << " " << row.limits.entries;
    }
}

} // namespace
} // namespace vorlix
