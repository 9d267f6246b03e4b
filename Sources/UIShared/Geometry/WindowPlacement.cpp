/*
 * Works out where windows go so that they stay on screen. The functions on rectangles are pure
 * arithmetic; those on widgets read the screen and frame sizes from Qt, pass them on and move the
 * window. Where the free area is known, placedWithin has the last word on the position. Sizes
 * given to it are meant to include the frame.
 */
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
    // Left plus width is used because QRect::right() is one less. The inner max keeps the clamp's
    // bounds in order: a 1200 wide window in an area from 0 to 1000 would have -200 as its upper
    // bound, so 0 is taken.
    const int x
        = std::clamp(topLeft.x(), available.left(), std::max(available.left(), available.left() + available.width() - size.width()));
    const int y = std::clamp(topLeft.y(), available.top(), std::max(available.top(), available.top() + available.height() - size.height()));
    return { x, y };
}

void moveWithinScreen(QWidget& window, QPoint topLeft)
{
    // The screen is chosen by where the window's middle would land, so a corner slightly off a
    // screen still finds it.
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
        // Each axis wraps alone: in a 1000 by 800 area, a 400 by 300 window after one at (100,
        // 500) with step 28 would end at 828, so it goes to (128, 0).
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
    // Without a screen the empty rectangle is invalid, which leaves the cascaded position
    // unclamped.
    window.move(cascadedFrom(screen ? screen->availableGeometry() : QRect(), frame, size, step));
}

QRect centredWithin(const QRect& available, QSize size, QMargins frame, QSize minimum)
{
    const QSize thickness(frame.left() + frame.right(), frame.top() + frame.bottom());
    if (!available.isValid())
        return QRect(QPoint(0, 0), size + thickness);
    // The minimum is applied last and wins over the area; placedWithin then keeps the top-left
    // corner inside. With a frame 28 thick at the top, 1200 by 900 in a 1000 by 800 area becomes
    // 1000 by 772.
    const QSize fitted = size.boundedTo(available.size() - thickness).expandedTo(minimum);
    const QSize outer = fitted + thickness;
    const QPoint topLeft = available.topLeft() + QPoint((available.width() - outer.width()) / 2, (available.height() - outer.height()) / 2);
    return QRect(placedWithin(available, topLeft, outer), outer);
}

void centreOnScreen(QWidget& window, const QWidget* beside)
{
    // About a title bar's height, where no window shows how thick the manager's frames are.
    constexpr int titleBar = 28;
    const bool besideShown = beside && beside->isVisible();
    QScreen* screen = besideShown && beside->screen() ? beside->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A screen of its own X screen takes a window made there, not only moved there.
    window.setScreen(screen);
    QMargins frame(0, titleBar, 0, 0);
    if (besideShown) {
        const QRect outer = beside->frameGeometry();
        const QRect inner = beside->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    const QRect placed = centredWithin(screen->availableGeometry(), window.size(), frame, window.minimumSize());
    // Resizing counts the window without its frame, so the thickness added by centredWithin comes
    // off again.
    window.resize(placed.size().shrunkBy(frame));
    // A window's position is its frame's.
    window.move(placed.topLeft());
}

} // namespace vorlix
