#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "SimulatorViews/MultiTouchOverlayView.h"
#include "SimulatorViews/SimulatorFramebufferPlatformView.h"
#include "Simulator/Models/SimulatorHostError.h"
#include "Simulator/PrivateSimulatorBridge/CoreAXPlatformElement.h"
#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"
#include "Simulator/PrivateSimulatorBridge/CoreDisplayDescriptor.h"
#include "Simulator/PrivateSimulatorBridge/HIDClient.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

class QKeyEvent;

namespace vorlix {

class SimulatorAccessibilityBridge;

// One booted simulator embedded in a window: its screen (the framebuffer view), its HID client,
// and the pointer, keyboard and scroll wheel turned into the device's touches, key usages and
// crown turns. Input goes to the client strictly in order, one event at a time. Main thread only.
//
// The Mac's modifiers are read the way Qt's Mac convention names them: Ctrl is Command, Alt is
// Option, Meta is Control.
class SimulatorBridgePlatformView : public QWidget {
    Q_OBJECT

public:
    struct Event {
        enum class Kind { error, connected, disconnected, firstFrame };
        Kind kind;
        std::optional<SimulatorHostError> error {};
    };

    struct HIDEvent {
        enum class Kind { touchDown, touchDrag, touchUp, keyDown, keyUp, digitalCrown };
        Kind kind;
        // Touches: in pixels of the simulated screen, origin top left, and the screen's size.
        std::vector<QPointF> points {};
        QSizeF screenSize {};
        // Keys: the HID keyboard usage.
        std::uint16_t keyCode = 0;
        double delta = 0;
    };

    // Where the pointer is, in the view's coordinates, and which modifiers are held.
    struct PointerInput {
        QPointF position;
        Qt::KeyboardModifiers modifiers;
    };
    enum class TouchPhase { drag, lift };

    explicit SimulatorBridgePlatformView(QWidget* parent = nullptr);
    ~SimulatorBridgePlatformView() override;

    // The owner's listener, replaced at will.
    std::function<void(const Event&)> onEvent;

    // The owner's entry point: connects, keeps or ends the connection, and says whether the
    // scroll wheel may turn the crown.
    void update(
        const std::optional<CoreDevice>& device, const std::optional<CoreDisplayDescriptor>& displayDescriptor, bool supportsDigitalCrown);
    using QWidget::update;
    void connect(const CoreDevice& device, const CoreDisplayDescriptor& displayDescriptor);
    void disconnect();

    // Queues one event for the client it was made for; an event for any other client is dropped.
    void sendHIDEvent(HIDEvent event, const std::shared_ptr<HIDClient>& client);

    // Where the simulated screen is drawn in the view: fitted, aspect ratio kept, centred.
    std::optional<QRectF> displayRect() const;
    // Between global screen coordinates and the device's points (origin top left).
    std::optional<QPointF> devicePoint(QPointF globalPoint) const;
    QRectF screenRect(QRectF deviceRect) const;

    // Accessibility, as the Mac's clients see the view: a group of subrole "iOSContentGroup"
    // whose children and hit tests are the simulated app's, through the translator, while a
    // bridge is attached. Each answer that has nothing leaves the view's standard answer
    // (its Qt accessibility interface, SimulatorBridgeAccessible, hands these on).
    static constexpr std::string_view accessibilitySubrole = "iOSContentGroup";
    static constexpr std::string_view snapshotAttribute = "AXTestingSnapshotParameterizedAttribute";
    const std::shared_ptr<SimulatorAccessibilityBridge>& accessibilityBridge() const { return m_accessibilityBridge; }
    // The frontmost application's children; none without a bridge, a device token or an answer.
    std::optional<std::vector<CoreAXPlatformElement>> accessibilityChildren() const;
    // The device's element under a global screen point; none outside the drawn screen.
    std::optional<CoreAXPlatformElement> accessibilityHitTest(QPointF globalPoint) const;
    // The view's own parameterized attributes (it has none), and the snapshot while attached.
    std::vector<std::string> accessibilityParameterizedAttributeNames() const;
    // The snapshot attribute's value from the frontmost application; nil for every other name.
    RtValue accessibilityAttributeValue(const std::string& attribute, const std::optional<RtValue>& parameter) const;
    // The view as an accessibility element of the runtime: the root parent of the device's tree.
    RtValue accessibilityElement() const;

    // Touch handling, also used by the keyboard handlers.
    std::optional<QPointF> screenPoint(QPointF viewPoint, bool clamped, const QRectF& displayRect) const;
    std::optional<std::vector<QPointF>> touchPoints(const PointerInput& input, bool clamped, const QRectF& displayRect);
    bool beginTouch(const PointerInput& input);
    void continueTouch(const PointerInput& input, TouchPhase phase);
    void updateMultiTouchOverlay(const PointerInput& input);
    void showTouchPoints(const std::vector<QPointF>& points, const QRectF& displayRect);

