#include "UIShared/Geometry/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vorlix {
namespace {

TEST(WindowPlacement, AWindowIsMovedJustFarEnoughToLieInsideTheFreeArea)
{
    // A screen whose free area starts below a 30-pixel panel.
    const QRect available(0, 30, 1600, 970);
    const struct {
        QPoint wanted;
        QSize size;
        QPoint placed;
    } cases[] = {
        { { 100, 100 }, { 500, 400 }, { 100, 100 } }, // already inside
        { { -20, -146 }, { 520, 720 }, { 0, 30 } }, // above and left of the screen
        { { 1400, 900 }, { 500, 400 }, { 1100, 600 } }, // past the right and bottom edges
        { { 1400, -50 }, { 300, 200 }, { 1300, 30 } },
        { { 200, 300 }, { 2000, 1200 }, { 0, 30 } }, // larger than the area: its top-left inside
        { { 1600, 1000 }, { 1600, 970 }, { 0, 30 } }, // exactly the area's size
    };
    for (const auto& entry : cases)
        EXPECT_EQ(placedWithin(available, entry.wanted, entry.size), entry.placed) << entry.wanted.x() << "," << entry.wanted.y();
    EXPECT_EQ(placedWithin(QRect(), QPoint(-5, -5), QSize(10, 10)), QPoint(-5, -5)) << "no screen: as asked";
}

TEST(WindowPlacement, AWindowCascadesFromThePreviousOneAndStartsAgainAtTheTop)
{
    // A 1920 by 1080 screen under a 30-pixel panel; windows of 1220 by 750 with their frames.
    const QRect available(0, 30, 1920, 1050);
    const QSize size(1220, 750);
    const struct {
        QRect previous;
        QPoint placed;
    } cases[] = {
        { { { 300, 100 }, size }, { 328, 128 } }, // one step down and right
        { { { 300, 310 }, size }, { 328, 30 } }, // the bottom edge would be passed: at the top
        { { { 690, 100 }, size }, { 0, 128 } }, // the right edge would be passed: at the left
        { { { 690, 310 }, size }, { 0, 30 } }, // both
        { { { -500, -500 }, size }, { 0, 30 } }, // off the screen: inside it
    };
    for (const auto& entry : cases)
        EXPECT_EQ(cascadedFrom(available, entry.previous, size, 28), entry.placed) << entry.previous.x() << "," << entry.previous.y();
    // A window taller than the area starts at its top each time.
    EXPECT_EQ(cascadedFrom(available, QRect(QPoint(0, 30), QSize(800, 1200)), QSize(800, 1200), 28), QPoint(28, 30));
}

TEST(WindowPlacement, AWindowThatFollowsNoneOpensInTheMiddleAndFitsTheFreeArea)
{
    // Frames with a 30-pixel title bar and 1-pixel borders.
    const QMargins frame(1, 30, 1, 1);
    const struct {
        QRect available;
        QSize size;
        QSize minimum;
        QRect placed;
    } cases[] = {
        // Room to spare: the frame in the middle.
        { { 0, 0, 1600, 1200 }, { 1200, 720 }, {}, { 199, 224, 1202, 751 } },
        // A laptop's 1366 by 768 under a 32-pixel panel: the window is shortened to fit.
        { { 0, 32, 1366, 736 }, { 1200, 720 }, {}, { 82, 32, 1202, 736 } },
        // Narrower than the window too.
        { { 0, 0, 1024, 768 }, { 1200, 720 }, {}, { 0, 8, 1024, 751 } },
        // Never below what the window needs; its top-left corner then stays inside.
        { { 0, 0, 800, 600 }, { 1200, 720 }, { 960, 665 }, { 0, 0, 962, 696 } },
        // A second screen to the right of the first.
        { { 1600, 0, 1024, 768 }, { 800, 500 }, {}, { 1711, 118, 802, 531 } },
    };
    for (const auto& entry : cases) {
        const QRect placed = centredWithin(entry.available, entry.size, frame, entry.minimum);
        EXPECT_EQ(placed, entry.placed) << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    }
}

TEST(WindowPlacement, MovingAWindowKeepsItOnItsScreen)
{
    QWidget window;
    window.resize(300, 200);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    moveWithinScreen(window, available.topLeft() - QPoint(40, 90));
    EXPECT_EQ(window.pos(), available.topLeft());
    moveWithinScreen(window, available.topLeft() + QPoint(10, 20));
    EXPECT_EQ(window.pos(), available.topLeft() + QPoint(10, 20));
}

} // namespace
} // namespace vorlix
