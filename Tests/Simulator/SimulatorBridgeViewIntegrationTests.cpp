/*
 * Drives the embedded simulator view with synthetic Qt mouse, key and wheel events and checks both
 * what the view reports through its event callback and what the simulated device logged as input.
 * A typical test calls connected() first, since rect(), received() and the stored udid depend on
 * the device it sets up. It then sends events through the pointer and key helpers and compares the
 * log from received() with the expected list. Pointer expectations are computed in device pixels
 * from the rectangle the view draws the screen in, so the same conversion is applied by the test
 * and by the view. Tests of connecting and failing call update() themselves and wait for its
 * asynchronous results.
 */
#include "Simulator/EmbeddedSimulatorTest.h"
#include "SimulatorViews/SimulatorBridgePlatformView.h"
#include "Simulator/SimulatorInput.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace vorlix {
namespace {

using test::awaitTask;
using test::spinUntil;
using Kind = SimulatorBridgePlatformView::Event::Kind;

// A usage no test types: sent through the view's stream after everything else, it shows that
// all before it has arrived.
constexpr std::uint16_t marker = 0x63;

// Evdev codes of the keys the tests press.
constexpr std::uint32_t keyA = 30, keyC = 46, keyV = 47, leftCtrl = 29, leftShift = 42, rightShift = 54, capsLock = 58, leftAlt = 56;

// The embedded view in a window of its own, 400 by 800, showing a running iPhone whose screen
// (1206 by 2622) it fits 368 wide at x = 16. Input is read back from the device's runtime.
class SimulatorBridgeViewTest : public test::EmbeddedSimulatorTest {
protected:
    void SetUp() override
    {
        EmbeddedSimulatorTest::SetUp();
        window.resize(400, 800);
        view = new SimulatorBridgePlatformView(&window);
        // The window owns the view as its parent. The view covers the window completely, so view
        // and window coordinates are the same.
        view->setGeometry(0, 0, 400, 800);
        view->onEvent = [this](const SimulatorBridgePlatformView::Event& event) { events.push_back(event.kind); };
        window.show();
    }

    // Connects to a new booted device and waits for its first frame.
    CoreDevice connected(const std::string& name)
    {
        const CoreDevice device = booted(name);
        view->update(device, device.mainDisplayDescriptor(), true);
        // A non-fatal check, because the ASSERT macros return without a value and cannot be used
        // in a function that returns the device. Both conditions are needed: input needs the
        // device, and the coordinate helpers need the drawn rectangle.
        EXPECT_TRUE(spinUntil([&] { return view->inputDevice() && view->displayRect(); }));
        udid = device.id().rawValue;
        view->setFocus();
        // Drops the events of connecting, so that a test sees just what its own steps cause.
        events.clear();
        return device;
    }

    // Dereferences the optional unchecked, so it may be called only while a screen is drawn, that
    // is, after connected().
    QRectF rect() const { return *view->displayRect(); }
    // Rounds to whole points, as the mouse helpers take a QPoint. Expected positions must be
    // computed from the rounded point: half a view point is over 1.6 device pixels, far beyond the
    // 0.02 that expectTouch() allows.
    QPoint at(double x, double y) const { return QPointF(x, y).toPoint(); }
    // The pixel a view point lands on.
    QPointF pixel(QPointF point) const
    {
        // One view point is 2622 / 800 = 3.2775 pixels. With the left edge at 16.02, the view
        // point (116, 200) lands on about (327.7, 655.5). Nothing is clamped here; tests that
        // leave the screen write the clamped values themselves.
        const QRectF r = rect();
        return QPointF(1206 * (point.x() - r.left()) / r.width(), 2622 * (point.y() - r.top()) / r.height());
    }

