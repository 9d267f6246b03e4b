#pragma once

#include <concepts>
#include <deque>
#include <optional>
#include <set>
#include <vector>

namespace vorlix {

// A path in a tree of files: ordered, with a parent (absent at the top level) and a test for
// lying strictly inside another path.
template<class P>
concept FileTreeNodePath = std::totally_ordered<P> && requires(const P& path, const P& other)
{
    {
        path.parent()
        } -> std::convertible_to<std::optional<P>>;
    {
        path.isDescendant(other)
        } -> std::convertible_to<bool>;
};

// A node of such a tree, identified by its path. A folder has a children list (possibly
// empty); a file has none.
template<class N>
concept FileTreeNode = requires(const N& node)
{
    typename N::Path;
    requires FileTreeNodePath<typename N::Path>;
    {
        node.path()
        } -> std::convertible_to<typename N::Path>;
    {
        node.children()
        } -> std::convertible_to<const std::optional<std::vector<N>>&>;
};

// The folder a drop onto this node lands in: a folder itself, else the file's parent.
template<FileTreeNode N>
std::optional<typename N::Path> containingFolderPath(const N& node)
{
    if (node.children())
        return node.path();
    return node.path().parent();
}

// The paths of every folder at any depth.
template<FileTreeNode N>
std::set<typename N::Path> expandableNodeIDs(const std::vector<N>& forest)
{
    std::set<typename N::Path> result;
    for (const N& node : forest) {
        if (const auto& children = node.children()) {
            result.insert(node.path());
            result.merge(expandableNodeIDs(*children));
        }
    }
    return result;
}

// The parent, its parent and so on, nearest first; the path itself is not included.
template<FileTreeNodePath P>
std::vector<P> ancestorIDs(const P& path)
{
    std::vector<P> result;
    for (std::optional<P> current = path.parent(); current; current = current->parent())
        result.push_back(*current);
    return result;
}

// The first file, breadth first, that passes the test; folders themselves are never tested.
template<FileTreeNode N, class Predicate>
std::optional<typename N::Path> firstFileID(const std::vector<N>& forest, Predicate&& predicate)
{
    std::deque<const N*> queue;
    for (const N& node : forest)
        queue.push_back(&node);
    while (!queue.empty()) {
        const N* node = queue.front();
        queue.pop_front();
        if (const auto& children = node->children()) {
            for (const N& child : *children)
                queue.push_back(&child);
        } else if (predicate(*node)) {
            return node->path();
        }
    }
    return std::nullopt;
}

template<FileTreeNode N>
bool treeContainsID(const typename N::Path& path, const std::vector<N>& forest)
{
    for (const N& node : forest) {
        if (node.path() == path)
            return true;
        if (const auto& children = node.children(); children && treeContainsID(path, *children))
            return true;
    }
    return false;
}

// The nodes directly inside a folder; the top level for an absent folder, nothing for a file
// or a path not in the tree.
template<FileTreeNode N>
std::vector<N> children(const std::optional<typename N::Path>& folder, const std::vector<N>& forest)
{
    if (!folder)
        return forest;
    for (const N& node : forest) {
        if (node.path() == *folder)
            return node.children().value_or(std::vector<N> {});
        if (const auto& nested = node.children()) {
            if (auto found = children(folder, *nested); !found.empty())
                return found;
        }
    }
    return {};
}

// The file to move to when this one goes: among the files of its folder, the first that sorts
// after it, else the last; absent when the folder holds no file.
template<FileTreeNode N>
std::optional<typename N::Path> siblingFileID(const typename N::Path& file, const std::vector<N>& forest)
{
    const std::optional<typename N::Path> parent = file.parent();
    std::optional<typename N::Path> last;
    for (const N& sibling : children<N>(parent, forest)) {
        if (sibling.children())
            continue;
        if (sibling.path() > file)
            return sibling.path();
        last = sibling.path();
    }
    return last;
}

} // namespace vorlix
