/*
 * Builds simulator views from a configuration and reads back what their display and canvas hold.
 * Events are handed straight to the display's callback, so the path to the owner's handler is
 * tested without a device. The other tests leave the device out and look at visibility, overlays
 * and the layout derived from the bezel.
 */
#include "SimulatorViews/SimulatorOverlays.h"
#include "SimulatorViews/SimulatorView.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using C = SimulatorHostError::Case;
using Event = SimulatorBridgePlatformView::Event;
using Kind = SimulatorHostEvent::Kind;

TEST(SimulatorViewTest, DisplayEventsReachTheOwnerInOrderAndUnchanged)
{
    std::vector<SimulatorHostEvent> received;
    SimulatorView view({ .onHostEvent = [&](const SimulatorHostEvent& event) { received.push_back(event); } });
    const SimulatorHostError failure(C::deviceNotBooted);
    // The second connected event shows that a repeated kind is passed on and not merged with the
    // earlier one.
    for (const Event& event : { Event { Event::Kind::connected }, Event { Event::Kind::firstFrame }, Event { Event::Kind::disconnected },
             Event { Event::Kind::connected }, Event { Event::Kind::error, failure } })
        view.display()->onEvent(event);
    EXPECT_EQ(received, (std::vector<SimulatorHostEvent> { { Kind::connected }, { Kind::firstFrame }, { Kind::disconnected },
                            { Kind::connected }, { Kind::error, failure } }));
}

TEST(SimulatorViewTest, WithoutADeviceTheDisplayIsHiddenAndTakesNoCrown)
{
    SimulatorView view({ .loadingInfo = SimulatorLoadingInfo { "Booting", std::nullopt, std::nullopt } });
    view.resize(300, 600);
    EXPECT_FALSE(view.isDisplayVisible());
    EXPECT_FALSE(view.display()->supportsDigitalCrown());
    // The overlays still show over the hidden display.
    EXPECT_TRUE(view.canvas()->loadingOverlay());
}

TEST(SimulatorViewTest, TheOwnersErrorIsShownAndTheBezelReachesTheCanvas)
{
    QPainterPath outline;
    outline.addRect(0, 0, 1, 2);
    SimulatorView view({ .bezelPath = outline, .error = std::make_exception_ptr(SimulatorHostError(C::noMatchingDevice)) });
    view.resize(300, 600);
    // The overlay is dereferenced next, so the test has to stop here if there is none.
    ASSERT_TRUE(view.canvas()->errorOverlay());
    EXPECT_EQ(view.canvas()->errorOverlay()->message(), SimulatorHostError(C::noMatchingDevice).displayDescription());
    // The outline is 1 wide and 2 high, hence 1 / 2 = 0.5.
    EXPECT_EQ(view.canvas()->layout().displayAspectRatio(), 0.5);
    EXPECT_EQ(view.canvas()->configuration().cornerRadius, std::nullopt);
}

} // namespace
} // namespace vorlix
