/*
 * Draws a file tree and turns its input events into calls on a set of hooks, leaving every
 * decision about files to whoever fills them in. For each row, drawRow() lays down the drop
 * highlight, then the base class calls the delegate, which asks the label hook for the content;
 * paintEvent() adds the frame for a drop on the root last. Drag events bypass the base class, so
 * the hooks' answers alone decide what is accepted. An unset hook is skipped.
 */
#include "UIShared/Files/FileOutlineView.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTextLayout>

namespace vorlix {

namespace {

// Paints a row from a label fetched anew at each paint, so a changed label needs just a repaint.
// The view is both its parent, which deletes it, and its source of hooks and focus state.
class FileRowDelegate final : public QStyledItemDelegate {
public:
    explicit FileRowDelegate(FileOutlineView* view) : QStyledItemDelegate(view), m_view(view) { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The taller of text and icon sets the height. With a font 17 high and an icon of 16, a
        // row would be 17 plus Theme::compact. The index is ignored, which the uniform row heights
        // set by the view depend on.
        return { option.rect.width(), std::max(option.fontMetrics.height(), FileOutlineView::iconSize) + Theme::compact };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_view->hooks.label)
            return;
        const FileRowLabel label = m_view->hooks.label(index);
        const bool selected = option.state & QStyle::State_Selected;
        const FileRowEnvironment environment = m_view->environment(selected);
        painter->save();
        const Theme theme(option.palette);
        // The selection of the list that has the keyboard is the accent, and its row's title
        // and icon turn white on it; elsewhere the selection is a faint grey under the row's
        // own colours, which the accent would swallow.
        if (selected)
            painter->fillRect(option.rect, environment.isProminent ? option.palette.color(QPalette::Active, QPalette::Highlight)
                                                                   : theme.color(Theme::Role::Quaternary));
        // Centres the icon on the row. For a row from y 0 with a height of 24, center() gives 11,
        // and an icon of 16 would start at y 3.
        const QRect iconRect(option.rect.left() + 2, option.rect.center().y() - FileOutlineView::iconSize / 2, FileOutlineView::iconSize,
            FileOutlineView::iconSize);
        const QColor tint = label.iconColour ? label.iconColour(environment) : theme.color(Theme::Role::SecondaryText);
        // The device's pixel ratio is passed along so that the icon can be made for the screen's
        // real pixels.
        painter->drawPixmap(iconRect, symbolPixmap(label.symbolName, FileOutlineView::iconSize, tint, painter->device()->devicePixelRatioF()));

        const QColor primary = environment.isProminent ? option.palette.color(QPalette::HighlightedText) : theme.color(Theme::Role::Text);
        const QColor dimmed = theme.color(Theme::Role::Quaternary);
        QTextLayout layout(label.title, option.font);
        QList<QTextLayout::FormatRange> formats;
        QTextLayout::FormatRange whole { 0, static_cast<int>(label.title.size()), {} };
        // Dimming gives way on a prominent row, where the title takes the highlighted text colour.
        whole.format.setForeground(label.isDimmed && !environment.isProminent ? dimmed : primary);
        formats.append(whole);
        if (label.emphasis) {
            // The pair is a start and a length: 4 and 4 mark "List" in "FileList.h". This range
            // follows the one for the whole title and overlays it, so the marked part keeps the
            // primary colour in a dimmed title.
            QTextLayout::FormatRange marked { label.emphasis->first, label.emphasis->second, {} };
            marked.format.setForeground(primary);
            marked.format.setFontWeight(QFont::Bold);
            formats.append(marked);
        }
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // A width far beyond any row keeps the title on one line; the clip below cuts off what
        // does not fit.
        line.setLineWidth(1e6);
        layout.endLayout();
        const int textLeft = iconRect.right() + Theme::compact;
        const QRect textRect(textLeft, option.rect.top(), option.rect.right() - textLeft, option.rect.height());
        painter->setClipRect(textRect);
        // center() works in whole pixels. For a row from y 0 with a height of 23 it gives 11, and
        // the added half makes 11.5, the true middle.
        layout.draw(painter, QPointF(textRect.left(), textRect.center().y() - line.height() / 2 + 0.5));
        painter->restore();
    }

private:
    FileOutlineView* m_view;
};

} // namespace

