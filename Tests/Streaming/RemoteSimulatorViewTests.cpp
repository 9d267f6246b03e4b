#include "SimulatorViews/RemoteSimulatorView.h"

#include "SimulatorViews/MultiTouchOverlayView.h"
#include "Support/AwaitTask.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::test;

namespace {

using Points = std::vector<HIDTouchPoint>;

struct Sent {
    Points touches;
    std::optional<HIDTouchPhase> phase;
    std::optional<std::uint16_t> keyDown;
    std::optional<std::uint16_t> keyUp;
};

// A 101 × 101 view, so that pixel 30 is the fraction 0.3.
struct ViewFixture {
    std::vector<Sent> sent;
    RemoteSimulatorView view { nullptr, nullptr };

    ViewFixture()
    {
        view.resize(101, 101);
        view.setInputTarget([this](const HIDEvent& event) {
            Sent record;
            if (auto* touches = std::get_if<HIDEvent::Touches>(&event.value)) {
                record.touches = touches->touches;
                record.phase = touches->phase;
            } else if (auto* down = std::get_if<HIDEvent::KeyDown>(&event.value)) {
                record.keyDown = down->keyCode;
            } else if (auto* up = std::get_if<HIDEvent::KeyUp>(&event.value)) {
                record.keyUp = up->keyCode;
            }
            sent.push_back(record);
        });
    }

    bool mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent event(type, QPointF(at), view.mapToGlobal(QPointF(at)), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : buttons, modifiers);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }

    void key(QEvent::Type type, quint32 evdevCode)
    {
        QKeyEvent event(type, 0, Qt::NoModifier, evdevCode + 8, 0, 0);
        QApplication::sendEvent(&view, &event);
    }
};

Sent touch(Points points, HIDTouchPhase phase)
{
    return Sent { std::move(points), phase, std::nullopt, std::nullopt };
}

void expectSent(const std::vector<Sent>& sent, const std::vector<Sent>& expected)
{
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].touches, expected[i].touches);
        EXPECT_EQ(sent[i].phase, expected[i].phase);
        EXPECT_EQ(sent[i].keyDown, expected[i].keyDown);
        EXPECT_EQ(sent[i].keyUp, expected[i].keyUp);
    }
}

} // namespace

