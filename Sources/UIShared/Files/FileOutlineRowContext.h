#pragma once

#include "Foundation/FileTree/FileTree.h"

#include <optional>

namespace vorlix {

// A row's place in a file outline, from which its part in a drop highlight follows.
template<FileTreeNode Node>
struct FileOutlineRowContext {
    // The targeted folder's own row, or a row inside it.
    enum class DropStatus { target, targetDescendant };
    // Where the row stands in the block the highlight draws over the targeted folder.
    enum class DropHighlightPosition { first, middle, last, only };
    struct RoundedEdges {
        bool top = false;
        bool bottom = false;
        bool operator==(const RoundedEdges&) const = default;
    };

    Node node;
    bool isExpanded = false;
    bool isLastSibling = false;
    bool isTrailingEdge = false;

    bool hasExpandedChildren() const { return isExpanded && node.children() && !node.children()->empty(); }

    // From the folder a drag currently targets (absent when none).
    std::optional<DropStatus> dropStatus(const std::optional<typename Node::Path>& targetPath) const
    {
        if (!targetPath)
            return std::nullopt;
        if (node.children() && node.path() == *targetPath)
            return DropStatus::target;
        if (node.path().isDescendant(*targetPath))
            return DropStatus::targetDescendant;
        return std::nullopt;
    }

    std::optional<DropHighlightPosition> dropHighlightPosition(const std::optional<typename Node::Path>& targetPath) const
    {
        const auto status = dropStatus(targetPath);
        if (!status)
            return std::nullopt;
        if (*status == DropStatus::target)
            return hasExpandedChildren() ? DropHighlightPosition::first : DropHighlightPosition::only;
        if (!isTrailingEdge || hasExpandedChildren())
            return DropHighlightPosition::middle;
        return DropHighlightPosition::last;
    }

    static RoundedEdges roundedEdges(std::optional<DropHighlightPosition> position)
    {
        if (!position)
            return {};
        switch (*position) {
        case DropHighlightPosition::first:
            return { true, false };
        case DropHighlightPosition::middle:
            return {};
        case DropHighlightPosition::last:
            return { false, true };
        case DropHighlightPosition::only:
            return { true, true };
        }
        return {};
    }
};

} // namespace vorlix