    void move(QPoint point, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseEvent(QTest::MouseMove, view, Qt::NoButton, modifiers, point);
    }
    // The pointer over the view with no button down.
    void hover(QPoint point, Qt::KeyboardModifiers modifiers)
    {
        QMouseEvent event(QEvent::MouseMove, point, view->mapToGlobal(QPointF(point)), Qt::NoButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(view, &event);
    }

    // As Qt delivers a key: a modifier key's own event carries the modifiers from before it, as
    // X11 reports them (Qt turns them into those after it). The focus widget may claim it as a shortcut override first; when it
    // does not, the application's shortcuts get it, and the press reaches the widget only if no
    // shortcut took it.
    void key(QEvent::Type type, Qt::Key qtKey, std::uint32_t evdev, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
    {
        // focusWidget() names the child that last took focus inside this window, even when the
        // window is not the active one, so the tests do not depend on the desktop activating it.
        QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
        if (type == QEvent::KeyPress) {
            // The native scan code under X11 is the evdev code plus 8, so A goes out as 38.
            // Acceptance is cleared first, so that an accepted event afterwards means the receiver
            // claimed it.
            QKeyEvent override(QEvent::ShortcutOverride, qtKey, modifiers, evdev + 8, 0, 0, {}, autoRepeat);
            override.setAccepted(false);
            QApplication::sendEvent(target, &override);
            // A press taken by a shortcut ends here, but its release is still delivered below. The
            // view therefore gets releases whose press it never saw, as with Ctrl+Shift+C in the
            // command key test.
            if (!override.isAccepted() && qt_sendShortcutOverrideEvent(target, 0, qtKey, modifiers, {}, autoRepeat))
                return;
        }
        QKeyEvent event(type, qtKey, modifiers, evdev + 8, 0, 0, {}, autoRepeat);
        QApplication::sendEvent(target, &event);
    }
    // The modifiers are those held before the event: pressing Ctrl passes none, while releasing it
    // passes ControlModifier.
    void press(Qt::Key qtKey, std::uint32_t evdev, Qt::KeyboardModifiers modifiers = {}) { key(QEvent::KeyPress, qtKey, evdev, modifiers); }
    void release(Qt::Key qtKey, std::uint32_t evdev, Qt::KeyboardModifiers modifiers = {})
    {
        key(QEvent::KeyRelease, qtKey, evdev, modifiers);
    }

    // Everything the device received, once the marker sent after it has arrived; the marker is
    // left out.
    std::vector<JSON> received()
    {
        // Sent straight to the view's stream with the current client, so it skips focus and key
        // translation and queues behind the input already sent. Without it, a check that something
        // was not sent could pass merely because it ran too early.
        view->sendHIDEvent({ SimulatorBridgePlatformView::HIDEvent::Kind::keyDown, {}, {}, marker }, view->hidClient());
        std::vector<JSON> log;
        spinUntil([&] {
            log = test::inputLog(udid);
            return !log.empty() && log.back() == test::key(marker, true);
        });
        // The wait can time out with nothing logged, and pop_back() on an empty vector is
        // undefined, hence the check and the guard.
        EXPECT_FALSE(log.empty());
        if (!log.empty())
            log.pop_back();
        return log;
    }

    // Compares one logged touch with a phase and its finger positions in pixels. The order of
    // points matters: the pointer's finger comes first, its partner second.
    static void expectTouch(const JSON& event, const std::string& phase, const std::vector<QPointF>& points)
    {
        EXPECT_EQ(event.value("phase", ""), phase) << event.dump();
        // Fatal, because the loop below indexes the logged points by the expected count. It leaves
        // this helper only; the calling test goes on.
        ASSERT_EQ(event.at("points").size(), points.size()) << event.dump();
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(event.at("points")[i][0].get<double>(), points[i].x(), 0.02) << event.dump();
            EXPECT_NEAR(event.at("points")[i][1].get<double>(), points[i].y(), 0.02) << event.dump();
        }
    }

    // Reflects a pixel through the screen's centre (603, 1311), which is where the second finger
    // of a pair goes: (100, 200) gives (1106, 2422).
    static QPointF mirrored(QPointF pixel) { return QPointF(1206, 2622) - pixel; }

    QWidget window;
    SimulatorBridgePlatformView* view = nullptr;
    std::vector<Kind> events;
    // The device received() reads from. connected() overwrites it, so a test with two devices has
    // to keep the first one's value, and a test that calls update() itself has to ask its device.
    UUID udid;
};

// Counts how often the runtime was asked to initialise a HID client, which reveals a second
// connection attempt even if it produced no event.
std::size_t clientsMade()
{
    return std::ranges::count(ObjectRuntime::sends(), RtSend { std::string(test::hidClientClass), "initWithDevice:error:" });
}

// Walks one view through its connection life: idle, connecting, switching devices, removal, and
// loss of its window. The steps build on each other, so events is cleared where a new step begins.
TEST_F(SimulatorBridgeViewTest, UpdatesStartOneConnectionPerDeviceAndEndItOnce)
{
    const CoreDevice first = booted("First");
    const CoreDevice second = booted("Second");
    const auto firstDisplay = first.mainDisplayDescriptor();
    const auto secondDisplay = second.mainDisplayDescriptor();

    // Nothing to show on an idle view: nothing happens.
    view->update(std::nullopt, firstDisplay, true);
    view->update(first, std::nullopt, true);
    // Runs what is queued first; otherwise the empty list could just mean that the events had not
    // come yet.
    test::drainEvents();
    EXPECT_TRUE(events.empty());

    // Two updates while the attempt runs: one connection.
    view->update(first, firstDisplay, true);
    view->update(first, firstDisplay, true);
    ASSERT_TRUE(spinUntil([&] { return std::ranges::count(events, Kind::firstFrame) == 1; }));
    EXPECT_EQ(events, (std::vector<Kind> { Kind::connected, Kind::firstFrame }));
    EXPECT_EQ(clientsMade(), 1u);
    EXPECT_TRUE(view->hidClient());
    EXPECT_TRUE(view->supportsDigitalCrown());
    EXPECT_EQ(view->displayScale(), 3);
    // Connected, the task may still be attaching accessibility; it ends by itself.
    EXPECT_TRUE(spinUntil([&] { return !view->hasConnectionTask(); }));
    EXPECT_FALSE(view->pendingInputDeviceID());

    // Another device: the first one's end, then the new one.
    events.clear();
    view->update(second, secondDisplay, true);
    ASSERT_TRUE(spinUntil([&] { return std::ranges::count(events, Kind::firstFrame) == 1; }));
    EXPECT_EQ(events, (std::vector<Kind> { Kind::disconnected, Kind::connected, Kind::firstFrame }));
    EXPECT_EQ(view->inputDevice()->id(), second.id());

    // Another descriptor for the device shown is not taken over.
    events.clear();
    view->update(second, firstDisplay, true);
    test::drainEvents();
    EXPECT_TRUE(events.empty());
    // The descriptor is kept as long as the device is the same, even though update() was given a
    // different one.
    EXPECT_EQ(view->displayDescriptor(), secondDisplay);

    // The crown goes off at once, and on only with the next connection.
    view->update(second, secondDisplay, false);
    EXPECT_FALSE(view->supportsDigitalCrown());
    view->update(second, secondDisplay, true);
    EXPECT_FALSE(view->supportsDigitalCrown());

    // Removing the device ends the connection, once.
    view->update(std::nullopt, std::nullopt, true);
    // The connection has already ended through update(), so this second ending must not add
    // another disconnected event.
    view->disconnect();
    test::drainEvents();
    EXPECT_EQ(events, (std::vector<Kind> { Kind::disconnected }));
    EXPECT_FALSE(view->hidClient());
    EXPECT_FALSE(view->hasHIDEventStream());
    EXPECT_EQ(view->displayScale(), 1);

    // Taken out of its window, a connected view disconnects.
    view->update(first, firstDisplay, true);
    ASSERT_TRUE(spinUntil([&] { return view->inputDevice().has_value(); }));
    events.clear();
    view->setParent(nullptr);
    // Checked without running the event loop: the disconnect happens inside setParent() itself.
    EXPECT_EQ(events, (std::vector<Kind> { Kind::disconnected }));
    // Without a parent the view belongs to the test, which must delete it. Clearing the pointer
    // keeps the fixture from holding a dangling one.
    delete view;
    view = nullptr;
}

TEST_F(SimulatorBridgeViewTest, DevicePointsAndScreenRectsConvertThroughTheDrawnScreen)
{
    const QRectF some(10, 20, 30, 40);
    // Before a frame is drawn there is nothing to convert through: a rectangle comes back
    // unchanged, and a point has no device position.
    EXPECT_FALSE(view->displayRect());
    EXPECT_EQ(view->screenRect(some), some);
    EXPECT_FALSE(view->devicePoint(view->mapToGlobal(QPointF(200, 400))));

    connected("Phone");
    const QRectF r = rect();
    // The height limits the fit: 800 * 1206 / 2622 is about 367.96, which leaves about 16.02 on
    // either side of the 400 wide view.
    EXPECT_NEAR(r.width(), 800 * 1206.0 / 2622, 1e-9);
    EXPECT_EQ(r.height(), 800);
    EXPECT_NEAR(r.left(), (400 - r.width()) / 2, 1e-9);
    // Device points are pixels over the screen's scale, 3 for this phone.
    const auto centre = view->devicePoint(view->mapToGlobal(r.center()));
    ASSERT_TRUE(centre);
    // 1206 by 2622 pixels at scale 3 are 402 by 874 device points, so the centre is (201, 437).
    EXPECT_NEAR(centre->x(), 201, 1e-6);
    EXPECT_NEAR(centre->y(), 437, 1e-6);
    // No tolerance here: one point left of the screen already has no device position, unlike a
    // click, which may start slightly outside.
    EXPECT_FALSE(view->devicePoint(view->mapToGlobal(QPointF(r.left() - 1, r.center().y()))));
    const QRectF back = view->screenRect(QRectF(0, 0, 402, 874));
    EXPECT_NEAR(back.left(), view->mapToGlobal(r.topLeft()).x(), 1e-6);
    EXPECT_NEAR(back.width(), r.width(), 1e-6);
    EXPECT_NEAR(back.height(), r.height(), 1e-6);
}

TEST_F(SimulatorBridgeViewTest, AScaleThatCannotBeReadIsOne)
{
    const CoreDevice device = booted("Phone");
    RuntimeFaults faults;
    faults.keys.push_back({ "SimDevice", "deviceType" });
    // Set after booting, so the fault meets the view's connection and not the boot. The view must
    // still connect; waiting for the input device matters, because an idle view reports a scale of
    // 1 as well.
    ObjectRuntime::setFaults(std::move(faults));
    view->update(device, device.mainDisplayDescriptor(), true);
    ASSERT_TRUE(spinUntil([&] { return view->inputDevice().has_value(); }));
    EXPECT_EQ(view->displayScale(), 1);
}

// A caller may hold a client from before a switch of devices. The event sent with it must be
// dropped, neither reaching the old device nor being redirected to the new one.
TEST_F(SimulatorBridgeViewTest, InputGoesOnlyToTheDeviceConnectedWhenItWasMade)
{
    connected("First");
    const UUID first = udid;
    const auto firstClient = view->hidClient();
    connected("Second");
    ASSERT_NE(view->hidClient(), firstClient);
    view->sendHIDEvent({ SimulatorBridgePlatformView::HIDEvent::Kind::keyDown, {}, {}, 0x04 }, firstClient);
    view->sendHIDEvent({ SimulatorBridgePlatformView::HIDEvent::Kind::keyDown, {}, {}, 0x05 }, view->hidClient());
    EXPECT_EQ(received(), (std::vector<JSON> { test::key(0x05, true) }));
    EXPECT_TRUE(test::inputLog(first).empty());
}

TEST_F(SimulatorBridgeViewTest, ADeviceThatIsNotBootedIsOneErrorAndLeavesTheViewIdle)
{
    const CoreDevice off = create("Off");
    // Borrowed from a booted device, because update() starts no attempt without a descriptor.
    const auto display = booted("On").mainDisplayDescriptor();
    std::vector<SimulatorHostError> errors;
    view->onEvent = [&](const SimulatorBridgePlatformView::Event& event) {
        events.push_back(event.kind);
        if (event.error)
            errors.push_back(*event.error);
    };
    view->update(off, display, true);
    // Waits for the task to end as well as for the error; the later check that no device is
    // pending needs both. Draining afterwards would bring out a second error.
    ASSERT_TRUE(spinUntil([&] { return !events.empty() && !view->hasConnectionTask(); }));
    test::drainEvents();
    EXPECT_EQ(events, (std::vector<Kind> { Kind::error }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].cause(), SimulatorHostError::Case::deviceNotBooted);
    EXPECT_FALSE(view->inputDevice());
    EXPECT_FALSE(view->pendingInputDeviceID());
    view->update(std::nullopt, std::nullopt, true);
    // Clearing a view that never connected reports no disconnected event.
    EXPECT_EQ(events.size(), 1u);
    // The owner retries: a new attempt, a new error.
    view->update(off, display, true);
    ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1], Kind::error);
}

