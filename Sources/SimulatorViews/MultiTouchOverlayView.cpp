#include "SimulatorViews/MultiTouchOverlayView.h"

#include <QPainter>

namespace vorlix {

MultiTouchOverlayView::MultiTouchOverlayView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void MultiTouchOverlayView::paintEvent(QPaintEvent*)
{
    if (touchPoints.size() < 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The line first, so the circles cover its ends.
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.45), 1.5));
    painter.drawLine(touchPoints[0], touchPoints[1]);
    for (std::size_t i = 0; i < 2; ++i) {
        const QPointF& point = touchPoints[i];
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9), 2));
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.18));
        painter.drawEllipse(QRectF(point.x() - 22, point.y() - 22, 44, 44));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.9));
        painter.drawEllipse(QRectF(point.x() - 3, point.y() - 3, 6, 6));
    }
}

} // namespace vorlix