TEST(RemoteSimulatorView, MapsClicksOverTheWholeViewClampedToItsEdges)
{
    struct Case {
        QPoint down, up;
        Qt::KeyboardModifiers modifiers;
        Points began, ended;
    };
    const Case cases[] = {
        { { 0, 0 }, { 0, 0 }, {}, { { 0, 0 } }, { { 0, 0 } } },
        { { 100, 100 }, { 100, 100 }, {}, { { 1, 1 } }, { { 1, 1 } } },
        { { 50, 50 }, { -40, 300 }, {}, { { 0.5, 0.5 } }, { { 0, 1 } } },
        { { 30, 40 }, { 30, 40 }, Qt::AltModifier, { { 0.3, 0.4 }, { 0.7, 0.6 } }, { { 0.3, 0.4 }, { 0.7, 0.6 } } },
        { { 10, 0 }, { 10, 0 }, Qt::AltModifier, { { 0.1, 0 }, { 0.9, 1 } }, { { 0.1, 0 }, { 0.9, 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.down.x() << "," << c.down.y());
        ViewFixture f;
        EXPECT_TRUE(f.mouse(QEvent::MouseButtonPress, c.down, c.modifiers));
        EXPECT_TRUE(f.view.touchActive());
        f.mouse(QEvent::MouseButtonRelease, c.up, c.modifiers);
        expectSent(f.sent, { touch(c.began, HIDTouchPhase::began), touch(c.ended, HIDTouchPhase::ended) });
        EXPECT_FALSE(f.view.touchActive());
    }
}

TEST(RemoteSimulatorView, OptionAndShiftAtMouseDownPassTheClickOn)
{
    ViewFixture f;
    EXPECT_FALSE(f.mouse(QEvent::MouseButtonPress, { 30, 40 }, Qt::AltModifier | Qt::ShiftModifier));
    EXPECT_FALSE(f.view.touchActive());
    f.mouse(QEvent::MouseButtonRelease, { 30, 40 }, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(f.sent.empty());
    EXPECT_TRUE(f.view.overlay().touchPoints.empty()) << "no pair to show without a touch";
}

TEST(RemoteSimulatorView, ChangingFingersDuringADragEndsOneTouchAndBeginsTheOther)
{
    ViewFixture f;
    f.mouse(QEvent::MouseButtonPress, { 20, 20 });
    f.mouse(QEvent::MouseMove, { 30, 40 }, Qt::AltModifier);
    // Shift locks the offset: the second finger stays, then moves in parallel.
    f.mouse(QEvent::MouseMove, { 30, 40 }, Qt::AltModifier | Qt::ShiftModifier);
    f.mouse(QEvent::MouseMove, { 40, 40 }, Qt::AltModifier | Qt::ShiftModifier);
    // Shift released: back to the mirror position.
    f.mouse(QEvent::MouseMove, { 40, 40 }, Qt::AltModifier);
    f.mouse(QEvent::MouseButtonRelease, { 40, 40 });
    expectSent(f.sent,
        {
            touch({ { 0.2, 0.2 } }, HIDTouchPhase::began),
            touch({ { 0.2, 0.2 } }, HIDTouchPhase::ended),
            touch({ { 0.3, 0.4 }, { 0.7, 0.6 } }, HIDTouchPhase::began),
            touch({ { 0.3, 0.4 }, { 0.7, 0.6 } }, HIDTouchPhase::moved),
            touch({ { 0.4, 0.4 }, { 0.8, 0.6 } }, HIDTouchPhase::moved),
            touch({ { 0.4, 0.4 }, { 0.6, 0.6 } }, HIDTouchPhase::moved),
            // Released just after Option: the last two fingers lift.
            touch({ { 0.4, 0.4 }, { 0.6, 0.6 } }, HIDTouchPhase::ended),
        });
}

TEST(RemoteSimulatorView, LeavingDuringATouchCancelsItAndHidesTheFingers)
{
    ViewFixture f;
    f.view.show();
    f.mouse(QEvent::MouseMove, { 30, 40 }, Qt::AltModifier, Qt::NoButton);
    EXPECT_TRUE(f.sent.empty()) << "hovering sends nothing";
    ASSERT_EQ(f.view.overlay().touchPoints.size(), 2u);
    EXPECT_FALSE(f.view.overlay().isHidden());
    f.mouse(QEvent::MouseButtonPress, { 30, 40 }, Qt::AltModifier);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&f.view, &leave);
    EXPECT_TRUE(f.view.overlay().isHidden());
    EXPECT_FALSE(f.view.touchActive());
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.sent[1].phase, HIDTouchPhase::cancelled);
    EXPECT_EQ(f.sent[1].touches, (Points { { 0.3, 0.4 }, { 0.7, 0.6 } }));
}

TEST(RemoteSimulatorView, SendsKeysAsMacKeyCodesButNotModifiersAlone)
{
    ViewFixture f;
    f.key(QEvent::KeyPress, 30); // A
    f.key(QEvent::KeyPress, 42); // left Shift
    f.key(QEvent::KeyRelease, 30);
    expectSent(f.sent, { Sent { {}, std::nullopt, 0, std::nullopt }, Sent { {}, std::nullopt, std::nullopt, 0 } });
}

TEST(RemoteSimulatorView, WithoutARendererKeepsItsBookkeepingAndSendsNothing)
{
    RemoteSimulatorView view(nullptr, nullptr);
    view.resize(101, 101);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(view.touchActive());
    EXPECT_EQ(view.touchInput().lastTouches(), (Points { { 0.5, 0.5 } }));
    QTest::keyClick(&view, Qt::Key_A);
    EXPECT_EQ(view.sizeHint(), QSize(400, 800));
}

TEST(RemoteSimulatorView, ShowsFramesOfItsCurrentTrackOnly)
{
    DrainEventsAtEnd drain;
    auto first = std::make_shared<RTCVideoTrack>("first", nullptr);
    auto second = std::make_shared<RTCVideoTrack>("second", nullptr);
    RemoteSimulatorView view(first, nullptr);
    QImage red(4, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    first->deliver(red);
    ASSERT_TRUE(spinUntil([&] { return !view.currentFrame().isNull(); }));
    view.setVideoTrack(first);
    view.setVideoTrack(second);
    QImage blue(4, 8, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    first->deliver(blue);
    drainEvents();
    EXPECT_EQ(view.currentFrame().pixelColor(0, 0), QColor(Qt::red));
    second->deliver(blue);
    ASSERT_TRUE(spinUntil([&] { return view.currentFrame().pixelColor(0, 0) == QColor(Qt::blue); }));
    EXPECT_EQ(view.currentTrack(), second);
}
