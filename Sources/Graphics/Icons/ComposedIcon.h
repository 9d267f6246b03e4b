#pragma once

#include "Graphics/Icons/IconColor.h"

#include <QImage>
#include <QRectF>

#include <optional>
#include <string>

class QPainter;

namespace vorlix {

// An app icon drawn, not stored: one symbol over a gradient of a colour inside a square, with
// the rounded corners of an app icon (and a hairline border inside them) or square corners.
// Colours are colour texts (IconColor); "accentColor" stands for `accent`.
struct ComposedIcon {
    double size = 0;
    bool roundCorners = true;
    std::optional<std::string> iconSymbol;
    // The symbol is the name of one of the application's own pictures rather than of the
    // symbol catalogue.
    bool customSymbol = false;
    std::optional<std::string> accent;
    std::optional<std::string> foreground;
    std::optional<std::string> background;

    static constexpr const char* fallbackSymbol = "star.fill";
    // The share of the side the symbol takes.
    static constexpr double symbolShare = 0.6;

    // Whether the catalogue holds the name; false for no name.
    static bool isValidSymbol(const std::optional<std::string>& name);
    // Whether the application has a picture of that name; false for no name.
    static bool isValidCustomSymbol(const std::optional<std::string>& name);

    // The icon in the `size` square whose top-left corner is `origin`.
    void paint(QPainter& painter, QPointF origin, ColorScheme scheme) const;
    // The icon alone on transparency, `size` × `scale` pixels a side (at that pixel ratio).
    QImage image(double scale, ColorScheme scheme) const;
};

} // namespace vorlix
