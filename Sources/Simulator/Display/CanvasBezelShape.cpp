/*
 * Turns a device outline into a painter path that fits a given rectangle, moved inwards or
 * outwards by an inset. A stored bezel path is scaled and centred, then stroked, and one contour
 * of the stroke becomes the result; without a bezel a plain or rounded rectangle is built
 * directly. VectorPath commands are converted with their coordinates unchanged, since fitting
 * makes their scale irrelevant.
 */
#include "Simulator/Display/CanvasBezelShape.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vorlix {

namespace {

double area(const QRectF& box)
{
    return box.width() * box.height();
}

// Scales by the smaller of the two ratios and splits the spare room evenly: a 50 by 100 box in a
// 200 by 200 rectangle doubles to 100 by 200 and starts 50 from the left. A box without width or
// height gives an empty path instead of a division by zero.
QPainterPath fitted(const QPainterPath& outline, const QRectF& rect)
{
    const QRectF box = outline.boundingRect();
    if (box.width() <= 0 || box.height() <= 0)
        return {};
    const double scale = std::min(rect.width() / box.width(), rect.height() / box.height());
    QTransform transform;
    // QTransform applies the last call first: points move to the origin, are scaled, then are
    // placed in the rectangle.
    transform.translate(rect.left() + (rect.width() - box.width() * scale) / 2, rect.top() + (rect.height() - box.height() * scale) / 2);
    transform.scale(scale, scale);
    transform.translate(-box.left(), -box.top());
    return transform.map(outline);
}

} // namespace

CanvasBezelShape CanvasBezelShape::inset(double amount) const
{
    // Insets add up, so inset(2).inset(3) moves the outline by 5.
    CanvasBezelShape copy = *this;
    copy.insetAmount += amount;
    return copy;
}

QPainterPath CanvasBezelShape::path(const QRectF& rect) const
{
    if (!bezelPath) {
        const QRectF inner = rect.adjusted(insetAmount, insetAmount, -insetAmount, -insetAmount);
        if (inner.width() <= 0 || inner.height() <= 0)
            return {};
        QPainterPath result;
        if (cornerRadiusFraction && *cornerRadiusFraction > 0) {
            // The radius shrinks with the inset so the corners stay concentric: a fraction of 0.2
            // in 100 by 200 gives 20, or 15 after an inset of 5. It is measured on the full
            // rectangle, not the inner one.
            const double radius = std::max(0.0, *cornerRadiusFraction * std::min(rect.width(), rect.height()) - insetAmount);
            result.addRoundedRect(inner, radius, radius);
        } else {
            result.addRect(inner);
        }
        return result;
    }

    // Fitting comes before the inset because the inset is in the rectangle's units, not in those
    // of the stored path.
    const QPainterPath outline = fitted(*bezelPath, rect);
    if (outline.isEmpty() || insetAmount == 0)
        return outline;
    // Stroking twice the inset gives a contour that far outside and one that far inside the
    // outline; the smaller or the larger of them is the moved outline. Qt's stroke overlaps
    // itself at the joins, so it is merged into plain contours first.
    QPainterPathStroker stroker;
    stroker.setWidth(2 * std::abs(insetAmount));
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    const std::vector<QPainterPath> parts = subpaths(stroker.createStroke(outline).simplified());
    if (parts.empty())
        return outline;
    const QPainterPath* chosen = &parts.front();
    for (const QPainterPath& part : parts) {
        const double candidate = area(part.boundingRect());
        const double current = area(chosen->boundingRect());
        if (insetAmount > 0 ? candidate < current : candidate > current)
            chosen = &part;
    }
    return *chosen;
}

std::vector<QPainterPath> CanvasBezelShape::subpaths(const QPainterPath& path)
{
    std::vector<QPainterPath> result;
    QPainterPath current;
    for (int index = 0; index < path.elementCount(); ++index) {
        const QPainterPath::Element element = path.elementAt(index);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            if (current.elementCount() > 0)
                result.push_back(current);
            current = QPainterPath();
            current.moveTo(element);
            break;
        case QPainterPath::LineToElement: current.lineTo(element); break;
        case QPainterPath::CurveToElement:
            // A cubic's two further points follow it as data elements.
            if (index + 2 < path.elementCount()) {
                current.cubicTo(element, path.elementAt(index + 1), path.elementAt(index + 2));
                // Skips the two data elements just used; the loop's own step moves past the
                // curve's first point.
                index += 2;
            }
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
    if (current.elementCount() > 0)
        result.push_back(current);
    return result;
}

QPainterPath painterPath(const VectorPath& path)
{
    QPainterPath result;
    for (const VectorPath::Element& element : path.elements)
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                // CurveTo stores its end point first, while cubicTo takes it last. The final
                // branch takes whatever is left, so a new element type needs a branch before it.
                if constexpr (std::is_same_v<E, VectorPath::MoveTo>)
                    result.moveTo(e.point.x, e.point.y);
                else if constexpr (std::is_same_v<E, VectorPath::LineTo>)
                    result.lineTo(e.point.x, e.point.y);
                else if constexpr (std::is_same_v<E, VectorPath::CurveTo>)
                    result.cubicTo(e.control1.x, e.control1.y, e.control2.x, e.control2.y, e.point.x, e.point.y);
                else
                    result.closeSubpath();
            },
            element);
    return result;
}

} // namespace vorlix
