/*
 * Runs the life of one simulator connection. update() decides whether to keep, start or end it,
 * connect() launches a coroutine, and performConnection() gathers the boot state, HID client and
 * scale before writing them into the view. A random token marks the current attempt, so work that
 * resumes after disconnect() or a newer connect() finds itself outdated and leaves the members
 * alone. Input goes from sendHIDEvent() through an async stream to deliverHIDEvents(), which calls
 * the client. The closing functions convert between global coordinates and device points through
 * the fitted rectangle of displayRect().
 */
#include "SimulatorViews/SimulatorBridgePlatformView.h"

#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "SimulatorViews/ActorHop.h"
#include "SimulatorViews/SimulatorAccessibilityBridge.h"
#include "SimulatorViews/SimulatorBridgeAccessible.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace vorlix {

namespace {

using Cause = SimulatorHostError::Case;

const Logger& simulatorBridgePlatformViewLogger()
{
    // Built on first use, so the construction order of static objects does not matter.
    static const Logger instance("vorlix", "SimulatorBridgeView");
    return instance;
}

} // namespace

SimulatorBridgePlatformView::SimulatorBridgePlatformView(QWidget* parent)
    : QWidget(parent)
    , m_framebufferView(new SimulatorFramebufferPlatformView(this))
    , m_multiTouchOverlayView(new MultiTouchOverlayView(this))
{
    // Both cover the whole view; the overlay is above the screen.
    m_framebufferView->setGeometry(rect());
    m_multiTouchOverlayView->setGeometry(rect());
    m_multiTouchOverlayView->raise();
    // The tracked pointer turns null once the view is destroyed, so a late frame callback does
    // nothing.
    QPointer<SimulatorBridgePlatformView> view(this);
    m_framebufferView->onFirstFrame = [view] {
        if (view)
            view->handleFirstFrame();
    };
    // Moves without a button pressed are the overlay's; the keyboard comes with a click.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // With no input method, keys arrive as plain key events rather than composed text.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Before anything asks for the view's interface: Qt keeps the first one it made.
    SimulatorBridgeAccessible::install();
    setAccessibleName(QStringLiteral("Simulated screen"));
}

// The child widgets are deleted later, by the QWidget base, so disconnect() can still use them
// here.
SimulatorBridgePlatformView::~SimulatorBridgePlatformView()
{
    // Nobody listens any more: what is ended here is not reported.
    onEvent = nullptr;
    disconnect();
}

bool SimulatorBridgePlatformView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
        // No layout manages the two children, so they have to follow the view's size by hand.
        m_framebufferView->setGeometry(rect());
        m_multiTouchOverlayView->setGeometry(rect());
        break;
    case QEvent::ParentAboutToChange:
        // Leaving its window, as a view moving to no window does: the connection ends first.
        disconnect();
        break;
    case QEvent::ShortcutOverride: {
        // The Command-editing combinations are the simulator's, not the menus'.
        auto* key = static_cast<QKeyEvent*>(event);
        if (hasKeyboardFocus() && handlesAsKeyEquivalent(key)) {
            // Accepting the override makes Qt deliver the combination as an ordinary key press
            // instead of triggering a shortcut.
            key->accept();
            return true;
        }
        break;
    }
    default: break;
    }
    return QWidget::event(event);
}

// With no listener set the event is dropped; it is not kept for a later one.
void SimulatorBridgePlatformView::report(const Event& event)
{
    if (onEvent)
        onEvent(event);
}

// Reports at most one first frame per connection. A frame that arrives while performConnection()
// is handing over the surface is only noted, and m_firstFrameRendered stays false so that the
// repeated call afterwards gets through.
void SimulatorBridgePlatformView::handleFirstFrame()
{
    if (m_reportingConnection) {
        m_firstFrameWaiting = true;
        return;
    }
    if (m_firstFrameRendered)
        return;
    m_firstFrameRendered = true;
    report({ Event::Kind::firstFrame });
}