// Losing the HID client costs input, not the picture. Keys are still consumed by the view, while
// mouse and wheel events are left unaccepted and pass to the parent.
TEST_F(SimulatorBridgeViewTest, ADeviceWithoutAHIDClientIsShownAndItsKeysAreSwallowed)
{
    ObjectRuntime::setFaults({ .removedClasses = { std::string(test::hidClientClass) } });
    const CoreDevice device = booted("Phone");
    view->update(device, device.mainDisplayDescriptor(), true);
    ASSERT_TRUE(spinUntil([&] { return std::ranges::count(events, Kind::connected) == 1 && view->displayRect(); }));
    EXPECT_FALSE(view->hidClient());
    EXPECT_FALSE(view->supportsDigitalCrown());
    view->setFocus();

    int reachedWindow = 0;
    // Counts key and mouse presses that arrive at the window. Returning false lets them continue,
    // so counting does not alter their delivery.
    struct Counter : QObject {
        int& count;
        explicit Counter(int& c) : count(c) { }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)
                ++count;
            return false;
        }
    } counter(reachedWindow);
    window.installEventFilter(&counter);
    press(Qt::Key_A, keyA);
    EXPECT_EQ(reachedWindow, 0);
    // Clicks and the wheel go on to the window.
    QTest::mouseClick(view, Qt::LeftButton, {}, rect().center().toPoint());
    EXPECT_FALSE(view->touchActive());
    QWheelEvent wheel(rect().center(), view->mapToGlobal(rect().center()), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    // The single press is the click. The key press added nothing, and wheel events are not
    // counted, which is why the wheel is judged by its acceptance.
    EXPECT_EQ(reachedWindow, 1);
    window.removeEventFilter(&counter);
    EXPECT_TRUE(test::inputLog(device.id().rawValue).empty());
}

