#include "AppServer/Repository/ProjectFileNode.h"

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

TEST(ProjectFileNode, CopiesShareTheirChildren)
{
    auto tree = ProjectFileNode::tree({ folderEntry("A"), fileEntry("A/x") });
    auto copy = tree;
    EXPECT_EQ(&*copy[0].children(), &*tree[0].children());
    EXPECT_EQ(copy, tree);
}
