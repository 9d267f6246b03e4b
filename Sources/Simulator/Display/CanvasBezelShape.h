#pragma once

#include "Simulator/Display/VectorPath.h"

#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <vector>

namespace vorlix {

// The outline of a simulated device's screen, fitted into whatever rectangle it fills: from the
// bezel's outline (only its proportions matter) or, without one, a rounded rectangle whose radius
// is a fraction of the shorter side. Canvas and overlays clip to it; nothing is cached.
struct CanvasBezelShape {
    std::optional<QPainterPath> bezelPath;
    std::optional<double> cornerRadiusFraction;
    // Points the outline moves inwards (positive) or outwards (negative).
    double insetAmount = 0;

    CanvasBezelShape inset(double amount) const;
    QPainterPath path(const QRectF& rect) const;

    // Each subpath starts at a move; a close does not end one.
    static std::vector<QPainterPath> subpaths(const QPainterPath& path);
};

QPainterPath painterPath(const VectorPath& path);

} // namespace vorlix
