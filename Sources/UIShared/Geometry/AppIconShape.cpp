/*
 * Turns a square into a rounded outline whose corners stay concentric at different insets.
 */
#include "UIShared/Geometry/AppIconShape.h"

#include <algorithm>

namespace vorlix {

QPainterPath AppIconShape::path(const QRectF& square) const
{
    const QRectF shape = square.adjusted(inset, inset, -inset, -inset);
    const double side = std::min(square.width(), square.height());
    // Side 100 and inset 10 give 12.5; inset 30 gives 0, square corners.
    const double radius = std::max(0.0, side * cornerShare - inset);
    QPainterPath outline;
    outline.addRoundedRect(shape, radius, radius);
    return outline;
}

} // namespace vorlix