// The device's identity decides: a device already connected or being connected is left as it is,
// another one replaces it, and a missing device or descriptor ends the connection.
void SimulatorBridgePlatformView::update(
    const std::optional<CoreDevice>& device, const std::optional<CoreDisplayDescriptor>& displayDescriptor, bool supportsDigitalCrown)
{
    if (device && displayDescriptor) {
        if (m_inputDevice && m_inputDevice->id() == device->id() && m_displayDescriptor) {
            // Turning the crown off takes effect at once; turning it on waits for a connection.
            if (!supportsDigitalCrown)
                m_supportsDigitalCrown = false;
            return;
        }
        // An empty pending ID equals no device, so this matches only during an attempt. The stored
        // flag is the request that performConnection() later combines with what the client can do.
        if (m_pendingInputDeviceID == device->id()) {
            m_supportsDigitalCrown = supportsDigitalCrown;
            return;
        }
        connect(*device, *displayDescriptor);
        // Set after connect(), because the disconnect() inside it resets the flag to false.
        m_supportsDigitalCrown = supportsDigitalCrown;
        return;
    }
    if (m_inputDevice || m_pendingInputDeviceID || m_connectionTask || m_displayDescriptor)
        disconnect();
}

// Ends whatever was there before starting, so a listener hears of the old connection's end first.
// Unlike update(), it does not look at the pending ID: a direct call for a device still being
// connected starts the attempt anew.
void SimulatorBridgePlatformView::connect(const CoreDevice& device, const CoreDisplayDescriptor& displayDescriptor)
{
    if (m_inputDevice && m_inputDevice->id() == device.id() && m_displayDescriptor)
        return;
    disconnect();
    m_pendingInputDeviceID = device.id();
    const UUID token = UUID::random();
    // Stored before the task is created, since the attempt compares its own copy with this member.
    m_connectionToken = token;
    simulatorBridgePlatformViewLogger().debug("connecting to {}", device.id().description());
    // Guarded by the view: once it is gone, the attempt ends at its next suspension.
    m_connectionTask.emplace(this, [this, device, displayDescriptor, token](std::stop_token stop) {
        return performConnection(device, displayDescriptor, token, stop);
    });
}

// The parameters are taken by value because they must live in the coroutine across its
// suspensions. Results stay in locals until the last check, so an attempt that is overtaken leaves
// no half-made connection behind.
Task<> SimulatorBridgePlatformView::performConnection(CoreDevice device, CoreDisplayDescriptor descriptor, UUID token, std::stop_token stop)
{
    // To be asked again after a suspension: meanwhile disconnect() may have cleared the token or
    // connect() replaced it.
    const auto current = [&] { return !stop.stop_requested() && m_connectionToken == token; };
    try {
        if (!current()) {
            finishConnection(token);
            co_return;
        }
        const auto readState = [device] { return device.stateOrShutdown(); };
        const Device::State state = co_await onSimulatorActor<Device::State>(readState, stop);
        if (!current()) {
            finishConnection(token);
            co_return;
        }
        if (state != Device::State::booted) {
            simulatorBridgePlatformViewLogger().debug("{} is not booted", device.id().description());
            report({ Event::Kind::error, SimulatorHostError(Cause::deviceNotBooted) });
            // Clears the pending ID, so a later update() for the same device tries again instead
            // of taking the attempt as still running.
            finishConnection(token);
            co_return;
        }
        std::shared_ptr<HIDClient> client;
        try {
            client = co_await HIDClient::make(device, stop);
        } catch (const SimulatorHostError& error) {
            // The screen is still shown; input simply has nowhere to go.
            simulatorBridgePlatformViewLogger().info("{} has no HID client: {}", device.id().description(), error.description());
        }
        // Without a client the crown counts as unsupported, whatever the owner asked for.
        const bool crownCapability = client && client->supportsDigitalCrown();
        const bool requested = m_supportsDigitalCrown;
        const auto readScale = [device] { return device.mainScreenScale(); };
        const double scale = co_await onSimulatorActor<double>(readScale, stop);
        if (!current()) {
            finishConnection(token);
            co_return;
        }
        // Nothing suspends between the check above and the connected report, so these members
        // change together.
        m_displayDescriptor = descriptor;
        m_inputDevice = device;
        // Device points are pixels divided by this scale, so it must not be zero: a reading of 0
        // becomes 1, while 3 stays 3.
        m_displayScale = std::max(1.0, scale);
        m_firstFrameRendered = false;
        m_hidClient = client;
        m_supportsDigitalCrown = requested && crownCapability;
        if (client)
            startHIDEventStream(client);
        else
            stopHIDEventStream();
        // A surface already there is shown at once; its first frame is told after the connection.
        m_reportingConnection = true;
        // May call handleFirstFrame() before it returns; the flag around it holds that report
        // back.
        m_framebufferView->update(descriptor);
        m_reportingConnection = false;
        simulatorBridgePlatformViewLogger().debug("connected to {}", device.id().description());
        report({ Event::Kind::connected });
        // The flag is cleared before the call, so a held frame is told once and does not carry
        // over to the next connection.
        if (std::exchange(m_firstFrameWaiting, false))
            handleFirstFrame();
        // Comes last, so the connected report does not wait for accessibility. The attempt's task
        // and pending ID stay set until this ends.
        co_await attachAccessibilityBridge(device, descriptor, token, stop);
    } catch (const CancelledError&) {
        // A stop comes from a disconnection, which has cleared this attempt, or from the view's end.
        co_return;
    }
    finishConnection(token);
}

