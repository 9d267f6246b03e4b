/*
 * Maps each named curve to its two control points and turns such points into a Qt easing curve;
 * every easing built here goes through bezierEasingCurve().
 */
#include "UIShared/Views/AnimationTimingCurve.h"

#include <QPointF>

namespace vorlix {

std::array<float, 4> controlPoints(AnimationTimingCurve curve)
{
    switch (curve) {
    case AnimationTimingCurve::easeOut:
        return { 0.0f, 0.0f, 0.2f, 1.0f };
    case AnimationTimingCurve::easeIn:
        return { 0.4f, 0.0f, 1.0f, 1.0f };
    case AnimationTimingCurve::easeInOut:
        return { 0.4f, 0.0f, 0.2f, 1.0f };
    }
    // Reached only by a value outside the enumerators: control points on the two ends make the
    // curve linear.
    return { 0.0f, 0.0f, 1.0f, 1.0f };
}

QEasingCurve bezierEasingCurve(double c1x, double c1y, double c2x, double c2y)
{
    QEasingCurve easing(QEasingCurve::BezierSpline);
    // The start (0, 0) is implied; the segment has to end at (1, 1) for Qt to accept the spline as
    // an easing.
    easing.addCubicBezierSegment(QPointF(c1x, c1y), QPointF(c2x, c2y), QPointF(1, 1));
    return easing;
}

QEasingCurve systemEaseInOut()
{
    return bezierEasingCurve(0.42, 0, 0.58, 1);
}

QEasingCurve systemEaseOut()
{
    return bezierEasingCurve(0, 0, 0.58, 1);
}

QEasingCurve easingCurve(AnimationTimingCurve curve)
{
    const auto p = controlPoints(curve);
    return bezierEasingCurve(p[0], p[1], p[2], p[3]);
}

} // namespace vorlix