// A press may start a little outside the drawn screen: about 5 points away is accepted, about 7 is
// not. Once a touch is active, positions at any distance are clamped to the screen.
TEST_F(SimulatorBridgeViewTest, ClicksJustOutsideTheScreenTouchItsEdgeAndDragsStayOnIt)
{
    connected("Phone");
    const QRectF r = rect();
    const double middle = r.center().y();
    QTest::mousePress(view, Qt::LeftButton, {}, at(r.left() - 7, middle));
    EXPECT_FALSE(view->touchActive());
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(r.left() - 7, middle));
    QTest::mousePress(view, Qt::LeftButton, {}, at(r.left() - 5, middle));
    EXPECT_TRUE(view->touchActive());
    move(at(r.center().x(), middle));
    move(at(r.right() + 50, r.bottom() + 50));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(r.right() + 50, -20));

    const auto log = received();
    // The rejected press and its release leave no entry, so the log starts with the second press.
    ASSERT_EQ(log.size(), 4u);
    expectTouch(log[0], "down", { { 0, pixel(QPointF(0, middle)).y() } });
    expectTouch(log[1], "drag", { pixel(QPointF(at(r.center().x(), middle))) });
    expectTouch(log[2], "drag", { { 1206, 2622 } });
    expectTouch(log[3], "up", { { 1206, 0 } });
}

