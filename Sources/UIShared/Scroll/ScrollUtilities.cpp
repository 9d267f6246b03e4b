#include "UIShared/Scroll/ScrollUtilities.h"

#include "UIShared/Views/AnimationTimingCurve.h"

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace vorlix {

QPointF contentOffset(const QAbstractScrollArea& area)
{
    return { static_cast<double>(area.horizontalScrollBar()->value()), static_cast<double>(area.verticalScrollBar()->value()) };
}

QSizeF documentSize(const QAbstractScrollArea& area)
{
    if (const auto* scrollArea = qobject_cast<const QScrollArea*>(&area)) {
        const auto* document = scrollArea->widget();
        return document ? QSizeF(document->size()) : QSizeF(0, 0);
    }
    const QSize visible = area.viewport()->size();
    const auto* h = area.horizontalScrollBar();
    const auto* v = area.verticalScrollBar();
    return { static_cast<double>(visible.width() + h->maximum() - h->minimum()), static_cast<double>(visible.height() + v->maximum() - v->minimum()) };
}

QPointF maxContentOffset(const QAbstractScrollArea& area)
{
    const QSizeF document = documentSize(area);
    const QSize visible = area.viewport()->size();
    return { std::max(0.0, document.width() - visible.width()), std::max(0.0, document.height() - visible.height()) };
}

bool isNearBottom(const QAbstractScrollArea& area, double threshold)
{
    const double visible = area.viewport()->height();
    const double content = documentSize(area).height();
    if (content <= visible + threshold)
        return true;
    return contentOffset(area).y() + visible >= content - threshold;
}

void scrollToBottom(QAbstractScrollArea& area, ScrollAnimation animation)
{
    auto* bar = area.verticalScrollBar();
    const int target = static_cast<int>(maxContentOffset(area).y());
    if (animation == ScrollAnimation::Immediate) {
        bar->setValue(target);
        return;
    }
    auto* scroll = new QPropertyAnimation(bar, "value", bar);
    scroll->setDuration(scrollToBottomMilliseconds);
    scroll->setEasingCurve(systemEaseInOut());
    scroll->setStartValue(bar->value());
    scroll->setEndValue(target);
    scroll->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace vorlix
