#pragma once

#include <QMargins>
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

// Where a window whose frame is `size` opens after the window whose frame is `previous`: a step
// down and to the right of it, back at the top (or the left) of the free area when it would run
// past its bottom (or right) edge, and inside the area in any case.
QPoint cascadedFrom(const QRect& available, const QRect& previous, QSize size, int step);

// The same for a window not shown yet, after `previous` on its screen; its frame is taken to be
// as thick as `previous`'s.
void cascadeAfter(QWidget& window, const QWidget& previous);

// Where a window that follows no other opens on a screen whose free area is `available`: its
// frame, `frame` thicker than the window's `size`, in the middle of the area, the window made
// smaller where the frame would not fit (never below `minimum`). The frame's rectangle.
QRect centredWithin(const QRect& available, QSize size, QMargins frame, QSize minimum = {});

// The same for a window not shown yet, on the screen of `beside` (the window in front; none:
// the primary screen), its frame taken to be as thick as `beside`'s or, without it, a title
// bar's height thick at the top.
void centreOnScreen(QWidget& window, const QWidget* beside);

} // namespace vorlix
