#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <string>

class QPainter;

namespace vorlix {

// A labelled band with swallowtail ends drawn across an icon ("BETA", a build's name).
struct AppIconRibbon {
    // The four numbers are shares of the ribbon's own frame.
    struct Style {
        QColor foreground;
        QColor shadow;
        QColor text;
        double verticalPosition = 0;
        double height = 0;
        double iconInset = 0;
        double flapLength = 0;

        static const Style& standard();
    };

    std::string label;
    Style style = Style::standard();

    // The ribbon over whatever `frame` holds; the label is drawn as given, never translated.
    void paint(QPainter& painter, const QRectF& frame) const;

    // A copy of the picture stretched to `size` with the ribbon over it, at one pixel a point;
    // the picture itself when nothing can be drawn.
    static QImage render(const QImage& onto, const std::string& label, const Style& style, QSizeF size);
};

// One end of the band: the rectangle with a V cut into its left or right side, as deep as half
// the rectangle.
QPainterPath flapPath(const QRectF& rect, bool notchOnLeft);

} // namespace vorlix
