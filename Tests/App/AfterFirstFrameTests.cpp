#include "App/Entry/AfterFirstFrame.h"

#include "Support/AwaitTask.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace vorlix {
namespace {

using test::spinUntil;

// Counts the paints a widget gets.
class Paints : public QObject {
public:
    explicit Paints(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
    int count = 0;
};

// What follows the start's first frame waits for the frame that shows what the start settled on:
// a window painted while the start still waits for its content (Home before its projects) does
// not count; the first frame after the start has settled does, once it has been flushed.
TEST(AfterFirstFrame, RunsAfterTheFirstFramePaintedOnceTheStartHasSettled)
{
    int runs = 0;
    AfterFirstFrame after([&] { ++runs; }, std::chrono::hours(1));
    QWidget window;
    Paints paints(window);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return paints.count > 0; }));
    // The work would run two turns of the event loop after the paint.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(after.hasRun());

    after.startSettled();
    window.update();
    ASSERT_TRUE(spinUntil([&] { return runs == 1; }));
    EXPECT_TRUE(after.hasRun());
    const int painted = paints.count;
    window.update();
    ASSERT_TRUE(spinUntil([&] { return paints.count > painted; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace vorlix
