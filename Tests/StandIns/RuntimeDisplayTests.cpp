#include "StandIns/SimRuntime/RuntimeDisplay.h"

#include "Support/TemporaryHome.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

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

// A phone's screen as the app preview shows it in a window at its smallest, a fifth of its
// pixels across: the battery beside the time is still a battery, a dark body, not a line too
// thin to survive the scaling.
TEST(RuntimeDisplayTest, TheStatusBarsBatteryStaysWholeWhenTheScreenIsShownSmall)
{
    constexpr std::uint32_t width = 1206;
    constexpr std::uint32_t height = 2622;
    std::filesystem::create_directories(test::temporaryRoot() / "display");
    RuntimeDisplay display(test::temporaryRoot() / "display", width, height, test::temporaryRoot() / "data", 3);
    ASSERT_FALSE(display.drawIfDue(RuntimeDisplay::Clock::now()).empty());
    const auto& surface = display.surface();
    QImage screen(int(surface->width()), int(surface->height()), QImage::Format_RGB32);
    ASSERT_TRUE(surface->readConsistent([&](const std::uint8_t* pixels) {
        for (int y = 0; y < screen.height(); ++y)
            std::memcpy(screen.scanLine(y), pixels + std::size_t(y) * surface->bytesPerRow(), std::size_t(screen.width()) * 4);
    }));
    const QImage shown = screen.scaledToWidth(screen.width() / 5, Qt::SmoothTransformation);
    // The status bar is two twentieths of the screen's width high; the battery is in its right half.
    const int bar = shown.width() / 10;
    int darkest = 255;
    for (int y = 0; y < bar; ++y)
        for (int x = shown.width() / 2; x < shown.width(); ++x)
            darkest = std::min(darkest, qGray(shown.pixel(x, y)));
    EXPECT_LT(darkest, 96) << "the battery fades to a faint line";
}

} // namespace
} // namespace vorlix::standin
