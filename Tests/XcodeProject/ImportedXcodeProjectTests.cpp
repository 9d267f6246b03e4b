/*
 * Covers how imported Xcode projects are looked up, ordered, reported in errors and found on disk.
 * The lookup, ordering and error tests work on values built in memory, many of them through
 * target. The discovery tests create a folder tree with test::xcodeTree, scan it and compare paths
 * relative to its root, so the location of the temporary folder does not matter.
 */
#include "XcodeFixtureTree.h"

#include "XcodeProject/XcodeProjectImport/FinderOrder.h"
#include "XcodeProject/XcodeProjectImport/ImportedXcodeProject.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectImportError.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Container = ImportedXcodeProject::Container;
using Target = ImportedXcodeProject::RunnableTarget;

// Fixes the fields that the tests do not vary, so two results differ just by container, scheme and
// name unless a test changes a field afterwards.
Target target(Container container, std::string scheme, std::string name)
{
    return Target{std::move(container), std::move(scheme), std::move(name), "com.example", name + ".app",
                  "com.apple.product-type.application", {"iphoneos"}, {1}, std::nullopt};
}

TEST(ImportedXcodeProject, IdentifiesTargetsAndLooksThemUpByIdentifierThenTargetThenScheme)
{
    const auto workspace = Container::xcworkspace("/Users/dev/Demo/Demo.xcworkspace");
    EXPECT_EQ(target(workspace, "Demo", "Demo").id(), "/Users/dev/Demo/Demo.xcworkspace::Demo::Demo");

    // Tool comes first and has the scheme "App", which is also the second target's name. A single
    // pass that accepted either field would therefore return Tool for the key "App".
    const auto tool = target(workspace, "App", "Tool");
    const auto app = target(workspace, "App Release", "App");
    const auto byID = target(workspace, "Other", "Other");
    const ImportedXcodeProject project{"/Users/dev/Demo", {tool, app, byID}};
    struct Row {
        std::string key;
        std::optional<std::string> found; // target name
    };
    const Row rows[] = {
        {"App", "App"},                 // target name wins over the earlier scheme name
        {"App Release", "App"},
        {byID.id(), "Other"},
        {"Tool", "Tool"},
        {"Nothing", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto hit = project.runnableTarget(row.key);
        EXPECT_EQ(hit ? std::optional(hit->targetName) : std::nullopt, row.found) << row.key;
    }
    // An identifier beats an earlier target whose name is that very text.
    auto shadow = target(workspace, "S", byID.id());
    const ImportedXcodeProject shadowed{"/", {shadow, byID}};
    EXPECT_EQ(shadowed.runnableTarget(byID.id())->targetName, "Other");
    // The default is the first target in the given order, and an empty project has none instead of
    // failing.
    EXPECT_EQ(project.defaultRunnableTarget(), tool);
    const ImportedXcodeProject empty{"/", {}};
    EXPECT_EQ(empty.defaultRunnableTarget(), std::nullopt);
    EXPECT_TRUE(empty.containers().empty());
}

TEST(ImportedXcodeProject, ContainersAreDistinctAndInFinderOrder)
{
    const auto demo10 = Container::xcodeProject("/w/Demo10.xcodeproj");
    const auto demo9 = Container::xcodeProject("/w/Demo9.xcodeproj");
    const auto beta = Container::xcworkspace("/w/Beta.xcworkspace");
    const auto alpha = Container::xcodeProject("/w/alpha.xcodeproj");
    // Beta is used by two targets but may appear once in the result. The expected order also
    // differs from byte order twice: alpha precedes Beta despite its lower-case letter, and Demo9
    // precedes Demo10.
    const ImportedXcodeProject project{"/w", {target(demo10, "A", "A"), target(beta, "B", "B"), target(demo9, "C", "C"),
                                             target(beta, "D", "D"), target(alpha, "E", "E")}};
    EXPECT_EQ(project.containers(), (std::vector{alpha, beta, demo9, demo10}));

    // Same URL, other case: two containers.
    EXPECT_FALSE(Container::xcodeProject("/w/X") == Container::xcworkspace("/w/X"));
    // Paths are compared as written, so a trailing slash makes a different container.
    EXPECT_FALSE(Container::xcodeProject("/w/X/") == Container::xcodeProject("/w/X"));
    std::unordered_set<Container, ContainerHash> set{demo9, demo9, beta};
    EXPECT_EQ(set.size(), 2u);

    auto later = target(demo9, "C", "C");
    // The deployment target counts for equality but is not part of the identifier, so two unequal
    // targets can share an id.
    later.deploymentTarget = "17.0";
    EXPECT_NE(later, target(demo9, "C", "C"));
    EXPECT_EQ(later.id(), target(demo9, "C", "C").id());
}

// Each pair is checked in both directions to catch a comparison that is not symmetric. In "a01b"
// against "a2" the digit runs count as 1 and 2, so the leading zero does not matter.
TEST(ImportedXcodeProject, FinderOrderComparesDigitRunsByValueAndIgnoresCase)
{
    const std::pair<const char*, const char*> ascending[] = {
        {"App2.xcodeproj", "App10.xcodeproj"}, {"Demo9", "Demo10"}, {"alpha", "Beta"}, {"Icons2.xcassets", "Icons10.xcassets"},
        {"App", "App2"}, {"Scheme2", "Scheme10"}, {"a01b", "a2"},
    };
    for (const auto& [a, b] : ascending) {
        EXPECT_TRUE(localizedStandardCompare(a, b) < 0) << a << " " << b;
        EXPECT_TRUE(localizedStandardCompare(b, a) > 0) << a << " " << b;
    }
    // A result of zero does not mean identical text, so this comparison cannot stand in for
    // equality.
    EXPECT_TRUE(localizedStandardCompare("App", "app") == 0);
}

// The reason loses white space at its ends only: "one\ntwo\n" keeps its inner line break. When
// nothing is left after trimming, the colon is dropped and the sentence ends with a full stop.
TEST(XcodeProjectImportError, TextsAndTheirTrimming)
{
    using E = XcodeProjectImportError;
    const std::pair<E, std::string> rows[] = {
        {E::projectContainerNotFound("/a/b"), "No supported Xcode project container was found at /a/b."},
        {E::noSchemes("workspace"), "No schemes were found in workspace."},
        {E::noRunnableApplicationSchemes("/x.xcodeproj"), "No runnable application schemes were found in /x.xcodeproj."},
        {E::failedToInspectBuildSettings("App.xcodeproj", " boom\n"), "Failed to inspect build settings for scheme App.xcodeproj: boom"},
        {E::failedToInspectBuildSettings("App.xcodeproj", "  \n \n"), "Failed to inspect build settings for scheme App.xcodeproj."},
        {E::failedToInspectBuildSettings("App.xcodeproj", ""), "Failed to inspect build settings for scheme App.xcodeproj."},
        {E::failedToInspectBuildSettings("A", "one\ntwo\n"), "Failed to inspect build settings for scheme A: one\ntwo"},
    };
    for (const auto& [error, text] : rows) {
        EXPECT_EQ(error.errorDescription(), text);
        EXPECT_EQ(error.displayDescription(), text);
    }
}

TEST(XcodeProjectImportError, DeploymentTargetPrecedence)
{
    using Settings = std::map<std::string, std::string>;
    // The second row shows that the choice does not follow the map's key order, where TVOS would
    // come before WATCHOS. A key with an empty value still counts as present and hides later ones,
    // and values are returned untrimmed.
    const std::pair<Settings, std::optional<std::string>> rows[] = {
        {{{"MACOSX_DEPLOYMENT_TARGET", "14.0"}, {"IPHONEOS_DEPLOYMENT_TARGET", "17.0"}}, "17.0"},
        {{{"TVOS_DEPLOYMENT_TARGET", "17.0"}, {"WATCHOS_DEPLOYMENT_TARGET", "10.0"}}, "10.0"},
        {{{"IPHONEOS_DEPLOYMENT_TARGET", ""}, {"MACOSX_DEPLOYMENT_TARGET", "14.0"}}, ""},
        {{{"MACOSX_DEPLOYMENT_TARGET", " 14.0 "}}, " 14.0 "},
        {{{"SDKROOT", "iphoneos"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [settings, expected] : rows)
        EXPECT_EQ(deploymentTarget(settings), expected);
}

// Turns each candidate into a readable pair, such as "project Pods/Pods.xcodeproj" with depth 1,
// and keeps the order of discovery so that the rows can check it.
std::vector<std::pair<std::string, std::intptr_t>> found(const fs::path& root, const fs::path& chosen)
{
    std::vector<std::pair<std::string, std::intptr_t>> out;
    for (const auto& candidate : ImportedXcodeProject::discoverContainerCandidates(chosen)) {
        const auto kind = candidate.container.kind == Container::Kind::xcodeProject ? "project " : "workspace ";
        out.emplace_back(kind + candidate.container.path.lexically_relative(root).string(), candidate.relativeDepth);
    }
    return out;
}

TEST(ContainerDiscovery, FindsContainersNearestFirstInFinderOrder)
{
    using Found = std::vector<std::pair<std::string, std::intptr_t>>;
    struct Row {
        const char* name;
        std::initializer_list<std::pair<std::string, std::string>> files;
        std::string chosen;
        Found expected;
    };
    // In "inside" the workspace within a project bundle is not listed separately. In "upper" the
    // capital extension is not recognised, so the folder is searched like any other and its inner
    // workspace turns up at depth 1. A container that is itself chosen has depth 0, even as a
    // plain file.
    const Row rows[] = {
        {"both", {{"App.xcworkspace/", ""}, {"App.xcodeproj/", ""}}, ".", {{"project App.xcodeproj", 0}, {"workspace App.xcworkspace", 0}}},
        {"pods", {{"App.xcworkspace/", ""}, {"Pods/Pods.xcodeproj/", ""}}, ".", {{"workspace App.xcworkspace", 0}, {"project Pods/Pods.xcodeproj", 1}}},
        {"paths", {{"B/App.xcodeproj/", ""}, {"A/App.xcodeproj/", ""}}, ".", {{"project A/App.xcodeproj", 1}, {"project B/App.xcodeproj", 1}}},
        {"numbers", {{"App10.xcodeproj/", ""}, {"App2.xcodeproj/", ""}}, ".", {{"project App2.xcodeproj", 0}, {"project App10.xcodeproj", 0}}},
        {"inside", {{"App.xcodeproj/project.xcworkspace/", ""}}, ".", {{"project App.xcodeproj", 0}}},
        {"upper", {{"X.XCODEPROJ/project.xcworkspace/", ""}}, ".", {{"workspace X.XCODEPROJ/project.xcworkspace", 1}}},
        {"skipped", {{".build/A.xcodeproj/", ""}, {".git/B.xcodeproj/", ""}, {".hidden/C.xcodeproj/", ""}, {"D.xcodeproj/", ""}}, ".", {{"project D.xcodeproj", 0}}},
        {"file", {{"App.xcodeproj", "not a bundle"}}, "App.xcodeproj", {{"project App.xcodeproj", 0}}},
        {"dots", {{"Sub/App.xcworkspace/", ""}}, "Sub/../Sub/./App.xcworkspace", {{"workspace Sub/App.xcworkspace", 0}}},
    };
    for (const auto& row : rows) {
        const auto root = test::xcodeTree(row.name, row.files);
        EXPECT_EQ(found(root, root / row.chosen), row.expected) << row.name;
        std::vector<Container> containers;
        for (const auto& candidate : ImportedXcodeProject::discoverContainerCandidates(root / row.chosen))
            containers.push_back(candidate.container);
        // The shorter call must return the same containers in the same order, without the depths.
        EXPECT_EQ(ImportedXcodeProject::discoverContainers(root / row.chosen), containers) << row.name;
    }
}

TEST(ContainerDiscovery, FailsWithTheStandardizedPathWhenNothingIsFound)
{
    // The projects under .git and .build exist on disk but sit in skipped folders, so choosing
    // their parents must fail just like choosing an empty folder.
    const auto root = test::xcodeTree("none", {{"empty/", ""}, {"notes.txt", "x"}, {"hidden/.git/App.xcodeproj/", ""},
                                               {"build/.build/App.xcodeproj/", ""}});
    for (const auto* chosen : {"missing", "empty", "notes.txt", "hidden", "build", "empty/../missing"}) {
        try {
            (void)ImportedXcodeProject::discoverContainerCandidates(root / chosen);
            // Reached when the call returns normally, which would otherwise let the row pass
            // unnoticed.
            ADD_FAILURE() << chosen;
        } catch (const XcodeProjectImportError& error) {
            EXPECT_EQ(error.errorCase(), XcodeProjectImportError::Case::projectContainerNotFound);
            // The reported path is normalized as text, so "empty/../missing" is reported as
            // "missing" under the root although nothing exists there.
            EXPECT_EQ(error.path(), (root / chosen).lexically_normal().string()) << chosen;
        }
    }
}

} // namespace
} // namespace vorlix
