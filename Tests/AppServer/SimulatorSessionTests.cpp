/*
 * Checks parts of the simulator session that need no running server: turning a viewer's touches
 * into pixel input, the double home press behind the app switcher, and the platforms a session
 * remembers. The first two run tables of cases through a free function. The last drives one
 * session object through a sequence in which each step builds on the state left by the one before.
 */
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "AppServer/Simulator/HomeButtonPresses.h"
#include "AppServer/Simulator/SimulatorStreams.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

namespace vorlix::simulatorSessionUnitTests {
namespace {

// Touches arrive as fractions of the display and leave as pixels: (0.25, 0.75) on 400 by 800 gives
// (100, 600). A cancelled touch is passed on as ended, and a touch without points gives no input.
TEST(SimulatorSession, AViewersTouchesReachTheSimulatorInPixelsOfTheDisplayTheViewerSaw)
{
    struct Case {
        const char* name;
        HIDEvent::Touches touches;
        PixelSize display;
        std::optional<HIDTouchPhase> phase;
        std::vector<QPointF> points;
    };
    const Case cases[] = {
        { "the centre", { { { 0.5, 0.5 } }, HIDTouchPhase::began }, { 1170, 2532 }, HIDTouchPhase::began, { { 585, 1266 } } },
        { "two fingers keep their order", { { { 1, 0 }, { 0, 1 } }, HIDTouchPhase::moved }, { 100, 200 }, HIDTouchPhase::moved,
            { { 100, 0 }, { 0, 200 } } },
        { "a lifted finger", { { { 0.25, 0.75 } }, HIDTouchPhase::ended }, { 400, 800 }, HIDTouchPhase::ended, { { 100, 600 } } },
        { "a cancelled touch ends", { { { 0.25, 0.75 } }, HIDTouchPhase::cancelled }, { 400, 800 }, HIDTouchPhase::ended,
            { { 100, 600 } } },
        { "no points", { {}, HIDTouchPhase::began }, { 400, 800 }, std::nullopt, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = simulatorTouchInput(c.touches, c.display);
        // Stops the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(input.has_value(), c.phase.has_value());
        if (!input)
            continue;
        EXPECT_EQ(input->phase, *c.phase);
        EXPECT_EQ(input->points, c.points);
        EXPECT_EQ(input->screenSize, c.display);
    }
}

TEST(SimulatorSession, TheAppSwitcherPressesHomeTwiceUnlessTheFirstPressFails)
{
    enum class Press { works, fails, stops };
    struct Case {
        const char* name;
        std::vector<Press> outcomes;
        int presses;
        std::size_t logged;
    };
    // A failed or stopped first press ends the sequence, so its second outcome is not used. The
    // two differ in the log: cancellation is silent, any other failure here is logged once.
    const Case cases[] = {
        { "both work", { Press::works, Press::works }, 2, 0 },
        { "the first fails", { Press::fails, Press::works }, 1, 1 },
        { "the second fails", { Press::works, Press::fails }, 2, 1 },
        { "the first is stopped", { Press::stops, Press::works }, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto presses = std::make_shared<int>(0);
        NavigateHomeAction home { [presses, outcomes = c.outcomes]() -> Task<> {
            // A third press would make at throw, as each case lists two outcomes. The count goes
            // up before the throw, so a failing press is counted too.
            const Press outcome = outcomes.at(std::size_t(*presses));
            ++*presses;
            if (outcome == Press::fails)
                throw RunDestinationError::deviceNotBooted();
            if (outcome == Press::stops)
                throw RunDestinationError::cancelled();
            co_return;
        } };
        Logger::Capture capture;
        test::awaitTask(pressHomeButtonTwice(home));
        EXPECT_EQ(*presses, c.presses);
        std::size_t logged = 0;
        for (const Logger::Record& record : capture.records())
            logged += record.message.starts_with("Failed to open simulator App Switcher: ");
        EXPECT_EQ(logged, c.logged);
    }
}

TEST(SimulatorSession, OnlyADetectionThatNamesAPlatformReplacesTheCachedOnes)
{
    AppServerSimulatorSession session(AgentProject::ID("p1"), "/nowhere");
    EXPECT_EQ(session.cachedPlatforms, SupportedPlatforms(true, false, false, false));
    // Neither a missing detection nor one without platforms may wipe the cache, which starts with
    // the first platform alone.
    session.refreshCachedPlatforms(std::nullopt);
    session.refreshCachedPlatforms(SupportedPlatforms {});
    EXPECT_EQ(session.cachedPlatforms, SupportedPlatforms(true, false, false, false));
    // The new set replaces the old one instead of being merged: the first flag is gone afterwards.
    session.refreshCachedPlatforms(SupportedPlatforms(false, false, false, true));
    EXPECT_EQ(session.cachedPlatforms, SupportedPlatforms(false, false, false, true));

    // Without a controller the group is a fresh one and no slot has a device.
    const PreviewGroupSnapshot snapshot = session.previewGroupSnapshot();
    EXPECT_EQ(snapshot, PreviewGroupSnapshot {});
    EXPECT_FALSE(session.deviceInfo(PreviewSlotID("s1")));
    EXPECT_TRUE(session.addSubscriber().empty());
}

} // namespace
} // namespace vorlix::simulatorSessionUnitTests
