#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

#include <string_view>

class QPainter;

namespace vorlix {

// The transcript's symbols: a small SVG set of our own, bundled as a Qt resource, drawn in one
// colour. An unknown name draws nothing.
class TranscriptSymbols {
public:
    static bool contains(std::string_view name);
    // Draws the symbol centred in `box`, fitted to its smaller side, at the painter's opacity.
    static void draw(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color);
};

} // namespace vorlix
