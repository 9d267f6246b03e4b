#include "Graphics/Geometry/AppIconShape.h"

#include <algorithm>

namespace vorlix {

QPainterPath AppIconShape::path(const QRectF& rect) const
{
    // The icon is always square: in a wider or taller frame it sits centred at the smaller side.
    const double side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const QRectF shape = square.adjusted(inset, inset, -inset, -inset);
    const double radius = std::max(0.0, side * cornerShare - inset);
    QPainterPath outline;
    outline.addRoundedRect(shape, radius, radius);
    return outline;
}

} // namespace vorlix