TEST_F(SimulatorBridgeViewTest, OptionShowsMirroredMarkersAndSwitchesFingersMidDrag)
{
    connected("Phone");
    const QRectF r = rect();
    auto* overlay = view->multiTouchOverlayView();
    const QPoint over = at(r.left() + 100, r.top() + 200);
    hover(over, Qt::AltModifier);
    ASSERT_TRUE(overlay->isVisible());
    ASSERT_EQ(overlay->touchPoints.size(), 2u);
    // The markers are in view coordinates and mirror each other through the screen's centre (200,
    // 400): the pointer at (116, 200) puts the other at (284, 600).
    EXPECT_NEAR(overlay->touchPoints[0].x() + overlay->touchPoints[1].x(), 2 * r.center().x(), 0.01);
    EXPECT_NEAR(overlay->touchPoints[0].y() + overlay->touchPoints[1].y(), 2 * r.center().y(), 0.01);
    // Option comes up: the markers go at once.
    press(Qt::Key_Alt, leftAlt);
    EXPECT_TRUE(overlay->isVisible());
    // No pointer move follows, so the view has to hide the markers from the key event alone.
    release(Qt::Key_Alt, leftAlt, Qt::AltModifier);
    EXPECT_FALSE(overlay->isVisible());

    const QPoint p1 = at(r.left() + 50, r.top() + 100), p2 = at(r.left() + 60, r.top() + 110), p3 = at(r.left() + 70, r.top() + 120),
                 p4 = at(r.left() + 80, r.top() + 130);
    QTest::mousePress(view, Qt::LeftButton, {}, p1);
    move(p2);
    // Option is given only as a modifier of the mouse event here, so no key entry appears among
    // the touches.
    move(p3, Qt::AltModifier);
    EXPECT_TRUE(overlay->isVisible());
    move(p4);
    QTest::mouseRelease(view, Qt::LeftButton, {}, p4);
    const auto log = received();
    // Two entries for the Option key, down and drag with one finger, two for each switch of
    // fingers, and the final up: 2 + 2 + 2 + 2 + 1 = 9. A switch lifts the old fingers where they
    // last were and sets the new ones at the current position.
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[0], test::key(0xE2, true));
    EXPECT_EQ(log[1], test::key(0xE2, false));
    expectTouch(log[2], "down", { pixel(p1) });
    expectTouch(log[3], "drag", { pixel(p2) });
    // Option pressed: the one finger lifts and two land; released: the reverse.
    expectTouch(log[4], "up", { pixel(p2) });
    expectTouch(log[5], "down", { pixel(p3), mirrored(pixel(p3)) });
    expectTouch(log[6], "up", { pixel(p3), mirrored(pixel(p3)) });
    expectTouch(log[7], "down", { pixel(p4) });
    expectTouch(log[8], "up", { pixel(p4) });
}

