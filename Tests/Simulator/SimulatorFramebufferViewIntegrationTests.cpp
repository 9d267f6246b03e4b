/*
 * Drives SimulatorFramebufferPlatformView with the displays of booted simulators and follows a
 * surface from the descriptor to the painted pixels. update() registers callbacks with a display,
 * the surface and damage callbacks change what contents() returns, and grab() shows what is
 * painted from it. Changes that come from the device or through those callbacks may arrive later,
 * so the tests spin the event loop until the view has caught up. Two tests call the registered
 * callbacks by hand to play late or unusual notifications.
 */
#include "Simulator/EmbeddedSimulatorTest.h"
#include "SimulatorViews/SimulatorFramebufferPlatformView.h"
#include "StandIns/SimFrameworks/DeviceIO.h"

#include <QImage>
#include <QWidget>

namespace vorlix {
namespace {

using test::awaitTask;
using test::spinUntil;

// The views are real widgets under the offscreen platform; their pictures are read back with
// grab(), and the displays are those of running simulators.
class FramebufferViewTest : public test::EmbeddedSimulatorTest {
protected:
    // Dereferenced without a check, so the device must have a main display. A new descriptor is
    // returned on each call, and the view still has to recognise the same display.
    CoreDisplayDescriptor displayOf(const CoreDevice& device) const { return *device.mainDisplayDescriptor(); }

