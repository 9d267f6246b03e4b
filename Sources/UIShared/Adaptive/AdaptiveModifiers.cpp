/*
 * Stacks a bar above or below some content in a new container, and paints a rounded translucent
 * fill behind floating controls.
 */
#include "UIShared/Adaptive/AdaptiveModifiers.h"

#include "UIShared/Theme/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vorlix {

QWidget* safeAreaBarOrInset(QWidget* content, Qt::Edge edge, std::optional<int> spacing, QWidget* bar)
{
    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    if (spacing)
        layout->setSpacing(*spacing);
    // A bar whose policy can expand gets no alignment, which lets the layout stretch it;
    // AlignHCenter would hold it at its size hint.
    const Qt::Alignment alignment = bar->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag ? Qt::Alignment() : Qt::AlignHCenter;
    if (edge == Qt::TopEdge)
        layout->addWidget(bar, 0, alignment);
    // Stretch 1 gives the content the spare height. Every edge but the top puts the bar below.
    layout->addWidget(content, 1);
    if (edge != Qt::TopEdge)
        layout->addWidget(bar, 0, alignment);
    return container;
}

GlassBackground::GlassBackground(double cornerRadius, QWidget* parent) : QWidget(parent), m_cornerRadius(cornerRadius)
{
    // Without a system background, whatever lies behind shows around the rounded corners.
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