// With Option alone the second finger mirrors the first. Adding Shift during the touch fixes the
// distance between them, so both move the same way until the release drops the lock.
TEST_F(SimulatorBridgeViewTest, ShiftLocksTheTwoFingersTogetherAndTheSecondStaysOnTheScreen)
{
    connected("Phone");
    const QRectF r = rect();
    // Option and Shift before the click: no pair to pan, no touch.
    QTest::mousePress(view, Qt::LeftButton, Qt::AltModifier | Qt::ShiftModifier, r.center().toPoint());
    EXPECT_FALSE(view->touchActive());
    QTest::mouseRelease(view, Qt::LeftButton, Qt::AltModifier | Qt::ShiftModifier, r.center().toPoint());

    const QPoint p1 = at(r.left() + 100, r.top() + 300), p2 = at(r.left() + 120, r.top() + 340), p3 = at(r.left() + 300, r.top() + 340);
    QTest::mousePress(view, Qt::LeftButton, Qt::AltModifier, p1);
    // The lock is taken at this position, not at the press, so p2 decides the offset.
    move(p2, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(view->lockedMultiTouchOffset());
    move(p3, Qt::AltModifier | Qt::ShiftModifier);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::AltModifier | Qt::ShiftModifier, p3);
    EXPECT_FALSE(view->lockedMultiTouchOffset());

    const auto log = received();
    ASSERT_EQ(log.size(), 4u);
    const QPointF centre(603, 1311);
    expectTouch(log[0], "down", { pixel(p1), mirrored(pixel(p1)) });
    // The offset from the centre is fixed when Shift comes: both fingers move by the pointer's way.
    const QPointF offset = pixel(p2) - centre;
    // At the moment of locking the second finger is still the exact mirror: p2 is at about (393.2,
    // 1114.4) and its partner at (812.8, 1507.7).
    expectTouch(log[1], "drag", { pixel(p2), pixel(p2) - 2 * offset });
    // The pointer moves 180 points right, to x of about 983.2. The partner would follow to about
    // 1402.7, beyond the screen, and is held at 1206; its y stays 1507.7. Mirroring would have put
    // it at 222.8 instead.
    const QPointF second = pixel(p3) - 2 * offset;
    expectTouch(log[2], "drag", { pixel(p3), { std::clamp(second.x(), 0.0, 1206.0), std::clamp(second.y(), 0.0, 2622.0) } });
    expectTouch(log[3], "up", { pixel(p3), { std::clamp(second.x(), 0.0, 1206.0), std::clamp(second.y(), 0.0, 2622.0) } });
}