FileOutlineView::FileOutlineView(QWidget* parent) : QTreeView(parent)
{
    header()->hide();
    // Lets the view measure one row and use its height for all, which saves work in large trees.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    // The view's own drop mark is off because drawRow() and paintEvent() show the target instead.
    setDropIndicatorShown(false);
    setItemDelegate(new FileRowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setTextElideMode(Qt::ElideRight);
}

// A selected row is prominent only while this view has the keyboard focus. A window that is not
// visible counts as active, so a view rendered before it is shown gets the active look.
FileRowEnvironment FileOutlineView::environment(bool isSelected) const
{
    return FileRowEnvironment { Theme(palette()).isDark(), isSelected && hasFocus(), isActiveWindow() || !window()->isVisible() };
}

// The highlight is filled before the base class draws the row, so the icon and title lie on top of
// it.
void FileOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (hooks.highlight) {
        if (const auto highlight = hooks.highlight(index)) {
            // The fills of consecutive rows join into one block: only the sides are inset.
            const QRectF block = QRectF(option.rect).adjusted(highlightInset, 0, -highlightInset, 0);
            // A radius of 0 shrinks the curve to a point and leaves a square corner, so inner rows
            // meet without gaps.
            const double top = highlight->roundsTop ? highlightRadius : 0;
            const double bottom = highlight->roundsBottom ? highlightRadius : 0;
            QPainterPath path;
            path.moveTo(block.left() + top, block.top());
            path.lineTo(block.right() - top, block.top());
            path.quadTo(block.right(), block.top(), block.right(), block.top() + top);
            path.lineTo(block.right(), block.bottom() - bottom);
            path.quadTo(block.right(), block.bottom(), block.right() - bottom, block.bottom());
            path.lineTo(block.left() + bottom, block.bottom());
            path.quadTo(block.left(), block.bottom(), block.left(), block.bottom() - bottom);
            path.lineTo(block.left(), block.top() + top);
            path.quadTo(block.left(), block.top(), block.left() + top, block.top());
            QColor accent = Theme(palette()).color(Theme::Role::Accent);
            accent.setAlphaF(highlight->isTarget ? 1.0 : 0.15);
            // Saved and restored so that antialiasing does not carry over into the row's own
            // drawing.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(path, accent);
            painter->restore();
        }
    }
    QTreeView::drawRow(painter, option, index);
}

void FileOutlineView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (hooks.isTargetingRoot && hooks.isTargetingRoot()) {
        // Opened after the base class has finished, since a widget can have one active painter at
        // a time, and so the frame lies over the rows.
        QPainter painter(viewport());
        QPen pen(Theme(palette()).color(Theme::Role::Accent), rootHighlightWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // A pen is centred on its line, so the frame is moved in by 1: in a viewport 200 wide it
        // runs from 1 to 199, and a pen 2 wide would just reach both edges.
        painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    }
}

// Both keys count as delete. Once the hook is set the key is used up here and does not reach the
// tree view.
void FileOutlineView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && hooks.deletePressed) {
        hooks.deletePressed();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    // The hook gets the screen position for placing a menu, and the row found from the viewport
    // position. Over blank space the index is invalid.
    if (hooks.contextMenu)
        hooks.contextMenu(event->globalPos(), indexAt(event->pos()));
}

// Accepting here matters beyond this event: Qt sends no move events to a widget that ignored the
// enter.
void FileOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && hooks.dragMoved && hooks.dragMoved(indexAt(event->position().toPoint()), *event->mimeData())) {
        event->acceptProposedAction();
        viewport()->update();
        return;
    }
    event->ignore();
}

void FileOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData() && hooks.dragMoved && hooks.dragMoved(indexAt(event->position().toPoint()), *event->mimeData())) {
        event->acceptProposedAction();
        // The base class is not called, so the repaint that shows the new target is asked for
        // here.
        viewport()->update();
        return;
    }
    event->ignore();
}

void FileOutlineView::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (hooks.dragLeft)
        hooks.dragLeft();
    viewport()->update();
    event->accept();
}

void FileOutlineView::dropEvent(QDropEvent* event)
{
    // The checks stop at the first that fails, so the hook is not called without data. Ignoring
    // the event tells the drag's source that nothing was taken.
    const bool taken = event->mimeData() && hooks.dropped && hooks.dropped(indexAt(event->position().toPoint()), *event->mimeData());
    viewport()->update();
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace vorlix
