#pragma once

#include <QPainterPath>
#include <QRectF>

namespace vorlix {

// The outline of an app icon: a rounded square centred in the frame at its smaller side, whose
// corners are a fixed share of that side, inset by `inset` points (a negative inset grows it,
// corners with it).
struct AppIconShape {
    double inset = 0;

    AppIconShape insetBy(double amount) const { return AppIconShape { inset + amount }; }

    // The share of the side that a corner's radius takes.
    static constexpr double cornerShare = 0.225;

    QPainterPath path(const QRectF& rect) const;
};

} // namespace vorlix
