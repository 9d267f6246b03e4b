#pragma once

#include <QRectF>

class QPainter;
class QPalette;
class QStyleOption;
class QWidget;

namespace vorlix {

// Where the keyboard is: one ring in the accent colour just inside the control that has it, the
// same for the controls that draw themselves and for those the style draws. A control that Tab
// reaches and that shows nothing of it leaves the user pressing Space on a control they cannot
// see.
class FocusRing {
public:
    static constexpr qreal width = 2;

    // The control has the keyboard and the keyboard took it there (Tab, Backtab, a shortcut),
    // rather than a click: as the style judges its own focus frames.
    static bool isShown(const QWidget& widget);
    // The same for a control the style draws from `option`.
    static bool isShown(const QStyleOption& option);

    // The ring just inside `bounds`, its corners rounded by `radius` (the control's own shape).
    static void draw(QPainter& painter, const QPalette& palette, const QRectF& bounds, qreal radius);
    // Draws it when it is shown.
    static void drawIfShown(QPainter& painter, const QWidget& widget, const QRectF& bounds, qreal radius);
};

} // namespace vorlix
