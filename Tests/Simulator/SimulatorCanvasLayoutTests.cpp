/*
 * Checks the geometry of SimulatorCanvasLayout without painting anything: where the screen goes in
 * the offered space, how a turned device is laid out, and when the screen has a shape to be cut
 * to. The tables fill the layout by position: outline path, image size, corner radius fraction,
 * given aspect ratio, orientation. The ratio decides the screen rectangle, and that rectangle is
 * the input for the unrotated rectangle and the transform.
 */
#include "SimulatorViews/SimulatorCanvasLayout.h"

#include <gtest/gtest.h>

#include <numbers>

namespace vorlix {
namespace {

using O = DeviceOrientation;

// Ratios are width over height, so box(1, 4) stands for 0.25, and box(1, 0) has no usable ratio.
QPainterPath box(double width, double height)
{
    QPainterPath path;
    path.addRect(0, 0, width, height);
    return path;
}

TEST(SimulatorCanvasLayoutTest, TheScreenTakesTheLargestRectangleOfItsRatioInsideTheMargin)
{
    const QRectF offered(0, 0, 452, 852); // 400 × 800 once 26 points go on every side
    // A ratio of 0.25 in the 400 × 800 space gives 800 high and 200 wide, centred at x = 26 + (400
    // - 200) / 2 = 126. In landscape 0.5 becomes 2.0, which gives 400 × 200 at y = 26 + (800 -
    // 200) / 2 = 326. The flat outline ends the search: had the 10 × 40 image been asked, the
    // screen would be 200 wide, not 400.
    const struct {
        const char* name;
        SimulatorCanvasLayout layout;
        std::optional<double> display;
        QRectF screen;
    } cases[] = {
        { "given ratio", { std::nullopt, std::nullopt, std::nullopt, 0.25, O::portrait }, 0.25, { 126, 26, 200, 800 } },
        { "ratio before outline and image", { box(1, 1), QSize(10, 10), std::nullopt, 0.5, O::portrait }, 0.5, { 26, 26, 400, 800 } },
        { "outline's ratio", { box(1, 4), QSize(10, 10), std::nullopt, std::nullopt, O::portrait }, 0.25, { 126, 26, 200, 800 } },
        { "flat outline: no ratio, image not asked", { box(1, 0), QSize(10, 40), std::nullopt, std::nullopt, O::portrait },
            std::nullopt, { 26, 26, 400, 800 } },
        { "image's ratio", { std::nullopt, QSize(10, 40), std::nullopt, std::nullopt, O::portrait }, 0.25, { 126, 26, 200, 800 } },
        { "empty image", { std::nullopt, QSize(0, 40), std::nullopt, std::nullopt, O::portrait }, std::nullopt, { 26, 26, 400, 800 } },
        { "nothing: fills the space less 26", {}, std::nullopt, { 26, 26, 400, 800 } },
        { "landscape left turns the ratio", { std::nullopt, std::nullopt, std::nullopt, 0.5, O::landscapeLeft }, 2.0,
            { 26, 326, 400, 200 } },
        { "landscape right too", { std::nullopt, std::nullopt, std::nullopt, 0.5, O::landscapeRight }, 2.0, { 26, 326, 400, 200 } },
        { "upside down keeps it", { std::nullopt, std::nullopt, std::nullopt, 0.5, O::portraitUpsideDown }, 0.5,
            { 26, 26, 400, 800 } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.layout.displayAspectRatio(), c.display) << c.name;
        EXPECT_EQ(c.layout.screenRect(offered), c.screen) << c.name;
    }
}

TEST(SimulatorCanvasLayoutTest, LandscapeIsLaidOutUprightAndTurned)
{
    const struct {
        O orientation;
        double angle;
        QSizeF unrotated;
    } cases[] = {
        { O::portrait, 0, { 400, 200 } },
        { O::landscapeLeft, -std::numbers::pi / 2, { 200, 400 } },
        { O::portraitUpsideDown, std::numbers::pi, { 400, 200 } },
        { O::landscapeRight, std::numbers::pi / 2, { 200, 400 } },
    };
    // The centre is (226, 426). For landscape the upright rectangle swaps the sides around that
    // point and becomes 200 × 400 at (126, 226).
    const QRectF screen(26, 326, 400, 200);
    for (const auto& c : cases) {
        SimulatorCanvasLayout layout { std::nullopt, std::nullopt, std::nullopt, 0.5, c.orientation };
        // Radians. The y axis points down in Qt, so a negative angle turns anticlockwise on the
        // screen.
        EXPECT_DOUBLE_EQ(layout.angle(), c.angle);
        const QRectF upright = layout.unrotatedRect(screen);
        EXPECT_EQ(upright.size(), c.unrotated);
        EXPECT_EQ(upright.center(), screen.center());
        // Turned, the upright screen covers the shown one exactly.
        EXPECT_EQ(layout.screenTransform(screen).mapRect(upright), screen);
    }
    // Turning left brings the upright screen's top edge to the left side.
    SimulatorCanvasLayout left { std::nullopt, std::nullopt, std::nullopt, 0.5, O::landscapeLeft };
    const QRectF upright = left.unrotatedRect(screen);
    // mapRect() gives the same rectangle for a left and a right turn, so a single point is needed
    // to tell the direction. The top middle (226, 226) lies 200 above the centre and must land 200
    // to its left, at (26, 426).
    const QPointF topMiddle = left.screenTransform(screen).map(QPointF(upright.center().x(), upright.top()));
    // A tolerance, because a quarter turn computed in doubles can leave a tiny remainder.
    EXPECT_NEAR(topMiddle.x(), screen.left(), 1e-9);
    EXPECT_NEAR(topMiddle.y(), screen.center().y(), 1e-9);
}

TEST(SimulatorCanvasLayoutTest, AScreenShapeNeedsAnOutlineOrAPositiveRadius)
{
    const struct {
        std::optional<QPainterPath> path;
        std::optional<double> radius;
        bool hasShape;
    } cases[] = {
        { std::nullopt, std::nullopt, false },
        { std::nullopt, 0.0, false },
        { std::nullopt, -0.1, false },
        { std::nullopt, 0.1, true },
        { box(1, 2), std::nullopt, true },
    };
    for (const auto& c : cases) {
        SimulatorCanvasLayout layout { c.path, std::nullopt, c.radius, std::nullopt, O::portrait };
        EXPECT_EQ(layout.hasScreenShape(), c.hasShape);
        // The radius is handed on unchanged, even when it is zero or negative; hasScreenShape() is
        // what rules those out.
        EXPECT_EQ(layout.screenShape().cornerRadiusFraction, c.radius);
        EXPECT_EQ(layout.screenShape().insetAmount, 0);
    }
}

} // namespace
} // namespace vorlix