// A different or cleared token means that a newer attempt or disconnect() owns the members now,
// and they must not be touched.
void SimulatorBridgePlatformView::finishConnection(const UUID& token)
{
    if (m_connectionToken != token)
        return;
    m_pendingInputDeviceID.reset();
    // This very work runs in the handle: dropping it only asks a stop of work that suspends no more.
    m_connectionTask.reset();
}

// Can be called repeatedly: the members tested first are all cleared below, so a second call
// returns early and reports nothing.
void SimulatorBridgePlatformView::disconnect()
{
    if (!m_inputDevice && !m_pendingInputDeviceID && !m_connectionTask && !m_displayDescriptor && !m_hidEventTask)
        return;
    // Copied before the members are reset, for the log line at the end. An attempt that never got
    // through is named by its pending ID.
    const std::optional<Device::ID> ended = m_inputDevice ? std::optional<Device::ID>(m_inputDevice->id()) : m_pendingInputDeviceID;
    // The attempt is stopped and its token cleared before the rest, so it cannot write into the
    // state being reset.
    m_connectionTask.reset();
    m_connectionToken.reset();
    stopHIDEventStream();
    m_framebufferView->update(std::nullopt);
    hideOverlay();
    m_pendingInputDeviceID.reset();
    m_activeCommandEditingKeyCodes.clear();
    m_touchActive = false;
    m_lastTouchLocations.clear();
    m_lockedMultiTouchOffset.reset();
    m_displayDescriptor.reset();
    m_inputDevice.reset();
    detachAccessibilityBridge();
    m_displayScale = 1;
    m_supportsDigitalCrown = false;
    m_firstFrameRendered = false;
    m_hidClient.reset();
    if (ended)
        simulatorBridgePlatformViewLogger().debug("disconnected from {}", ended->description());
    // Reported last, so the listener finds the view already cleared.
    report({ Event::Kind::disconnected });
}

// The view keeps the continuation, the writing end, and the task gets the stream, the reading end.
// An earlier stream is ended first, so two deliveries do not run for the view's input.
void SimulatorBridgePlatformView::startHIDEventStream(const std::shared_ptr<HIDClient>& client)
{
    stopHIDEventStream();
    auto [stream, continuation] = AsyncStream<HIDEvent>::makeStream();
    m_hidEventContinuation.emplace(std::move(continuation));
    auto events = std::make_shared<AsyncStream<HIDEvent>>(std::move(stream));
    // Holds the stream and the client, never the view.
    m_hidEventTask.emplace([events, client](std::stop_token stop) { return deliverHIDEvents(events, client, stop); });
}

void SimulatorBridgePlatformView::stopHIDEventStream()
{
    if (m_hidEventContinuation) {
        // Finishing lets a waiting reader see the end of the stream. Dropping the task also
        // requests a stop, after which deliverHIDEvents() sends nothing it still takes from the
        // queue.
        m_hidEventContinuation->finish();
        m_hidEventContinuation.reset();
    }
    m_hidEventTask.reset();
}

// The single reader of its stream, which is what keeps input in order. It shares ownership of
// stream and client, so both last until it returns, even if the view has let go of them.
Task<> SimulatorBridgePlatformView::deliverHIDEvents(
    std::shared_ptr<AsyncStream<HIDEvent>> stream, std::shared_ptr<HIDClient> client, std::stop_token stop)
{
    for (;;) {
        std::optional<HIDEvent> event = co_await stream->next(stop);
        if (!event || stop.stop_requested())
            co_return;
        // The actor is this thread: each event is sent before the next is taken.
        CoreSimulatorActor::shared().assertIsCurrent();
        deliverHIDEvent(*event, *client);
    }
}

