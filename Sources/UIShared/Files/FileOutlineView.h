#pragma once

#include "UIShared/Files/FileRowLabel.h"

#include <QTreeView>

#include <functional>
#include <optional>

class QMimeData;

namespace vorlix {

// The tree view of a file outline: rows painted from the labels its owner gives, the drop
// highlight behind them, and drags, drops, the Delete key and the context menu handed to the
// owner. It knows nothing of the nodes behind the rows. Main thread.
class FileOutlineView final : public QTreeView {
public:
    static constexpr int iconSize = 16;
    static constexpr int highlightInset = 4;
    static constexpr int highlightRadius = 6;
    static constexpr int rootHighlightWidth = 2;

    struct Hooks {
        std::function<FileRowLabel(const QModelIndex&)> label;
        std::function<std::optional<FileRowHighlight>(const QModelIndex&)> highlight;
        // A drag moved over the row (invalid: over no row); returns whether it may drop there.
        std::function<bool(const QModelIndex&, const QMimeData&)> dragMoved;
        std::function<void()> dragLeft;
        std::function<bool(const QModelIndex&, const QMimeData&)> dropped;
        std::function<bool()> isTargetingRoot;
        std::function<void()> deletePressed;
        std::function<void(const QPoint& globalPosition, const QModelIndex&)> contextMenu;
    };

    explicit FileOutlineView(QWidget* parent = nullptr);

    Hooks hooks;
    FileRowEnvironment environment(bool isSelected) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace vorlix
