#include "UIShared/Theme/FocusRing.h"

#include "UIShared/Theme/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace vorlix {

bool FocusRing::isShown(const QWidget& widget)
{
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

bool FocusRing::isShown(const QStyleOption& option)
{
    return option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_KeyboardFocusChange);
}

void FocusRing::draw(QPainter& painter, const QPalette& palette, const QRectF& bounds, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const qreal corner = std::max<qreal>(0, std::min({ radius - width / 2, ring.width() / 2, ring.height() / 2 }));
    painter.setPen(QPen(Theme(palette).color(Theme::Role::Accent), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, corner, corner);
    painter.restore();
}

void FocusRing::drawIfShown(QPainter& painter, const QWidget& widget, const QRectF& bounds, qreal radius)
{
    if (isShown(widget))
        draw(painter, widget.palette(), bounds, radius);
}

} // namespace vorlix