    // Read by tests.
    SimulatorFramebufferPlatformView* framebufferView() const { return m_framebufferView; }
    MultiTouchOverlayView* multiTouchOverlayView() const { return m_multiTouchOverlayView; }
    const std::optional<CoreDevice>& inputDevice() const { return m_inputDevice; }
    const std::optional<Device::ID>& pendingInputDeviceID() const { return m_pendingInputDeviceID; }
    bool hasConnectionTask() const { return m_connectionTask.has_value(); }
    const std::shared_ptr<HIDClient>& hidClient() const { return m_hidClient; }
    bool supportsDigitalCrown() const { return m_supportsDigitalCrown; }
    bool hasHIDEventStream() const { return m_hidEventContinuation.has_value(); }
    const std::optional<CoreDisplayDescriptor>& displayDescriptor() const { return m_displayDescriptor; }
    double displayScale() const { return m_displayScale; }
    bool touchActive() const { return m_touchActive; }
    const std::vector<QPointF>& lastTouchLocations() const { return m_lastTouchLocations; }
    const std::optional<QPointF>& lockedMultiTouchOffset() const { return m_lockedMultiTouchOffset; }
    const std::set<std::uint16_t>& activeCommandEditingKeyCodes() const { return m_activeCommandEditingKeyCodes; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    using Continuation = AsyncStream<HIDEvent>::Continuation;

    Task<> performConnection(CoreDevice device, CoreDisplayDescriptor descriptor, UUID token, std::stop_token stop);
    void finishConnection(const UUID& token);
    void handleFirstFrame();
    void report(const Event& event);
    void startHIDEventStream(const std::shared_ptr<HIDClient>& client);
    void stopHIDEventStream();
    static Task<> deliverHIDEvents(std::shared_ptr<AsyncStream<HIDEvent>> stream, std::shared_ptr<HIDClient> client, std::stop_token stop);
    static void deliverHIDEvent(const HIDEvent& event, HIDClient& client);
    void sendTouch(HIDEvent::Kind kind, const std::vector<QPointF>& points);
    void hideOverlay();

    // Accessibility: attached after a connection, detached when it ends.
    Task<> attachAccessibilityBridge(CoreDevice device, CoreDisplayDescriptor descriptor, UUID token, std::stop_token stop);
    void detachAccessibilityBridge();
    std::optional<CoreAXPlatformElement> frontmostApplicationElement() const;

    // Keyboard (the Mac's key-down, key-up, flags-changed and key-equivalent handling).
    bool hasKeyboardFocus() const;
    // Command-A, -X, -C and -V, with no other modifier: the simulator's, not the menus'.
    bool handlesAsKeyEquivalent(const QKeyEvent* event) const;
    void performKeyEquivalent(const QKeyEvent* event, std::uint16_t keyCode);
    void flagsChanged(std::uint16_t keyCode, bool pressed);
    void modifierKeyEvent(QKeyEvent* event, std::uint16_t keyCode, bool pressed);
    void sendKey(HIDEvent::Kind kind, std::uint16_t keyCode);
    PointerInput pointerInput(Qt::KeyboardModifiers modifiers) const { return { m_lastPointerPosition, modifiers }; }

    SimulatorFramebufferPlatformView* m_framebufferView;
    MultiTouchOverlayView* m_multiTouchOverlayView;
    std::optional<CoreDevice> m_inputDevice;
    std::optional<Device::ID> m_pendingInputDeviceID;
    std::optional<TaskHandle> m_connectionTask;
    std::optional<UUID> m_connectionToken;
    bool m_firstFrameRendered = false;
    bool m_reportingConnection = false;
    bool m_firstFrameWaiting = false;
    std::shared_ptr<HIDClient> m_hidClient;
    bool m_supportsDigitalCrown = false;
    std::optional<TaskHandle> m_hidEventTask;
    std::optional<Continuation> m_hidEventContinuation;
    std::set<std::uint16_t> m_activeCommandEditingKeyCodes;
    std::optional<CoreDisplayDescriptor> m_displayDescriptor;
    double m_displayScale = 1;
    bool m_touchActive = false;
    std::vector<QPointF> m_lastTouchLocations;
    std::optional<QPointF> m_lockedMultiTouchOffset;
    std::shared_ptr<SimulatorAccessibilityBridge> m_accessibilityBridge;

    // What a Linux key event does not say, kept from the events themselves: where the pointer
    // last was (for modifier changes, which move the markers), which modifier keys are down
    // (a modifier's flag stays set while either of its keys is), and the Caps Lock state.
    QPointF m_lastPointerPosition;
    std::set<std::uint16_t> m_modifierKeysDown;
    bool m_capsLockOn = false;
};

} // namespace vorlix
