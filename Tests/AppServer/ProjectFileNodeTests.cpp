#include "ProjectClient/Records/ProjectFileNode.h"
#include "Foundation/FileTree/FileTree.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

AppServerFileEntry fileEntry(const char* path)
{
    return { .path = ProjectFilePath(path), .isDirectory = false };
}

AppServerFileEntry folderEntry(const char* path)
{
    return { .path = ProjectFilePath(path), .isDirectory = true };
}

// "A/[x]" style outline: a folder's children in brackets, files bare.
std::string outline(const ProjectFileNode::Children& nodes)
{
    std::string text;
    for (const auto& node : nodes) {
        if (!text.empty())
            text += ' ';
        text += node.path().description();
        if (const auto& children = node.children())
            text += "[" + outline(*children) + "]";
    }
    return text;
}

} // namespace

TEST(ProjectFileNode, BuildsFoldersFirstThenFilesEachSortedByName)
{
    struct Case {
        std::vector<AppServerFileEntry> entries;
        std::string tree;
    };
    const std::vector<Case> cases {
        { {}, "" },
        // Z/y's folder is not listed: it is never reached.
        { { fileEntry("b.txt"), folderEntry("A"), folderEntry("a"), fileEntry("A/x"), fileEntry("Z/y") }, "A[A/x] a[] b.txt" },
        // Upper case before lower case; "." before "/"-free names that follow it.
        { { fileEntry("zeta"), fileEntry("Zeta"), fileEntry("App.swift"), folderEntry("App"), fileEntry("App/Main.swift") },
            "App[App/Main.swift] App.swift Zeta zeta" },
        // A file never has children, whatever names it as their folder; the root is skipped.
        { { fileEntry("f"), fileEntry("f/inner"), folderEntry(""), folderEntry("d"), folderEntry("d/e"), fileEntry("d/e/g.swift") },
            "d[d/e[d/e/g.swift]] f" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(outline(ProjectFileNode::tree(c.entries)), c.tree);
}

// The lookup stands in for the tree when selections are kept, so it must agree with the tree
// on every path of the listing, its folders and some that are not listed at all.
TEST(ProjectFileNode, MembershipAgreesWithTheTreeItWouldBuild)
{
    const std::vector<std::vector<AppServerFileEntry>> listings {
        {},
        // Z/y's folder is not listed, f is a file that names children, the root is skipped.
        { fileEntry("b.txt"), folderEntry("A"), fileEntry("A/x"), fileEntry("Z/y"), fileEntry("f"), fileEntry("f/inner"), folderEntry("") },
        // Deep chains with a gap, a folder listed twice and as a file too, children before folders.
        { fileEntry("d/e/g.swift"), folderEntry("d/e"), folderEntry("d"), folderEntry("d"), fileEntry("d"), folderEntry("p/q"),
            fileEntry("p/q/r.swift"), folderEntry("s"), folderEntry("s/t"), folderEntry("s/t/u"), fileEntry("s/t/u/v.swift") },
        // Absolute paths keep their own root marker.
        { folderEntry("/"), folderEntry("/abs"), fileEntry("/abs/x.swift"), fileEntry("/lone.swift") },
    };
    for (const auto& entries : listings) {
        const auto tree = ProjectFileNode::tree(entries);
        std::set<ProjectFilePath> asked { ProjectFilePath("missing"), ProjectFilePath("A/missing"), ProjectFilePath("d/e/missing/deeper") };
        for (const auto& entry : entries) {
            asked.insert(entry.path);
            for (auto parent = entry.path.parent(); parent; parent = parent->parent())
                asked.insert(*parent);
        }
        const auto found = ProjectFileNode::membership(entries, asked);
        const auto folders = expandableNodeIDs(tree);
        for (const auto& path : asked) {
            SCOPED_TRACE(path.description());
            EXPECT_EQ(found.present.contains(path), treeContainsID(path, tree));
            EXPECT_EQ(found.folders.contains(path), folders.contains(path));
        }
        // Only what was asked is answered.
        const auto one = ProjectFileNode::membership(entries, { ProjectFilePath("d/e/g.swift") });
        EXPECT_LE(one.present.size(), 1u);
        EXPECT_TRUE(one.folders.empty());
    }
}

TEST(ProjectFileNode, NamesExtensionsAndKinds)
{
    auto tree = ProjectFileNode::tree(
        { folderEntry("Assets.xcassets"), fileEntry("Project.json"), fileEntry("Sources/Project.json"), folderEntry("Sources"), fileEntry("README") });
    ASSERT_EQ(outline(tree), "Assets.xcassets[] Sources[Sources/Project.json] Project.json README");
    const auto& assets = tree[0];
    EXPECT_EQ(assets.pathExtension(), "");
    EXPECT_TRUE(assets.hasExtension("xcassets"));
    EXPECT_TRUE(assets.hasExtension(std::nullopt));
    EXPECT_FALSE(tree[3].hasExtension("swift"));
    EXPECT_EQ(tree[3].pathExtension(), "");
    EXPECT_TRUE(tree[2].isProjectDefinition());
    EXPECT_TRUE((*tree[1].children())[0].isProjectDefinition());
    EXPECT_EQ(tree[2].pathExtension(), "json");
    EXPECT_FALSE(tree[2].children().has_value());
    EXPECT_TRUE(tree[1].children().has_value());
    EXPECT_EQ(ProjectFileNode::file(ProjectFilePath::root()).displayName(), "");
    EXPECT_EQ(tree[1].displayName(), "Sources");
}

TEST(ProjectFileNode, FiltersByNameKeepingTheWayDown)
{
    auto tree = ProjectFileNode::tree({ folderEntry("Sources"), folderEntry("Sources/Views"), fileEntry("Sources/Views/Café.swift"),
        fileEntry("Sources/App.swift"), folderEntry("Empty"), fileEntry("README.md") });
    struct Case {
        std::string query;
        std::string filtered;
    };
    const std::vector<Case> cases {
        { "cafe", "Sources[Sources/Views[Sources/Views/Café.swift]]" },
        { "CAFÉ", "Sources[Sources/Views[Sources/Views/Café.swift]]" },
        { "views", "Sources[Sources/Views[]]" },
        { "empty", "Empty[]" },
        { ".swift", "Sources[Sources/Views[Sources/Views/Café.swift] Sources/App.swift]" },
        { "nothing", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(outline(ProjectFileNode::filtered(tree, c.query)), c.filtered) << c.query;
    // Filtering leaves the tree it started from as it was.
    EXPECT_EQ(outline(tree), "Empty[] Sources[Sources/Views[Sources/Views/Café.swift] Sources/App.swift] README.md");
}

TEST(ProjectFileNode, PlainNamesMatchAsTheirDecomposedFoldedFormsWould)
{
    // Queries whose search form differs from their text, over names with and without accents.
    struct Case {
        const char* name;
        const char* query;
        bool found;
    };
    const std::vector<Case> cases {
        { "ContentView.swift", "VIEW", true },
        { "ContentView.swift", "tv", true },
        { "Resume.txt", "\u00e9", true }, // é loses its accent
        { "Class.swift", "\u00df", false }, // ß folds one to one, to itself, never to "ss"
        { "Stra\u00dfe.swift", "STRA\u00df", true },
        { "Config.json", "\ufb01g", true }, // the ligature ﬁ decomposes to "fi"
        { "Config.json", "\u2126", false }, // Ω folds to ω, which no plain name holds
        { "Main.swift", "\u0301", true }, // a lone accent leaves nothing to look for
        { "Caf\u00e9.swift", "cafe", true },
        { "Caf\u00e9.swift", "caf\u00e9.", true },
        { "Main.swift", "main.swift!", false },
        { "Main.swift", "n.s", true },
        { "a", "a", true },
        { "a", "aa", false },
    };
    for (const auto& c : cases) {
        const ProjectFileNode::Children tree { ProjectFileNode::file(ProjectFilePath(std::string("Dir/") + c.name)) };
        EXPECT_EQ(ProjectFileNode::filtered(tree, c.query).size(), c.found ? 1u : 0u) << c.name << " / " << c.query;
    }
}

TEST(ProjectFileNode, CopiesShareTheirChildren)
{
    auto tree = ProjectFileNode::tree({ folderEntry("A"), fileEntry("A/x") });
    auto copy = tree;
    EXPECT_EQ(&*copy[0].children(), &*tree[0].children());
    EXPECT_EQ(copy, tree);
}