TEST_F(SimulatorBridgeViewTest, LeavingTheViewLiftsTheFingerWhereItLastWas)
{
    connected("Phone");
    const QRectF r = rect();
    const QPoint p1 = at(r.left() + 40, r.top() + 40), p2 = at(r.left() + 90, r.top() + 60);
    QTest::mousePress(view, Qt::LeftButton, {}, p1);
    move(p2);
    // A leave event carries no position, so the finger can only be lifted at the one the view
    // remembered, p2.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_FALSE(view->touchActive());
    EXPECT_TRUE(view->lastTouchLocations().empty());
    // The touch has already ended, so this release must send nothing; a fourth entry would be a
    // second up.
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(r.left() + 200, r.top() + 200));
    const auto log = received();
    ASSERT_EQ(log.size(), 3u);
    expectTouch(log[0], "down", { pixel(p1) });
    expectTouch(log[1], "drag", { pixel(p2) });
    expectTouch(log[2], "up", { pixel(p2) });
}

// Ctrl on the host arrives as the device's Command key, usage 0xE3. Command-C and Command-V go to
// the device, while a combination the view does not claim is left to the application's shortcuts.
TEST_F(SimulatorBridgeViewTest, CommandEditingCombinationsGoOnceAndOtherCommandShortcutsStayWithTheApplication)
{
    connected("Phone");
    int copies = 0;
    QAction copyAll("Copy All", &window);
    copyAll.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    copyAll.setShortcutContext(Qt::ApplicationShortcut);
    window.addAction(&copyAll);
    QObject::connect(&copyAll, &QAction::triggered, [&] { ++copies; });

    press(Qt::Key_Control, leftCtrl);
    press(Qt::Key_C, keyC, Qt::ControlModifier);
    // Held until it repeats: the repeats and the release are swallowed.
    key(QEvent::KeyRelease, Qt::Key_C, keyC, Qt::ControlModifier, true);
    key(QEvent::KeyPress, Qt::Key_C, keyC, Qt::ControlModifier, true);
    release(Qt::Key_C, keyC, Qt::ControlModifier);
    // The code must leave the set on the real release, not on the release that belongs to an
    // auto-repeat.
    EXPECT_TRUE(view->activeCommandEditingKeyCodes().empty());
    // Command-Shift-C is the application's.
    press(Qt::Key_Shift, leftShift, Qt::ControlModifier);
    press(Qt::Key_C, keyC, Qt::ControlModifier | Qt::ShiftModifier);
    release(Qt::Key_C, keyC, Qt::ControlModifier | Qt::ShiftModifier);
    release(Qt::Key_Shift, leftShift, Qt::ControlModifier | Qt::ShiftModifier);
    release(Qt::Key_Control, leftCtrl, Qt::ControlModifier);
    // One from Ctrl+Shift+C; plain Ctrl+C did not trigger the action.
    EXPECT_EQ(copies, 1);
    // And Command-V again, now that C is up.
    press(Qt::Key_Control, leftCtrl);
    press(Qt::Key_V, keyV, Qt::ControlModifier);
    release(Qt::Key_V, keyV, Qt::ControlModifier);
    release(Qt::Key_Control, leftCtrl, Qt::ControlModifier);

    // C appears as one down and one up despite the repeat. For Ctrl+Shift+C just the modifiers are
    // logged, though the view did receive the release of C.
    EXPECT_EQ(received(),
        (std::vector<JSON> { test::key(0xE3, true), test::key(0x06, true), test::key(0x06, false), test::key(0xE1, true),
            test::key(0xE1, false), test::key(0xE3, false), test::key(0xE3, true), test::key(0x19, true), test::key(0x19, false),
            test::key(0xE3, false) }));
}

