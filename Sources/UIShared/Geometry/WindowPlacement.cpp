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

} // namespace vorlix