void SimulatorBridgePlatformView::deliverHIDEvent(const HIDEvent& event, HIDClient& client)
{
    // Touch kinds use points and screenSize, key kinds keyCode, and the crown delta; the other
    // fields keep their defaults.
    switch (event.kind) {
    case HIDEvent::Kind::touchDown: client.touchDown(event.points, event.screenSize); break;
    case HIDEvent::Kind::touchDrag: client.touchDrag(event.points, event.screenSize); break;
    case HIDEvent::Kind::touchUp: client.touchUp(event.points, event.screenSize); break;
    case HIDEvent::Kind::keyDown: client.keyDown(event.keyCode); break;
    case HIDEvent::Kind::keyUp: client.keyUp(event.keyCode); break;
    case HIDEvent::Kind::digitalCrown: client.rotateDigitalCrown(event.delta); break;
    }
}

void SimulatorBridgePlatformView::sendHIDEvent(HIDEvent event, const std::shared_ptr<HIDClient>& client)
{
    // Comparing clients keeps input prepared for an earlier connection from reaching the device of
    // the current one.
    if (!m_hidClient || m_hidClient != client || !m_hidEventContinuation)
        return;
    m_hidEventContinuation->yield(std::move(event));
}

// Has no value until both surface and view have a size. For a 1000 by 2000 surface the aspect is
// 0.5: an 800 by 800 view is too wide and gives a 400 wide strip starting at x 200, while a 300 by
// 800 view is too narrow and gives a 600 high strip starting at y 100.
std::optional<QRectF> SimulatorBridgePlatformView::displayRect() const
{
    const QSizeF surface = m_framebufferView->surfaceSize();
    const QSizeF bounds = size();
    // Written as negated comparisons so that NaN is refused as well as zero and negative sizes.
    if (!(surface.width() > 0) || !(surface.height() > 0) || !(bounds.width() > 0) || !(bounds.height() > 0))
        return std::nullopt;
    const double aspect = surface.width() / surface.height();
    if (bounds.width() / bounds.height() > aspect) {
        const double width = bounds.height() * aspect;
        return QRectF((bounds.width() - width) / 2, 0, width, bounds.height());
    }
    const double height = bounds.width() / aspect;
    return QRectF(0, (bounds.height() - height) / 2, bounds.width(), height);
}

namespace {

// As the platform's rectangles contain points: the far edges are outside.
bool contains(const QRectF& rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

} // namespace

// Gives nothing for a point in the empty bars beside the screen. With a 1200 by 2400 surface at
// scale 3 in a 600 by 600 view, the screen is 300 wide from x 150; the view point (300, 300) is
// pixel (600, 1200) and so device point (200, 400).
std::optional<QPointF> SimulatorBridgePlatformView::devicePoint(QPointF globalPoint) const
{
    const auto rect = displayRect();
    if (!window() || !rect)
        return std::nullopt;
    const QPointF p = mapFromGlobal(globalPoint);
    if (!contains(*rect, p))
        return std::nullopt;
    const QSizeF surface = m_framebufferView->surfaceSize();
    return QPointF(surface.width() * (p.x() - rect->left()) / rect->width(), surface.height() * (p.y() - rect->top()) / rect->height())
        / m_displayScale;
}

// The inverse of devicePoint(), for rectangles. In the same example a device rectangle at (200,
// 400) of 40 by 80 lands at (300, 300) in the view with a size of 30 by 60, and its corner is then
// mapped to global coordinates. With nothing drawn the input comes back unchanged.
QRectF SimulatorBridgePlatformView::screenRect(QRectF deviceRect) const
{
    const auto rect = displayRect();
    if (!rect)
        return deviceRect;
    const QSizeF points = m_framebufferView->surfaceSize() / m_displayScale;
    if (!(points.width() > 0) || !(points.height() > 0))
        return deviceRect;
    const QRectF inView(rect->left() + rect->width() * deviceRect.left() / points.width(),
        rect->top() + rect->height() * deviceRect.top() / points.height(), deviceRect.width() * rect->width() / points.width(),
        deviceRect.height() * rect->height() / points.height());
    return QRectF(mapToGlobal(inView.topLeft()), inView.size());
}

} // namespace vorlix