    static QRgb framebufferPixel(const IOSurface& surface, int x, int y)
    {
        QRgb pixel = 0;
        surface.readConsistent([&](const std::uint8_t* pixels) {
            // Rows are addressed by bytesPerRow() because they may be longer than width × 4. Each
            // pixel is read as blue, green, red and one more byte, which is why the indices run
            // backwards. The caller keeps x and y inside the surface.
            const std::uint8_t* at = pixels + std::size_t(y) * surface.bytesPerRow() + std::size_t(x) * 4;
            pixel = qRgb(at[2], at[1], at[0]);
        });
        return pixel;
    }
};

TEST_F(FramebufferViewTest, OneDescriptorIsRegisteredOnceAndEachNewOneRearmsTheFirstFrame)
{
    const CoreDevice first = booted("First");
    const CoreDevice second = booted("Second");
    SimulatorFramebufferPlatformView view;
    int firstFrames = 0;
    view.onFirstFrame = [&] { ++firstFrames; };

    view.update(displayOf(first));
    ASSERT_TRUE(view.framebufferRegistration());
    // Kept by value, since the registration is replaced or dropped by later updates.
    const UUID registered = view.framebufferRegistration()->uuid;
    EXPECT_EQ(firstFrames, 1);
    EXPECT_EQ(view.surfaceSize(), QSizeF(1206, 2622));
    view.update(displayOf(first));
    EXPECT_EQ(view.framebufferRegistration()->uuid, registered);
    EXPECT_EQ(firstFrames, 1);

    // The copy keeps the old callback callable after the view has moved on to the second display.
    const auto oldDamage = view.framebufferRegistration()->damageCallback;
    view.update(displayOf(second));
    EXPECT_NE(view.framebufferRegistration()->uuid, registered);
    EXPECT_EQ(firstFrames, 2);
    const IOSurfaceRef shown = view.contents();
    EXPECT_EQ(shown, displayOf(second).maskedFramebufferSurface());

    // A damage of the old display, late: nothing changes.
    const RtValue none(RtValue::Array {});
    oldDamage->body(std::span<const RtValue>(&none, 1));
    // If the late damage were handled through the event queue, its effect would show up here,
    // before the checks.
    test::drainEvents();
    EXPECT_EQ(view.contents(), shown);
    EXPECT_EQ(firstFrames, 2);

    // No display: the picture goes at once, and the next display is a first frame again.
    view.update(std::nullopt);
    EXPECT_FALSE(view.contents());
    EXPECT_TRUE(view.surfaceSize().isEmpty());
    EXPECT_FALSE(view.framebufferRegistration());
    view.update(displayOf(first));
    EXPECT_EQ(firstFrames, 3);
}

TEST_F(FramebufferViewTest, ThePictureIsTheFramebufferFittedAndClicksGoToTheViewBelow)
{
    const CoreDevice device = booted("Shown");
    QWidget window;
    window.resize(400, 400);
    auto* below = new QWidget(&window);
    below->setGeometry(0, 0, 400, 400);
    auto* view = new SimulatorFramebufferPlatformView(&window);
    view->setGeometry(0, 0, 400, 400);
    view->update(displayOf(device));
    window.show();
    // The view was created after this widget and lies on top of it, so finding the lower one means
    // the view lets the mouse through. The window is shown first because childAt() skips hidden
    // widgets.
    EXPECT_EQ(window.childAt(200, 200), below);

    const IOSurfaceRef surface = view->contents();
    ASSERT_TRUE(surface);
    const QImage picture = view->grab().toImage();
    // Letter-boxed: the screen is taller than wide, so it fills the height and is centred.
    const double fittedWidth = 400.0 * surface->width() / surface->height();
    // For a 1206 × 2622 surface the fitted width is about 184, so the picture starts at x = 108.
    // One picture pixel then spans about 6.6 surface pixels, so the points compared are near each
    // other rather than identical.
    const int left = int((400 - fittedWidth) / 2);
    // The mask drops the alpha byte, which isn't part of the comparison.
    EXPECT_EQ(
        picture.pixel(200, 200) & 0xffffff, framebufferPixel(*surface, int(surface->width()) / 2, int(surface->height()) / 2) & 0xffffff);
    EXPECT_EQ(picture.pixel(left + 2, 398) & 0xffffff, framebufferPixel(*surface, 2, int(surface->height()) - 2) & 0xffffff);
}

TEST_F(FramebufferViewTest, ATurnShowsTheNewGenerationAndTheOldMappingLastsUntilThen)
{
    const CoreDevice device = booted("Turning");
    SimulatorFramebufferPlatformView view;
    view.resize(300, 300);
    view.update(displayOf(device));
    view.show();
    const std::uint64_t generation = view.contents()->generation();

    device.setOrientation(DeviceOrientation::landscapeLeft);
    // The size swaps once the surface for the new orientation has reached the view, which needs
    // the event loop.
    ASSERT_TRUE(spinUntil([&] { return view.surfaceSize() == QSizeF(2622, 1206); }));
    EXPECT_GT(view.contents()->generation(), generation);
    EXPECT_FALSE(view.grab().toImage().isNull());

    // The runtime turns a hundred times while the view paints: each surface it leaves behind
    // stays readable for as long as the view shows it.
    for (int turn = 0; turn < 100; ++turn) {
        // Landscape is already shown, so turn 0 goes to portrait and each pass is a real change.
        // Turn 99 is odd and ends in landscape.
        device.setOrientation(turn % 2 ? DeviceOrientation::landscapeLeft : DeviceOrientation::portrait);
        // Lets waiting notifications in between turns, but doesn't wait for the view to catch up,
        // so a paint may still use an older surface.
        QCoreApplication::processEvents();
        const QImage picture = view.grab().toImage();
        ASSERT_FALSE(picture.isNull());
    }
    // The last turn was to landscape.
    ASSERT_TRUE(spinUntil([&] { return view.surfaceSize() == QSizeF(2622, 1206); }));
    const IOSurfaceRef surface = view.contents();
    const QImage settled = view.grab().toImage();
    // The centre of the view is the centre of the fitted picture whatever its shape, so no
    // letter-box offset is needed.
    EXPECT_EQ(
        settled.pixel(150, 150) & 0xffffff, framebufferPixel(*surface, int(surface->width()) / 2, int(surface->height()) / 2) & 0xffffff);
}

TEST_F(FramebufferViewTest, ASurfaceThatGoesEmptiesTheViewAndOneThatComesBackIsShown)
{
    const CoreDevice device = booted("Flaky");
    SimulatorFramebufferPlatformView view;
    view.update(displayOf(device));
    ASSERT_TRUE(view.framebufferRegistration());
    // A copy, so both callbacks can be called by hand whatever the view does with its own
    // registration.
    const auto registration = *view.framebufferRegistration();
    const RtValue nothing;
    // An empty value in place of a surface tells the view that the surface is gone.
    registration.surfaceCallback->body(std::span<const RtValue>(&nothing, 1));
    ASSERT_TRUE(spinUntil([&] { return !view.contents(); }));
    EXPECT_TRUE(view.surfaceSize().isEmpty());
    const RtValue none(RtValue::Array {});
    // The damage carries no surface, only an empty array, so the view has to fetch the current one
    // from the display itself.
    registration.damageCallback->body(std::span<const RtValue>(&none, 1));
    ASSERT_TRUE(spinUntil([&] { return view.contents() != nullptr; }));
    EXPECT_EQ(view.surfaceSize(), QSizeF(1206, 2622));
}

} // namespace
} // namespace vorlix
