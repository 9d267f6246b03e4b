/*
 * Measures, paints and hit-tests the repository cards. The model owns the tiles and lends pointers
 * into its vector; the delegate looks up the tile of a row, draws it by hand, and on a mouse
 * release works out the button's rectangle again to decide whether the click counts. No button
 * widget exists, so drawing and clicking agree only while both use the same cell inset, title and
 * caption font. An accepted click leaves as a row number through the callback; the delegate
 * changes no tile itself.
 */
#include "App/GitHub/RepoTile.h"

#include "App/Kit/RelativeUpdateText.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>

namespace vorlix {

namespace {

constexpr int padding = 12;
constexpr int spacing = 6;
constexpr int descriptionLines = 3;

Date now()
{
    // Milliseconds become fractional seconds: 1500 ms gives 1.5.
    return Date::fromUnix(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

// The text broken into at most `lines` lines of the width, the last one cut with an ellipsis.
QStringList wrapped(const QString& text, const QFont& font, int width, int lines)
{
    const QFontMetrics metrics(font);
    QStringList result;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (result.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no extent until it is given a width, so this must come before textStart()
        // and textLength() are used for the cut.
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
        // With three lines allowed, the third is special only if text remains after it: then
        // everything from its start is elided to the width, so the ellipsis stands for all that
        // was dropped. A text that ends exactly there is kept whole.
        if (result.size() == lines - 1 && line.textStart() + line.textLength() < text.size())
            result << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        else
            result << part.trimmed();
    }
    layout.endLayout();
    return result;
}

} // namespace

QString RepoTile::buttonTitle() const
{
    // A running import wins over isAlreadyImported, so the title reads "Adding…" for as long as it
    // lasts.
    if (isImporting)
        return QStringLiteral("Adding…");
    return isAlreadyImported ? QStringLiteral("Open") : QStringLiteral("Add");
}

bool RepoTile::isButtonEnabled() const
{
    // While some import runs, a tile still to be added is disabled, but one already imported can
    // still be opened. The tile being imported itself is disabled in either case.
    return !isImporting && !(isAnyImportInFlight && !isAlreadyImported);
}

void RepoTileModel::setTiles(std::vector<RepoTile> tiles)
{
    // The same repositories in the same order count as a change of contents, which lets a view
    // keep its selection and scroll position. A different count or order, even of two swapped
    // tiles, resets the model.
    if (tiles.size() == m_tiles.size()) {
        const bool sameRows = std::equal(tiles.begin(), tiles.end(), m_tiles.begin(), [](const RepoTile& a, const RepoTile& b) { return a.repo.id == b.repo.id; });
        if (sameRows) {
            m_tiles = std::move(tiles);
            // Replacing no tiles with no tiles signals nothing, since there is no first or last
            // index to name.
            if (!m_tiles.empty())
                emit dataChanged(index(0), index(int(m_tiles.size()) - 1));
            return;
        }
    }
    beginResetModel();
    m_tiles = std::move(tiles);
    endResetModel();
}

// The pointer leads into m_tiles, so it must not be kept across setTiles(). A row out of range
// gives null, as does the -1 of an invalid index.
const RepoTile* RepoTileModel::tile(int row) const
{
    return row >= 0 && std::size_t(row) < m_tiles.size() ? &m_tiles[std::size_t(row)] : nullptr;
}

int RepoTileModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is itself a tile and has no children.
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QVariant RepoTileModel::data(const QModelIndex& index, int role) const
{
    const RepoTile* item = tile(index.row());
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return QString::fromStdString(item->repo.name);
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole: return QString::fromStdString(item->repo.description.value_or(std::string()));
    case ButtonTitleRole: return item->buttonTitle();
    case ButtonEnabledRole: return item->isButtonEnabled();
    case PrivateRole: return item->repo.isPrivate;
    default: return {};
    }
}

RepoTileDelegate::RepoTileDelegate(std::function<void(int row)> onActivate, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_onActivate(std::move(onActivate))
{ }

QSize RepoTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return { RepoTile::minimumWidth, RepoTile::height };
}

// Anchored to the bottom right corner of the cell and as wide as its title needs. QRect::right()
// is the last column inside: a cell from 0 that is 239 wide has right() 238, so a title 30 wide
// gives a button 54 wide starting at 172.
QRect RepoTileDelegate::buttonRect(const QRect& cell, const QString& title, const QFontMetrics& metrics)
{
    const int width = metrics.horizontalAdvance(title) + 2 * padding;
    const int height = metrics.height() + 2 * Theme::tight;
    return { cell.right() - padding - width, cell.bottom() - padding - height, width, height };
}

void RepoTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast is unchecked, so the view must hold a RepoTileModel directly, not a proxy model
    // over one.
    const auto* model = static_cast<const RepoTileModel*>(index.model());
    const RepoTile* tile = model->tile(index.row());
    if (!tile)
        return;
    const Theme theme(option.palette);
    const QRect cell = option.rect.adjusted(0, 0, -1, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half pixel inset puts the one pixel border on pixel centres, where antialiasing doesn't
    // smear it over two.
    shape.addRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor fill = theme.color(Theme::Role::Text);
    fill.setAlphaF(0.03);
    painter->fillPath(shape, fill);
    QColor border = theme.color(Theme::Role::Text);
    border.setAlphaF(0.10);
    painter->setPen(QPen(border, 1));
    painter->drawPath(shape);

    const QRect content = cell.adjusted(padding, padding, -padding, -padding);
    QFont headline = option.font;
    headline.setBold(true);
    const QFontMetrics headlineMetrics(headline);
    painter->setFont(headline);
    painter->setPen(theme.color(Theme::Role::Text));
    int nameWidth = content.width();
    const int lockSide = headlineMetrics.height() * 2 / 3;
    // The lock's room is taken from the name before eliding: at a headline height of 18 the lock
    // is 12 wide, and the name gives up 18 with the spacing.
    if (tile->repo.isPrivate)
        nameWidth -= lockSide + spacing;
    const QString name = headlineMetrics.elidedText(QString::fromStdString(tile->repo.name), Qt::ElideRight, nameWidth);
    painter->drawText(QRect(content.left(), content.top(), nameWidth, headlineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (tile->repo.isPrivate) {
        // The lock follows the name as drawn, after any eliding, and not the right edge.
        const int x = content.left() + headlineMetrics.horizontalAdvance(name) + spacing;
        const QPixmap lock = symbolPixmap(QStringLiteral("lock.fill"), lockSide, theme.color(Theme::Role::SecondaryText), painter->device()->devicePixelRatioF());
        painter->drawPixmap(x, content.top() + (headlineMetrics.height() - lockSide) / 2, lock);
    }

    int y = content.top() + headlineMetrics.height() + spacing;
    QFont caption = option.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const QFontMetrics captionMetrics(caption);
    painter->setFont(caption);
    if (tile->repo.description && !tile->repo.description->empty()) {
        painter->setPen(theme.color(Theme::Role::SecondaryText));
        for (const QString& line : wrapped(QString::fromStdString(*tile->repo.description), caption, content.width(), descriptionLines)) {
            painter->drawText(QRect(content.left(), y, content.width(), captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += captionMetrics.lineSpacing();
        }
    }

    const QString title = tile->buttonTitle();
    // Uses the caption metrics, as editorEvent() does; another font here would move the drawn
    // button away from its clickable area.
    const QRect button = buttonRect(cell, title, captionMetrics);
    painter->setPen(theme.color(Theme::Role::Quaternary));
    // The update time shares the button's line and stops 8 pixels short of it, so a longer button
    // title leaves it less room.
    painter->drawText(QRect(content.left(), button.top(), button.left() - content.left() - 8, button.height()), Qt::AlignLeft | Qt::AlignVCenter,
        relativeUpdateText(tile->repo.updatedAt, now()));

    QStyleOptionButton push;
    push.rect = button;
    push.text = title;
    push.state = tile->isButtonEnabled() ? QStyle::State_Enabled | QStyle::State_Raised : QStyle::State_Raised;
    push.fontMetrics = captionMetrics;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &push, painter, widget);
    painter->restore();
}

bool RepoTileDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Only the release activates; other events keep the base class's handling.
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* tiles = static_cast<const RepoTileModel*>(model);
    const RepoTile* tile = tiles->tile(index.row());
    auto* mouse = static_cast<QMouseEvent*>(event);
    QFont caption = option.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    if (!tile || mouse->button() != Qt::LeftButton || !tile->isButtonEnabled())
        return false;
    // The cell is shrunk by the same pixel as in paint(), and the test uses the current title,
    // because the button's width depends on it.
    if (!buttonRect(option.rect.adjusted(0, 0, -1, -1), tile->buttonTitle(), QFontMetrics(caption)).contains(mouse->position().toPoint()))
        return false;
    if (m_onActivate)
        m_onActivate(index.row());
    return true;
}

} // namespace vorlix
