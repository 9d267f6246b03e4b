/*
 * Checks what SimulatorCanvas paints and which overlay it puts over the simulator's screen.
 * Pictures taken with grab() are probed at chosen pixels for the rounded outline and the band,
 * using a plain red widget as the screen. The other tests set loading and error states through the
 * configuration and look at the overlays, the opacity of the content and the feedback button.
 */
#include "SimulatorViews/SimulatorCanvas.h"
#include "SimulatorViews/SimulatorOverlays.h"

#include <QGraphicsOpacityEffect>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using C = SimulatorHostError::Case;

QWidget* redScreen()
{
    auto* content = new QWidget;
    // A plain QWidget doesn't paint its palette's window colour by itself when it is a child, so
    // without this the pixel checks would find no red.
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Qt::red);
    content->setPalette(palette);
    return content;
}

double contentOpacity(const SimulatorCanvas& canvas)
{
    // The cast is unchecked: it needs content that carries a QGraphicsOpacityEffect.
    return static_cast<QGraphicsOpacityEffect*>(canvas.content()->graphicsEffect())->opacity();
}

TEST(SimulatorCanvasTest, TheScreenIsCutToItsOutlineWithABandAroundIt)
{
    // 200 × 400 once the 26 points of margin are off: the screen fills it.
    SimulatorCanvas canvas({ .cornerRadius = 0.2, .aspectRatio = 0.5 }, redScreen());
    // The screen covers x from 26 to 226 and y from 26 to 426. So x = 30 is 4 pixels inside the
    // left edge, x = 23 is 3 pixels outside it, and x = 5 is well out in the margin.
    canvas.resize(252, 452);
    const QImage picture = canvas.grab().toImage();
    EXPECT_EQ(picture.pixelColor(126, 226), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(30, 226), QColor(Qt::red));
    // The rounded corner is cut off, and the band lies just outside the edge, not beyond.
    EXPECT_NE(picture.pixelColor(28, 28), QColor(Qt::red));
    EXPECT_NE(picture.pixelColor(23, 226), picture.pixelColor(5, 226));
    EXPECT_EQ(picture.pixelColor(5, 226), picture.pixelColor(2, 2));
}

TEST(SimulatorCanvasTest, WithoutAShapeTheScreenIsAPlainRectangleWithNoBand)
{
    // No radius, zero and a negative radius must all look alike. The pixel at (27, 27) is one step
    // inside the corner and would be cut off by a rounded shape.
    for (const std::optional<double> radius : { std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-1.0) }) {
        SimulatorCanvas canvas({ .cornerRadius = radius, .aspectRatio = 0.5 }, redScreen());
        canvas.resize(252, 452);
        const QImage picture = canvas.grab().toImage();
        EXPECT_EQ(picture.pixelColor(27, 27), QColor(Qt::red));
        EXPECT_EQ(picture.pixelColor(23, 226), picture.pixelColor(2, 2));
    }
}

TEST(SimulatorCanvasTest, AnErrorWinsOverLoadingAndHidesTheScreen)
{
    SimulatorCanvas canvas({ .loadingInfo = SimulatorLoadingInfo { "Booting", std::nullopt, std::nullopt } }, redScreen());
    canvas.resize(300, 500);
    EXPECT_TRUE(canvas.loadingOverlay());
    EXPECT_EQ(contentOpacity(canvas), 0);

    // The copy still carries the loading info, so both states are set at once and the error has to
    // take precedence.
    auto configuration = canvas.configuration();
    configuration.error = std::make_exception_ptr(SimulatorHostError(C::deviceNotBooted));
    canvas.setConfiguration(configuration);
    EXPECT_FALSE(canvas.loadingOverlay());
    ASSERT_TRUE(canvas.errorOverlay());
    EXPECT_EQ(canvas.errorOverlay()->message(), SimulatorHostError(C::deviceNotBooted).displayDescription());
    EXPECT_EQ(contentOpacity(canvas), 0);

    // An empty configuration clears the error and the loading info together, which is what brings
    // the content back to full opacity.
    canvas.setConfiguration({});
    EXPECT_FALSE(canvas.errorOverlay());
    EXPECT_EQ(contentOpacity(canvas), 1);
}

TEST(SimulatorCanvasTest, FeedbackIsOfferedForSimulatorErrorsWhenThereIsAnAction)
{
    std::vector<SimulatorHostError> reported;
    const auto report = [&](const SimulatorHostError& error) { reported.push_back(error); };
    const struct {
        const char* name;
        std::exception_ptr error;
        // An empty action means there is nobody to report to, so no button is offered even for a
        // simulator error.
        SimulatorCanvas::ReportBug action;
        bool button;
        std::string message;
    } cases[] = {
        { "simulator error", std::make_exception_ptr(SimulatorHostError(C::deviceNotBooted)), report, true,
            SimulatorHostError(C::deviceNotBooted).displayDescription() },
        { "no action", std::make_exception_ptr(SimulatorHostError(C::deviceNotBooted)), nullptr, false,
            SimulatorHostError(C::deviceNotBooted).displayDescription() },
        { "another error", std::make_exception_ptr(std::runtime_error("display lost")), report, false, "display lost" },
    };
    for (const auto& c : cases) {
        SimulatorCanvas canvas({ .error = c.error, .onReportBug = c.action }, redScreen());
        canvas.resize(400, 700);
        ASSERT_TRUE(canvas.errorOverlay()) << c.name;
        EXPECT_EQ(canvas.errorOverlay()->message(), c.message) << c.name;
        // findChild() searches the whole widget tree, so the cases without a button also require
        // that no other push button exists in the canvas.
        auto* button = canvas.findChild<QPushButton*>();
        ASSERT_EQ(button != nullptr, c.button) << c.name;
        if (button) {
            EXPECT_EQ(button->text(), "Send feedback");
            button->click();
        }
    }
    // One of the three cases has a button, so one report is due. No event loop runs between the
    // click and this count, so the action has to be called during the click.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front(), SimulatorHostError(C::deviceNotBooted));
}

} // namespace
} // namespace vorlix