TEST_F(SimulatorBridgeViewTest, HeldKeysRepeatCapsLockTogglesAndEitherShiftKeepsShiftDown)
{
    connected("Phone");
    press(Qt::Key_A, keyA);
    // Auto-repeat comes as a release and press pair flagged as repeats. The release is dropped and
    // the press sent as another down, so holding A gives down, down, up.
    key(QEvent::KeyRelease, Qt::Key_A, keyA, {}, true);
    key(QEvent::KeyPress, Qt::Key_A, keyA, {}, true);
    release(Qt::Key_A, keyA);
    // Caps Lock on with one press, off with the next.
    press(Qt::Key_CapsLock, capsLock);
    release(Qt::Key_CapsLock, capsLock);
    press(Qt::Key_CapsLock, capsLock);
    release(Qt::Key_CapsLock, capsLock);
    // Left Shift released while right Shift is held: Shift is still down.
    press(Qt::Key_Shift, leftShift);
    press(Qt::Key_Shift, rightShift, Qt::ShiftModifier);
    release(Qt::Key_Shift, leftShift, Qt::ShiftModifier);
    release(Qt::Key_Shift, rightShift, Qt::ShiftModifier);
    // A key with no usage (Menu) is swallowed.
    press(Qt::Key_Menu, 127);
    // Four Caps Lock events give two entries, down for the first press and up for the second.
    // Releasing left Shift logs 0xE1 as down again, because right Shift still holds the modifier;
    // only the last release logs an up, for 0xE5.
    EXPECT_EQ(received(),
        (std::vector<JSON> { test::key(0x04, true), test::key(0x04, true), test::key(0x04, false), test::key(0x39, true),
            test::key(0x39, false), test::key(0xE1, true), test::key(0xE5, true), test::key(0xE1, true), test::key(0xE5, false) }));
}

TEST_F(SimulatorBridgeViewTest, KeysGoToTheViewWithFocusAndTheWheelTurnsTheCrownOverTheScreen)
{
    connected("Watch");
    auto* field = new QLineEdit(&window);
    field->setGeometry(0, 0, 10, 10);
    field->show();
    field->setFocus();
    ASSERT_EQ(window.focusWidget(), field);
    press(Qt::Key_A, keyA);
    release(Qt::Key_A, keyA);
    // key() sends its events without text, so the field stays empty. That the view got no key
    // shows in the log below, which holds nothing but crown turns.
    EXPECT_EQ(field->text(), "");
    view->setFocus();

    const QRectF r = rect();
    const auto wheel = [&](QPointF at, QPoint delta) {
        QWheelEvent event(at, view->mapToGlobal(at), {}, delta, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
        return event.isAccepted();
    };
    // A wheel notch is 120 units and turns the crown by one the opposite way: 120 gives -1, and
    // -240 gives 2.
    EXPECT_TRUE(wheel(r.center(), QPoint(0, 120)));
    EXPECT_TRUE(wheel(r.center(), QPoint(0, -240)));
    EXPECT_FALSE(wheel(r.center(), QPoint(120, 0)));
    // Five points outside is enough for a click to touch the edge, but the wheel must be over the
    // screen itself.
    EXPECT_FALSE(wheel(QPointF(r.left() - 5, r.center().y()), QPoint(0, 120)));
    const auto crown = [](double delta) { return JSON { { "type", "crown" }, { "delta", delta } }; };
    EXPECT_EQ(received(), (std::vector<JSON> { crown(-1), crown(2) }));
    // Without the crown asked for, the wheel scrolls as usual.
    view->update(view->inputDevice(), view->displayDescriptor(), false);
    // The same device and descriptor keep the connection, so the refused wheel is due to the crown
    // being off.
    EXPECT_FALSE(wheel(r.center(), QPoint(0, 120)));
}

} // namespace
} // namespace vorlix
