/*
 * Stateless arithmetic on floating-point points and rectangles: the interpolations go through
 * lerp, and the nearest-edge search compares its candidates by distance.
 */
#include "UIShared/Geometry/Geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vorlix {

double distance(QPointF from, QPointF to)
{
    return std::hypot(to.x() - from.x(), to.y() - from.y());
}

QPointF interpolated(QPointF from, QPointF to, double amount)
{
    return { lerp(from.x(), to.x(), amount), lerp(from.y(), to.y(), amount) };
}

QRectF interpolated(const QRectF& from, const QRectF& to, double amount)
{
    // The amount is not clamped, so a width going from 10 to 0 comes out as -5 at 1.5.
    return { lerp(from.x(), to.x(), amount), lerp(from.y(), to.y(), amount), lerp(from.width(), to.width(), amount),
        lerp(from.height(), to.height(), amount) };
}

QPointF nearestPointOnEdge(const QRectF& rect, QPointF point)
{
    // Clamping needs a width and height that are not negative. For a 10 by 10 rectangle at the
    // origin, the point (12, 4) clamps to (10, 4), which the right edge then offers at distance 2.
    const double cx = std::clamp(point.x(), rect.left(), rect.right());
    const double cy = std::clamp(point.y(), rect.top(), rect.bottom());
    const std::array<QPointF, 4> candidates { QPointF(rect.left(), cy), QPointF(rect.right(), cy), QPointF(cx, rect.top()), QPointF(cx, rect.bottom()) };
    QPointF best = candidates[0];
    double bestDistance = distance(best, point);
    for (const auto& candidate : candidates) {
        // Strictly less, so that a tie keeps the earlier candidate: from the middle of a square
        // the left edge's point stays.
        if (const double d = distance(candidate, point); d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

QPointF topLeading(const QRectF& rect) { return { rect.left(), rect.top() }; }
QPointF top(const QRectF& rect) { return { rect.center().x(), rect.top() }; }
QPointF topTrailing(const QRectF& rect) { return { rect.right(), rect.top() }; }
QPointF leading(const QRectF& rect) { return { rect.left(), rect.center().y() }; }
QPointF trailing(const QRectF& rect) { return { rect.right(), rect.center().y() }; }
QPointF bottomLeading(const QRectF& rect) { return { rect.left(), rect.bottom() }; }
QPointF bottom(const QRectF& rect) { return { rect.center().x(), rect.bottom() }; }
QPointF bottomTrailing(const QRectF& rect) { return { rect.right(), rect.bottom() }; }

} // namespace vorlix
