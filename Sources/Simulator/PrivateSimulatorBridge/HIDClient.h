#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"

#include <QPointF>
#include <QSizeF>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorlix {

// Input to one booted simulator: touches, keyboard usages, hardware buttons and crown turns, as
// prebuilt HID messages handed to SimulatorKit's legacy HID client. Every class, selector and
// message function is found by name at run time. Used on the CoreSimulatorActor's thread only;
// after creation nothing fails: input that cannot be built is dropped.
class HIDClient {
public:
    enum class Button : std::int32_t { home = 0, lock = 1, siri = 1010, side = 3000, watchAction = 3001, phoneAction = 3002 };

    // AppKit's left-mouse event types, which the touch function takes.
    static constexpr std::int32_t touchDownEvent = 1;
    static constexpr std::int32_t touchUpEvent = 2;
    static constexpr std::int32_t touchDragEvent = 6;
    // One byte counts a touch message's records, one more than its points.
    static constexpr std::size_t maximumTouchPoints = 254;

    // A client of the device's HID service with its message functions loaded; throws
    // SimulatorHostError.
    static Task<std::shared_ptr<HIDClient>> make(CoreDevice device, std::stop_token stop = {});
    // Loads SimulatorKit from the active developer folder (once per path).
    static Task<> loadSimulatorKit(std::stop_token stop = {});

    const RtObject& base() const { return m_base; }
    bool didLoadIndigoFunctions() const { return m_didLoadIndigoFunctions; }
    bool supportsDigitalCrown() const { return m_digitalCrownEventFunc.has_value(); }

    // Points are on the simulated screen, in the units of `screenSize`, origin top left.
    void touchDown(const std::vector<QPointF>& points, QSizeF screenSize) { sendTouch(points, touchDownEvent, screenSize); }
    void touchDrag(const std::vector<QPointF>& points, QSizeF screenSize) { sendTouch(points, touchDragEvent, screenSize); }
    void touchUp(const std::vector<QPointF>& points, QSizeF screenSize) { sendTouch(points, touchUpEvent, screenSize); }
    void sendTouch(const std::vector<QPointF>& points, std::int32_t eventType, QSizeF screenSize);

    void keyDown(std::uint16_t usage) { sendKey(usage, 1); }
    void keyUp(std::uint16_t usage) { sendKey(usage, 2); }
    void rotateDigitalCrown(double delta);

    // Down and up, back to back.
    void pressButton(Button button);
    void pressHomeButton() { pressButton(Button::home); }
    void pressLockButton() { pressButton(Button::lock); }
    void pressSiriButton() { pressButton(Button::siri); }
    void pressSideButton() { pressButton(Button::side); }
    void pressWatchActionButton() { pressButton(Button::watchAction); }
    // Down, a wait, then up; a stop ends the wait early and the up still goes. Never fails.
    static Task<> holdButton(std::shared_ptr<HIDClient> client, Button button, std::chrono::nanoseconds duration, std::stop_token stop = {});
    static Task<> holdPhoneActionButton(std::shared_ptr<HIDClient> client, std::stop_token stop = {});

    // The touch message of the first two points stretched to all of them: records 3 and on are
    // copies of the first finger's record with their own identifiers and positions. None when
    // the message is not one this can stretch or the size is empty.
    static std::optional<Data> extendTouchMessage(const Data& message, const std::vector<QPointF>& points, QSizeF screenSize);

private:
    explicit HIDClient(RtObject base, Imp sendMethod) : m_base(std::move(base)), m_sendMethod(std::move(sendMethod)) { }

    void loadIndigoFunctions(const std::string& developerDirectory);
    void sendKey(std::uint16_t usage, std::int32_t direction);
    void sendButton(Button button, std::int32_t direction);
    void send(RtValue message);

    bool m_didLoadIndigoFunctions = false;
    std::optional<RtFunction> m_mouseEventFunc;
    std::optional<RtFunction> m_keyboardEventFunc;
    std::optional<RtFunction> m_buttonEventFunc;
    std::optional<RtFunction> m_digitalCrownEventFunc;
    RtObject m_base;
    Imp m_sendMethod;
};

} // namespace vorlix
