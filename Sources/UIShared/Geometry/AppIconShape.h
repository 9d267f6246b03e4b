#pragma once

#include <QPainterPath>
#include <QRectF>

namespace vorlix {

// The outline of an app icon in a square: a rounded square whose corners are a fixed share of
// its side, inset by `inset` points (a negative inset grows it, corners with it).
struct AppIconShape {
    double inset = 0;

    // The share of the side that a corner's radius takes.
    static constexpr double cornerShare = 0.225;

    QPainterPath path(const QRectF& square) const;
};

} // namespace vorlix
