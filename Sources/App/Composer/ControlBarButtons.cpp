/*
 * Implements two custom-painted buttons whose content is a row of child widgets. Children are made
 * transparent to the mouse as they are polished, so hover and clicks reach the button itself. The
 * bar button turns hover and press changes into an animation whose current value is the opacity it
 * paints with, while the popover row repaints directly from its pressed and hovered flags. Both
 * draw the focus ring before deciding whether a background is needed, so keyboard focus shows on
 * an idle button too.
 */
#include "App/Composer/ControlBarButtons.h"

#include "UIShared/Theme/FocusRing.h"
#include "UIShared/Theme/Theme.h"

#include <QChildEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace vorlix {

namespace {

// The fifth level of the text's hierarchy: the faintest fill that still shows.
QColor quinary(const QPalette& palette)
{
    QColor color = Theme(palette).color(Theme::Role::Text);
    color.setAlphaF(0.08f);
    return color;
}

void makeClickThrough(QObject* child)
{
    // The cast yields null for a child that is no widget, and such a child is skipped.
    if (auto* widget = qobject_cast<QWidget*>(child))
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

ControlBarHoverButton::ControlBarHoverButton(qreal cornerRadius, QWidget* parent)
    : QAbstractButton(parent), m_cornerRadius(cornerRadius), m_row(new QHBoxLayout(this)), m_fade(new QVariantAnimation(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    m_fade->setDuration(fadeMilliseconds);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    // Equal start and end values give the animation a defined resting value of 0 before the first
    // hover.
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::pressed, this, [this] { fadeTowardsTarget(); });
    connect(this, &QAbstractButton::released, this, [this] { fadeTowardsTarget(); });
}

QSize ControlBarHoverButton::sizeHint() const
{
    return m_row->sizeHint();
}

void ControlBarHoverButton::setHovering(bool hovering)
{
    if (m_isHovering == hovering)
        return;
    m_isHovering = hovering;
    fadeTowardsTarget();
}

void ControlBarHoverButton::fadeTowardsTarget()
{
    const qreal current = m_fade->currentValue().isValid() ? m_fade->currentValue().toReal() : 0;
    // qFuzzyCompare is unreliable when one side is 0, so both sides are shifted by 1: at rest 1 is
    // compared with 1, on hover 1 with 2. A running animation is never skipped, as its end value
    // may be the old target.
    if (qFuzzyCompare(1 + current, 1 + targetBackgroundOpacity()) && m_fade->state() != QAbstractAnimation::Running)
        return;
    m_fade->stop();
    // A reversal starts from the opacity reached so far, which avoids a jump: leaving at 0.4 fades
    // from 0.4 to 0, again over the full duration.
    m_fade->setStartValue(current);
    m_fade->setEndValue(targetBackgroundOpacity());
    m_fade->start();
}

bool ControlBarHoverButton::event(QEvent* event)
{
    if (event->type() == QEvent::ChildPolished)
        makeClickThrough(static_cast<QChildEvent*>(event)->child());
    if (event->type() == QEvent::HoverEnter)
        setHovering(true);
    else if (event->type() == QEvent::HoverLeave)
        setHovering(false);
    return QAbstractButton::event(event);
}

void ControlBarHoverButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    FocusRing::drawIfShown(painter, *this, rect(), m_cornerRadius);
    const qreal opacity = m_fade->currentValue().isValid() ? m_fade->currentValue().toReal() : 0;
    if (opacity <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter's opacity multiplies the fill's own alpha of 0.08, so halfway through the fade
    // the background shows at 0.04.
    painter.setOpacity(opacity);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(shape, quinary(palette()));
}

PopoverPickerRowButton::PopoverPickerRowButton(QWidget* parent) : QAbstractButton(parent), m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::pressed, this, [this] { update(); });
    connect(this, &QAbstractButton::released, this, [this] { update(); });
}

QSize PopoverPickerRowButton::sizeHint() const
{
    return m_row->sizeHint();
}

bool PopoverPickerRowButton::event(QEvent* event)
{
    if (event->type() == QEvent::ChildPolished)
        makeClickThrough(static_cast<QChildEvent*>(event)->child());
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        m_isHovering = event->type() == QEvent::HoverEnter;
        update();
    }
    return QAbstractButton::event(event);
}

bool PopoverPickerRowButton::hitButton(const QPoint& position) const
{
    // The hit area is the same rounded shape that paintEvent fills, so a click in the cut-off
    // corners, such as at point (0, 0), does not press the row.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    return shape.contains(position);
}

void PopoverPickerRowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    FocusRing::drawIfShown(painter, *this, rect(), cornerRadius);
    const qreal opacity = highlightOpacity(isDown(), m_isHovering);
    if (opacity <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme(palette()).color(Theme::Role::Accent);
    fill.setAlphaF(float(opacity));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, fill);
}

} // namespace vorlix
