#include "Foundation/FileTree/FileTree.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlix {
namespace {

// A slash-separated path whose parent drops the last component.
struct TestPath {
    std::string text;

    std::optional<TestPath> parent() const
    {
        const auto slash = text.rfind('/');
        if (slash == std::string::npos)
            return std::nullopt;
        return TestPath { text.substr(0, slash) };
    }
    bool isDescendant(const TestPath& other) const { return text.size() > other.text.size() && text.starts_with(other.text + "/"); }
    auto operator<=>(const TestPath&) const = default;
};

struct TestNode {
    using Path = TestPath;
    TestPath m_path;
    std::optional<std::vector<TestNode>> m_children;

    const TestPath& path() const { return m_path; }
    const std::optional<std::vector<TestNode>>& children() const { return m_children; }
};

TestNode file(std::string path)
{
    return { { std::move(path) }, std::nullopt };
}

TestNode folder(std::string path, std::vector<TestNode> children)
{
    return { { std::move(path) }, std::move(children) };
}

TestPath p(std::string text)
{
    return { std::move(text) };
}

// a/            b.txt
//   a/x.swift   c/ (empty)
//   a/y.md      z.md
//   a/d/
//     a/d/deep.md
const std::vector<TestNode> tree {
    folder("a", { file("a/x.swift"), file("a/y.md"), folder("a/d", { file("a/d/deep.md") }) }),
    file("b.txt"),
    folder("c", {}),
    file("z.md"),
};

TEST(FileTree, FindsFoldersAncestorsAndMembers)
{
    EXPECT_EQ(expandableNodeIDs(tree), (std::set { p("a"), p("a/d"), p("c") }));
    EXPECT_TRUE(expandableNodeIDs(std::vector { file("f") }).empty());

    EXPECT_TRUE(ancestorIDs(p("top")).empty());
    EXPECT_EQ(ancestorIDs(p("a/b/c")), (std::vector { p("a/b"), p("a") }));

    EXPECT_TRUE(treeContainsID(p("a/d/deep.md"), tree));
    EXPECT_TRUE(treeContainsID(p("c"), tree));
    EXPECT_FALSE(treeContainsID(p("a/d/missing"), tree));

    EXPECT_EQ(containingFolderPath(tree[0]), p("a"));
    EXPECT_EQ(containingFolderPath(file("a/x.swift")), p("a"));
    EXPECT_EQ(containingFolderPath(file("top.txt")), std::nullopt);
}

TEST(FileTree, SearchesFilesBreadthFirst)
{
    const auto isMarkdown = [](const TestNode& node) { return node.path().text.ends_with(".md"); };
    // z.md at the top level wins over a/y.md, which comes earlier but lies deeper.
    EXPECT_EQ(firstFileID(tree, isMarkdown), p("z.md"));
    EXPECT_EQ(firstFileID(tree, [](const TestNode& node) { return node.path().text.ends_with("deep.md"); }), p("a/d/deep.md"));
    EXPECT_EQ(firstFileID(tree, [](const TestNode& node) { return node.path().text == "c"; }), std::nullopt);
}

TEST(FileTree, ListsChildrenAndPicksTheNextFile)
{
    const auto paths = [](const std::vector<TestNode>& nodes) {
        std::vector<std::string> result;
        for (const auto& node : nodes)
            result.push_back(node.path().text);
        return result;
    };
    EXPECT_EQ(paths(children<TestNode>(std::nullopt, tree)), (std::vector<std::string> { "a", "b.txt", "c", "z.md" }));
    EXPECT_EQ(paths(children<TestNode>(p("a/d"), tree)), (std::vector<std::string> { "a/d/deep.md" }));
    EXPECT_TRUE(children<TestNode>(p("c"), tree).empty());
    EXPECT_TRUE(children<TestNode>(p("b.txt"), tree).empty());

    struct Case {
        std::string file;
        std::optional<TestPath> expected;
    };
    const Case cases[] = {
        { "a/x.swift", p("a/y.md") }, { "a/y.md", p("a/y.md") }, // the last file stays on itself
        { "a/removed.md", p("a/x.swift") }, // the first file after it in the folder
        { "a/zz.md", p("a/y.md") }, { "b.txt", p("z.md") }, // top-level files only; folders are skipped
        { "c/gone.txt", std::nullopt }, // its folder has no files left
    };
    for (const auto& c : cases)
        EXPECT_EQ(siblingFileID(p(c.file), tree), c.expected) << c.file;
}

} // namespace
} // namespace vorlix
