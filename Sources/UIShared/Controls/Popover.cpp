#include "UIShared/Controls/Popover.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace vorlix {

void showPopover(QWidget* content, QWidget* trigger, PopoverEdge edge)
{
    content->setParent(trigger, Qt::Popup | Qt::FramelessWindowHint);
    content->setAttribute(Qt::WA_DeleteOnClose);
    content->adjustSize();
    const QPoint origin = trigger->mapToGlobal(QPoint(0, 0));
    QPoint at(origin.x() + (trigger->width() - content->width()) / 2,
        edge == PopoverEdge::below ? origin.y() + trigger->height() + 2 : origin.y() - content->height() - 2);
    if (const QScreen* screen = trigger->screen()) {
        const QRect available = screen->availableGeometry();
        at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - content->width())));
        at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() - content->height())));
    }
    content->move(at);
    content->show();
}

} // namespace vorlix
