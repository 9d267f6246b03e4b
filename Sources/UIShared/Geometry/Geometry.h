#pragma once

#include <QPointF>
#include <QRectF>

#include <concepts>

namespace vorlix {

// a + (b − a) × t, with t not clamped (so 1.5 goes past b).
template<std::floating_point T>
T lerp(T a, T b, double t)
{
    return a + (b - a) * static_cast<T>(t);
}

// b when the flag is set, else a.
inline double select(bool flag, double a, double b)
{
    return flag ? b : a;
}

double distance(QPointF from, QPointF to);
QPointF interpolated(QPointF from, QPointF to, double amount);
QRectF interpolated(const QRectF& from, const QRectF& to, double amount);
// The point on the rectangle's outline nearest to `point`; of equally near candidates the left
// edge's wins, then the right, the top and the bottom.
QPointF nearestPointOnEdge(const QRectF& rect, QPointF point);

// The eight anchor points of a rectangle (y grows downwards, so "top" is the smallest y).
QPointF topLeading(const QRectF& rect);
QPointF top(const QRectF& rect);
QPointF topTrailing(const QRectF& rect);
QPointF leading(const QRectF& rect);
QPointF trailing(const QRectF& rect);
QPointF bottomLeading(const QRectF& rect);
QPointF bottom(const QRectF& rect);
QPointF bottomTrailing(const QRectF& rect);

} // namespace vorlix
