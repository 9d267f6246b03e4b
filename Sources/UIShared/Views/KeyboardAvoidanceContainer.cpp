/*
 * Places two child widgets by hand, without a QLayout. A resize of the container or a child's
 * changed size hint leads to relayout(), which settles the bottom widget's height first and gives
 * the top one what is left.
 */
#include "UIShared/Views/KeyboardAvoidanceContainer.h"

#include <QEvent>

#include <algorithm>

namespace vorlix {

KeyboardAvoidanceContainer::KeyboardAvoidanceContainer(QWidget* topContent, QWidget* bottomContent, QWidget* parent)
    : QWidget(parent), m_top(topContent), m_bottom(bottomContent)
{
    // Both pointers must be valid, as they are used at once; as children, the widgets are deleted
    // with the container.
    m_top->setParent(this);
    m_bottom->setParent(this);
    relayout();
}

QSize KeyboardAvoidanceContainer::sizeHint() const
{
    const QSize top = m_top->sizeHint(), bottom = m_bottom->sizeHint();
    return { std::max(top.width(), bottom.width()), top.height() + bottom.height() };
}

QSize KeyboardAvoidanceContainer::minimumSizeHint() const
{
    return { 0, 0 };
}

void KeyboardAvoidanceContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool KeyboardAvoidanceContainer::event(QEvent* event)
{
    // A child whose size hint changed asks its parent to lay it out again.
    if (event->type() == QEvent::LayoutRequest)
        relayout();
    return QWidget::event(event);
}

void KeyboardAvoidanceContainer::relayout()
{
    // With a height of 600, a bottom hint of 80 and a bottom minimum of 100, the bottom takes 500
    // to 600 and the top 0 to 500, or less if its maximum height is lower. With a height of 50,
    // bottomTop is -50 and the top's height is held at 0.
    const int bottomHeight = std::max(m_bottom->sizeHint().height(), m_bottom->minimumHeight());
    const int bottomTop = height() - bottomHeight;
    m_bottom->setGeometry(0, bottomTop, width(), bottomHeight);
    m_top->setGeometry(0, 0, width(), std::max(0, std::min(bottomTop, m_top->maximumHeight())));
}

} // namespace vorlix
