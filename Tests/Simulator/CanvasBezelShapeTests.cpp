/*
 * Checks how a bezel shape turns a target rectangle into a painter path. Without an outline the
 * result is an inset rectangle whose corner radius is a fraction of its size; with one, the
 * outline is scaled to fit, centred and then moved in or out. Most tests build a shape from
 * outline, fraction and inset, call path() on a rectangle and compare bounds or probe points. The
 * last two look at the fields that inset() carries along and at how a path is split into subpaths.
 */
#include "Simulator/Display/CanvasBezelShape.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

QPainterPath rectanglePath(const QRectF& rect)
{
    // The path holds the rectangle's edges unscaled, so its bounding box equals the rectangle
    // passed in.
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// Where a rounded rectangle's corner lies tells its radius: the corner point itself is outside,
// a point one radius in along the diagonal's circle is on it.
bool hasCornerRadius(const QPainterPath& path, const QRectF& rect, double radius)
{
    const QPointF corner = rect.topLeft();
    // The arc crosses the corner's diagonal this far in on both axes: a radius of 20 gives 20 * (1
    // - 0.7071), about 5.86.
    const double along = radius * (1 - 1 / std::sqrt(2.0));
    // Three probes bracket the arc with half a unit of slack: for radius 20, 6.36 is inside while
    // 5.36 and 0.5 are outside. The radius must exceed about 1.7, or the first probe would already
    // be inside.
    return !path.contains(corner + QPointF(0.5, 0.5)) && path.contains(corner + QPointF(along + 0.5, along + 0.5))
        && !path.contains(corner + QPointF(along - 0.5, along - 0.5));
}

TEST(CanvasBezelShapeTest, WithoutAnOutlineTheRectangleIsInsetAndItsCornersFollowTheFraction)
{
    const QRectF rect(0, 0, 200, 400);
    const struct {
        // The radius is the fraction of the rectangle's shorter side less the inset: 0.1 * 200 =
        // 20, then 15 at inset 5 and 26 at inset -6. Zero and negative fractions give square
        // corners.
        std::optional<double> fraction;
        double inset;
        QRectF bounds;
        double radius; // 0: square corners
    } cases[] = {
        { std::nullopt, 0, rect, 0 },
        { std::nullopt, 7, rect.adjusted(7, 7, -7, -7), 0 },
        { 0.0, 3, rect.adjusted(3, 3, -3, -3), 0 },
        { -0.2, 0, rect, 0 },
        { 0.1, 0, rect, 20 },
        { 0.1, 5, rect.adjusted(5, 5, -5, -5), 15 },
        { 0.1, -6, rect.adjusted(-6, -6, 6, 6), 26 },
        // The radius cannot go below zero: square corners.
        { 0.1, 30, rect.adjusted(30, 30, -30, -30), 0 },
    };
    for (const auto& c : cases) {
        const QPainterPath path = CanvasBezelShape { std::nullopt, c.fraction, 0 }.inset(c.inset).path(rect);
        EXPECT_EQ(path.boundingRect(), c.bounds) << c.inset;
        if (c.radius == 0)
            EXPECT_TRUE(path.contains(c.bounds.topLeft() + QPointF(0.5, 0.5))) << c.inset;
        else
            EXPECT_TRUE(hasCornerRadius(path, c.bounds, c.radius)) << c.inset;
    }
}

TEST(CanvasBezelShapeTest, InsetsOfHalfTheShorterSideOrMoreLeaveNothing)
{
    const QRectF rect(0, 0, 200, 400);
    // 100 is half of the width of 200, so the inset rectangle has no width left; 150 would turn it
    // inside out.
    for (const double inset : { 100.0, 150.0 }) {
        EXPECT_TRUE((CanvasBezelShape { std::nullopt, 0.1, inset }).path(rect).isEmpty()) << inset;
        EXPECT_TRUE((CanvasBezelShape { std::nullopt, std::nullopt, inset }).path(rect).isEmpty()) << inset;
    }
    // A flat or thin outline has no proportions to fit, whatever the inset.
    for (const QRectF& flat : { QRectF(0, 5, 10, 0), QRectF(3, 0, 0, 10) }) {
        QPainterPath line;
        line.moveTo(flat.topLeft());
        line.lineTo(flat.bottomRight());
        for (const double inset : { 0.0, 4.0, -4.0 })
            EXPECT_TRUE((CanvasBezelShape { line, std::nullopt, inset }).path(rect).isEmpty());
    }
}

TEST(CanvasBezelShapeTest, AnOutlineIsFittedUniformlyAndCentred)
{
    // The outline starts at (10, 10), so its own offset has to drop out of the fit. In 300 x 300
    // the scale is min(300/1, 300/2) = 150, giving 150 x 300 with 75 free on either side.
    const QPainterPath tall = rectanglePath(QRectF(10, 10, 1, 2));
    const struct {
        QRectF rect;
        QRectF expected;
    } cases[] = {
        { QRectF(0, 0, 300, 300), QRectF(75, 0, 150, 300) },
        { QRectF(10, 20, 100, 400), QRectF(10, 120, 100, 200) },
    };
    for (const auto& c : cases) {
        // The fraction of 0.4 is set although an outline is present: the outline decides the
        // shape.
        const CanvasBezelShape shape { tall, 0.4, 0 };
        EXPECT_EQ(shape.path(c.rect).boundingRect(), c.expected);
        EXPECT_EQ(shape.path(c.rect).elementCount(), tall.elementCount()) << "the fitted outline, not stroked";
    }
}

TEST(CanvasBezelShapeTest, InsettingAnOutlineMovesItInOrOut)
{
    const CanvasBezelShape shape { rectanglePath(QRectF(0, 0, 1, 2)), std::nullopt, 0 };
    const QRectF rect(0, 0, 300, 300);
    const struct {
        // The outline first fits as (75, 0, 150, 300); an inset of 5 then takes 5 off each side,
        // and -6 pushes each side out, even past the target rectangle.
        double inset;
        QRectF expected;
    } cases[] = {
        { 5, QRectF(80, 5, 140, 290) },
        { -6, QRectF(69, -6, 162, 312) },
    };
    for (const auto& c : cases) {
        const QRectF bounds = shape.inset(c.inset).path(rect).boundingRect();
        EXPECT_NEAR(bounds.left(), c.expected.left(), 1e-6) << c.inset;
        EXPECT_NEAR(bounds.top(), c.expected.top(), 1e-6) << c.inset;
        EXPECT_NEAR(bounds.width(), c.expected.width(), 1e-6) << c.inset;
        EXPECT_NEAR(bounds.height(), c.expected.height(), 1e-6) << c.inset;
    }
}

TEST(CanvasBezelShapeTest, InsetsAccumulateAndKeepTheOtherFields)
{
    const QPainterPath outline = rectanglePath(QRectF(0, 0, 1, 2));
    // Each call adds to the amount already held: 0 + 3 - 5 = -2.
    const CanvasBezelShape shape = CanvasBezelShape { outline, 0.25, 0 }.inset(3).inset(-5);
    EXPECT_EQ(shape.insetAmount, -2);
    EXPECT_EQ(shape.bezelPath, outline);
    EXPECT_EQ(shape.cornerRadiusFraction, 0.25);
}

TEST(CanvasBezelShapeTest, SubpathsStartAtMovesAndNotAtCloses)
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(1, 0);
    // Closing away from the start adds a line back to it, so the first part counts three elements:
    // move, line, closing line.
    path.closeSubpath();
    path.moveTo(5, 5);
    // A cubic curve takes three elements, two control points and the end point. With the move that
    // makes four, and index 3 is the end point.
    path.cubicTo(6, 5, 7, 6, 7, 7);
    const auto parts = CanvasBezelShape::subpaths(path);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].elementCount(), 3);
    EXPECT_EQ(parts[1].elementCount(), 4);
    EXPECT_EQ(parts[1].elementAt(3), QPointF(7, 7));
    EXPECT_TRUE(CanvasBezelShape::subpaths({}).empty());
}

} // namespace
} // namespace vorlix
