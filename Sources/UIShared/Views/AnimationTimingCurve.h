#pragma once

#include <QEasingCurve>

#include <array>

namespace vorlix {

// The named timing curves of the application's animations: cubic Béziers from (0, 0) to (1, 1).
enum class AnimationTimingCurve { easeOut, easeIn, easeInOut };

// c1x, c1y, c2x, c2y.
std::array<float, 4> controlPoints(AnimationTimingCurve curve);
// The curve as Qt's animations take it.
QEasingCurve easingCurve(AnimationTimingCurve curve);
// The platform's plain ease-in-ease-out (0.42, 0, 0.58, 1), which unnamed animations use.
QEasingCurve systemEaseInOut();
// The platform's plain ease-out (0, 0, 0.58, 1).
QEasingCurve systemEaseOut();
// A cubic Bézier timing curve through the given control points.
QEasingCurve bezierEasingCurve(double c1x, double c1y, double c2x, double c2y);

} // namespace vorlix
