#include "UIShared/Adaptive/AdaptiveModifiers.h"

#include "UIShared/Theme/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vorlix {

GlassBackground::GlassBackground(double cornerRadius, QWidget* parent) : QWidget(parent), m_cornerRadius(cornerRadius)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void GlassBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(shape, Theme::current().color(Theme::Role::ThinMaterial));
}

} // namespace vorlix
