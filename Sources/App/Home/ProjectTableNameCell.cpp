/*
 * Draws a table row's icon, elided name and optional GitHub mark straight onto the view's painter,
 * with no child widgets. The view calls paint, which finds the entry through the model and hands
 * it to paintCell, where the layout is worked out from left to right. The icons come from a cache
 * that the delegate keeps between paints.
 */
#include "App/Home/ProjectTableNameCell.h"

#include "App/Home/ProjectItemsModel.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <cmath>

namespace vorlix {

ProjectTableNameCell::ProjectTableNameCell(std::shared_ptr<AgentProjectController> controller, ImageScale scale, QObject* parent)
    : QAbstractItemDelegate(parent)
    , m_controller(std::move(controller))
    , m_scale(scale)
    , m_icons(iconSide(scale))
{ }

void ProjectTableNameCell::paintCell(QPainter& painter, const QRectF& cell, const ProjectListItem& item, const QPalette& palette)
{
    const Theme theme(palette);
    const double side = iconSide(m_scale);
    // Centred vertically: in a cell from y 0 to 40 a 30-point icon starts at 20 - 15 = 5.
    const QRectF square(cell.left(), cell.center().y() - side / 2, side, side);
    const auto& icon = m_icons.entry(item, m_controller.get(), painter.device()->devicePixelRatioF());
    Icon::paint(painter, square, icon.image, icon.picture.opacity, Icon::Look { true, false, false }, palette);

    const QFont font = theme.font(Theme::TypeSize::Body);
    const QFontMetricsF metrics(font);
    const double textLeft = square.right() + Theme::compact;
    const bool githubMark = item.isGitHubImported(m_controller.get());
    const double markSide = metrics.ascent();
    // The mark's width and gap are taken off before the name is elided, so a long name shortens
    // instead of pushing the mark out of the cell. A column narrower than the icon gives 0, not a
    // negative width.
    const double room = std::max(0.0, cell.right() - textLeft - (githubMark ? markSide + Theme::tight : 0));
    const QString name = metrics.elidedText(QString::fromStdString(item.name(m_controller.get())), Qt::ElideRight, room);
    painter.save();
    painter.setFont(font);
    painter.setPen(theme.color(Theme::Role::Text));
    const QRectF text(textLeft, cell.top(), room, cell.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    if (githubMark) {
        // Measured from the elided name, so the mark follows the last visible letter rather than
        // the cell's right edge.
        const double x = textLeft + metrics.horizontalAdvance(name) + Theme::tight;
        const QPixmap mark = symbolPixmap("github", static_cast<int>(markSide), theme.color(Theme::Role::SecondaryText), painter.device()->devicePixelRatioF());
        painter.drawPixmap(QPointF(x, cell.center().y() - markSide / 2), mark);
    }
    painter.restore();
}

void ProjectTableNameCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // An index from another kind of model, a proxy included, gives null here and paints nothing.
    const auto* model = dynamic_cast<const ProjectItemsModel*>(index.model());
    if (!model)
        return;
    // Qt declares paint const, while paintCell works through the icon cache member and is not.
    const_cast<ProjectTableNameCell*>(this)->paintCell(*painter, option.rect, model->item(index.row()), option.palette);
}

QSize ProjectTableNameCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const double text = QFontMetricsF(Theme(option.palette).font(Theme::TypeSize::Body)).height();
    // Rounded up so that a fractional font height is not cut: 30.2 beside a 30-point icon gives
    // 31.
    return QSize(option.rect.width(), static_cast<int>(std::ceil(std::max(iconSide(m_scale), text))));
}

} // namespace vorlix
