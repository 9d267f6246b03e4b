#pragma once

#include "Simulator/Display/DeviceOrientation.h"
#include "Simulator/Display/CanvasBezelShape.h"

#include <QPainterPath>
#include <QRectF>
#include <QSize>

#include <optional>

namespace vorlix {

// Where a simulator's screen goes inside the space its canvas is offered, and how it is turned:
// everything derived afresh from the canvas's inputs.
struct SimulatorCanvasLayout {
    static constexpr double strokeWidth = 10;
    static constexpr double outerPadding = 16;

    std::optional<QPainterPath> bezelPath;
    // Only the image's size matters here.
    std::optional<QSize> bezelImageSize;
    // The screen's corner radius as a fraction of its shorter side.
    std::optional<double> cornerRadius;
    // Width ÷ height of the screen held upright.
    std::optional<double> aspectRatio;
    DeviceOrientation orientation = DeviceOrientation::portrait;

    CanvasBezelShape screenShape() const { return { bezelPath, cornerRadius, 0 }; }
    bool hasScreenShape() const { return bezelPath || (cornerRadius && *cornerRadius > 0); }
    // The given ratio, else the outline's, else the image's; a flat outline gives none and then
    // the image is not asked.
    std::optional<double> intrinsicAspectRatio() const;
    // As the screen is shown: turned sideways in landscape.
    std::optional<double> displayAspectRatio() const;

    // The turned screen: the largest rectangle of the display ratio inside `bounds` less the
    // padding and rim on every side, centred.
    QRectF screenRect(const QRectF& bounds) const;
    // Clockwise, in radians, with y growing downwards.
    double angle() const;
    // The screen before turning, centred on the same point.
    QRectF unrotatedRect(const QRectF& screen) const;
    // From the unrotated screen's coordinates to the canvas's.
    QTransform screenTransform(const QRectF& screen) const;
};

} // namespace vorlix
