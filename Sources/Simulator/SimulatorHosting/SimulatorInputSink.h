#pragma once

#include "Simulator/PrivateSimulatorBridge/HIDClient.h"

#include <functional>
#include <memory>
#include <vector>

namespace vorlix {

// Where a remote viewer's input goes into one lent simulator: each call is one HID message (a
// button two), sent at once, so one caller's events arrive in its order. Used on the
// CoreSimulatorActor's thread; nothing fails, input that cannot be sent is dropped.
class SimulatorInputSink {
public:
    explicit SimulatorInputSink(std::shared_ptr<HIDClient> hidClient) : m_hidClient(std::move(hidClient)) { }

    const std::shared_ptr<HIDClient>& hidClient() const { return m_hidClient; }

    // Points are in display points of a display `width` × `height` points large.
    void touchDown(const std::vector<QPointF>& points, double width, double height) { m_hidClient->touchDown(points, { width, height }); }
    void touchMoved(const std::vector<QPointF>& points, double width, double height) { m_hidClient->touchDrag(points, { width, height }); }
    void touchUp(const std::vector<QPointF>& points, double width, double height) { m_hidClient->touchUp(points, { width, height }); }
    void keyDown(std::uint16_t usage) { m_hidClient->keyDown(usage); }
    void keyUp(std::uint16_t usage) { m_hidClient->keyUp(usage); }
    // A key the Mac table lacks sends nothing.
    void keyDownMacKeyCode(std::uint16_t macKeyCode);
    void keyUpMacKeyCode(std::uint16_t macKeyCode);
    void digitalCrown(double delta) { m_hidClient->rotateDigitalCrown(delta); }
    void pressHomeButton() { m_hidClient->pressHomeButton(); }
    void activateSiri() { m_hidClient->pressSiriButton(); }

private:
    const std::shared_ptr<HIDClient> m_hidClient;
};

// Stands for the pool's framebuffer callbacks on one screen; cancelling ends them. A plain value:
// any task may hold and cancel it.
class FrameConsumerRegistration {
public:
    explicit FrameConsumerRegistration(std::function<void()> cancel) : m_cancel(std::move(cancel)) { }
    void cancel() const
    {
        if (m_cancel)
            m_cancel();
    }

private:
    std::function<void()> m_cancel;
};

} // namespace vorlix
