#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace vorlix {

// Where a window of `size` goes when asked for `topLeft` on a screen whose free area is
// `available`: moved just far enough to lie inside it, and with its top-left corner inside when
// it is larger than the area. Without a window manager nobody else keeps windows on screen.
QPoint placedWithin(const QRect& available, QPoint topLeft, QSize size);

// Moves the window to `topLeft`, kept inside the free area of the screen that holds that point
// (the window's own screen, else the primary one).
void moveWithinScreen(QWidget& window, QPoint topLeft);

} // namespace vorlix
