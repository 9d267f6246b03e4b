#pragma once

#include "Foundation/FileTree/FileTree.h"

#include <QAbstractItemModel>
#include <QMimeData>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vorlix {

// A forest of file-tree nodes as a Qt item model of one column, in the order given. Rows are
// found by path; the model keeps the nodes and rebuilds itself whole when given new ones. The
// index by path is made on the first lookup after a rebuild, since a filter keystroke rebuilds
// the model and often looks nothing up.
template<FileTreeNode Node>
class FileTreeModel final : public QAbstractItemModel {
public:
    using Path = typename Node::Path;

    // A row: its node (held by the model's own copy of the forest) and its place.
    struct Entry {
        const Node& node;
        const Entry* parent = nullptr;
        int row = 0;
        std::vector<const Entry*> children;
    };

    // A file row's drag contents; none makes the row undraggable.
    std::function<QMimeData*(const Node&)> dragData;

    explicit FileTreeModel(QObject* parent = nullptr) : QAbstractItemModel(parent) { }

    void setNodes(std::vector<Node> nodes)
    {
        beginResetModel();
        m_roots.clear();
        m_byPath.reset();
        m_entries.clear();
        m_nodes = std::move(nodes);
        for (const Node& node : m_nodes)
            m_roots.push_back(make(node, nullptr, static_cast<int>(m_roots.size())));
        endResetModel();
    }

    const Entry* entry(const QModelIndex& index) const
    {
        return index.isValid() ? static_cast<const Entry*>(index.internalPointer()) : nullptr;
    }
    const Node* node(const QModelIndex& index) const
    {
        const Entry* found = entry(index);
        return found ? &found->node : nullptr;
    }
    QModelIndex indexOf(const Path& path) const
    {
        const auto& byPath = entries();
        const auto found = byPath.find(path);
        return found == byPath.end() ? QModelIndex() : createIndex(found->second->row, 0, found->second);
    }
    // Every row by path; of rows sharing a path, the last in tree order.
    const std::map<Path, const Entry*>& entries() const
    {
        if (!m_byPath) {
            m_byPath.emplace();
            forEachEntry([this](const Entry& entry) { m_byPath->insert_or_assign(entry.node.path(), &entry); });
        }
        return *m_byPath;
    }
    // Every row, parents before their children, in order.
    template<typename Visit>
    void forEachEntry(const Visit& visit) const
    {
        for (const auto& root : m_roots)
            visitEntry(*root, visit);
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        const auto& rows = parent.isValid() ? entry(parent)->children : m_roots;
        if (column != 0 || row < 0 || row >= static_cast<int>(rows.size()))
            return {};
        return createIndex(row, 0, rows[static_cast<std::size_t>(row)]);
    }
    QModelIndex parent(const QModelIndex& index) const override
    {
        const Entry* found = entry(index);
        if (!found || !found->parent)
            return {};
        return createIndex(found->parent->row, 0, found->parent);
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (parent.column() > 0)
            return 0;
        return static_cast<int>(parent.isValid() ? entry(parent)->children.size() : m_roots.size());
    }
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    bool hasChildren(const QModelIndex& parent = {}) const override
    {
        // A folder without children still opens (to nothing).
        return !parent.isValid() ? !m_roots.empty() : entry(parent)->node.children().has_value();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const Node* found = node(index);
        if (!found || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return {};
        const auto name = found->path().lastComponent();
        return QString::fromStdString(name ? *name : found->path().description());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const Node* found = node(index);
        if (!found)
            return Qt::ItemIsDropEnabled;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!found->children() && dragData)
            flags |= Qt::ItemIsDragEnabled;
        return flags;
    }
    QStringList mimeTypes() const override { return { QStringLiteral("text/uri-list") }; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        for (const QModelIndex& index : indexes) {
            const Node* found = node(index);
            if (found && !found->children() && dragData)
                return dragData(*found);
        }
        return nullptr;
    }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

private:
    // The rows live in one deque (which never moves them), pointing at the nodes of the forest,
    // whose children sit in shared immutable boxes that the forest's roots keep alive.
    const Entry* make(const Node& node, const Entry* parent, int row)
    {
        Entry& made = m_entries.emplace_back(Entry { node, parent, row, {} });
        if (const auto& children = node.children()) {
            made.children.reserve(children->size());
            for (const Node& child : *children)
                made.children.push_back(make(child, &made, static_cast<int>(made.children.size())));
        }
        return &made;
    }

    template<typename Visit>
    static void visitEntry(const Entry& entry, const Visit& visit)
    {
        visit(entry);
        for (const Entry* child : entry.children)
            visitEntry(*child, visit);
    }

    std::vector<Node> m_nodes;
    std::deque<Entry> m_entries;
    std::vector<const Entry*> m_roots;
    mutable std::optional<std::map<Path, const Entry*>> m_byPath;
};

} // namespace vorlix
