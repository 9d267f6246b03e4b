#include "StandIns/SimRuntime/RuntimeDisplay.h"

#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace vorlix::standin {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeDisplayTest, AnimatesAtItsFrameRateAndNeverFasterThanSixtyFramesASecond)
{
    const struct {
        int fps;
        std::chrono::microseconds notYet;
        std::chrono::microseconds due;
    } rows[] = {
        { 60, 16'600us, 16'700us }, // 16 ms would be 62.5 frames a second
        { 30, 33'300us, 33'400us }, { 120, 16'600us, 16'700us }, // as fast as a screen refreshes
    };
    for (const auto& row : rows) {
        std::filesystem::create_directories(test::temporaryRoot() / "display");
        RuntimeDisplay display(test::temporaryRoot() / "display", 40, 80, test::temporaryRoot() / "data");
        display.animate(row.fps);
        const auto start = RuntimeDisplay::Clock::now();
        EXPECT_FALSE(display.drawIfDue(start).empty());
        EXPECT_TRUE(display.drawIfDue(start + row.notYet).empty()) << row.fps;
        // The wait is rounded up: a loop that sleeps it finds the frame due when it wakes.
        EXPECT_EQ(display.timeUntilDue(start + row.notYet), 1ms) << row.fps;
        EXPECT_FALSE(display.drawIfDue(start + row.due).empty()) << row.fps;
        EXPECT_EQ(display.framesDrawn(), 2u);
    }
}

} // namespace
} // namespace vorlix::standin
