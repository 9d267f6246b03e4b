/*
 * Draws eight spokes around the centre and moves the darkest one on at each timer tick. The show
 * and hide events start and stop the timer, so a hidden indicator costs no repaints.
 */
#include "App/Kit/BusyIndicator.h"

#include "UIShared/Theme/Theme.h"

#include <QPainter>
#include <QPen>
#include <QTimer>

#include <algorithm>

namespace vorlix {

BusyIndicator::BusyIndicator(int side, QWidget* parent) : QWidget(parent), m_side(side), m_timer(new QTimer(this))
{
    setFixedSize(side, side);
    // Eight steps of 80 ms make one turn in 640 ms.
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 8;
        update();
    });
}

void BusyIndicator::freeze()
{
    // The flag outlasts the stopped timer: without it the next showEvent would start the turning
    // again.
    m_frozen = true;
    m_timer->stop();
    m_step = 0;
    update();
}

void BusyIndicator::showEvent(QShowEvent*)
{
    if (!m_frozen)
        m_timer->start();
}

void BusyIndicator::hideEvent(QHideEvent*)
{
    m_timer->stop();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = m_side / 2.0;
    const QColor base = Theme(palette()).color(Theme::Role::SecondaryText);
    for (int i = 0; i < 8; ++i) {
        // Adding 8 before the second remainder keeps negative differences in 0 to 7. At step 2,
        // spoke 2 gets alpha 1.0, spoke 1 about 0.91 and spoke 3, the furthest behind, about 0.34.
        QColor spoke = base;
        // The spoke at the current step is darkest, the ones behind it fade.
        spoke.setAlphaF(0.25 + 0.75 * (((i - m_step) % 8 + 8) % 8 == 0 ? 1.0 : 1.0 - (((m_step - i) % 8 + 8) % 8) / 8.0));
        painter.setPen(QPen(spoke, std::max(1.5, m_side / 8.0), Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(i * 45.0);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

} // namespace vorlix
