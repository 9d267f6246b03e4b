#include "UIShared/Geometry/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vorlix {

QPoint placedWithin(const QRect& available, QPoint topLeft, QSize size)
{
    if (!available.isValid())
        return topLeft;
    const int x
        = std::clamp(topLeft.x(), available.left(), std::max(available.left(), available.left() + available.width() - size.width()));
    const int y = std::clamp(topLeft.y(), available.top(), std::max(available.top(), available.top() + available.height() - size.height()));
    return { x, y };
}

void moveWithinScreen(QWidget& window, QPoint topLeft)
{
    QScreen* screen = QGuiApplication::screenAt(topLeft + QPoint(window.width() / 2, window.height() / 2));
    if (!screen)
        screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    // Before the first show the frame is the window itself.
    const QSize size = window.isVisible() ? window.frameGeometry().size() : window.size();
    window.move(screen ? placedWithin(screen->availableGeometry(), topLeft, size) : topLeft);
}

QPoint cascadedFrom(const QRect& available, const QRect& previous, QSize size, int step)
{
    QPoint next = previous.topLeft() + QPoint(step, step);
    if (available.isValid()) {
        if (next.y() + size.height() > available.top() + available.height())
            next.setY(available.top());
        if (next.x() + size.width() > available.left() + available.width())
            next.setX(available.left());
    }
    return placedWithin(available, next, size);
}

void cascadeAfter(QWidget& window, const QWidget& previous)
{
    // About a title bar's height: each window's title stays in sight below the one before.
    constexpr int step = 28;
    const QRect frame = previous.frameGeometry();
    const QSize size = window.size() + (frame.size() - previous.geometry().size());
    const QScreen* screen = previous.screen() ? previous.screen() : QGuiApplication::primaryScreen();
    window.move(cascadedFrom(screen ? screen->availableGeometry() : QRect(), frame, size, step));
}

} // namespace vorlix
