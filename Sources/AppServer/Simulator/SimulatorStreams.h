#pragma once

#include "Simulator/SimulatorHosting/SimulatorInputSink.h"
#include "Streaming/Messages/StreamMessages.h"
#include "Streaming/WebRTC/PixelBuffer.h"

#include <QPointF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlix {

class WebRTCStreamSession;

// A viewer's touches as the simulator takes them: in pixels of the display the viewer saw, in
// the viewer's order, a cancelled touch ending like a lifted one.
struct SimulatorTouchInput {
    HIDTouchPhase phase = HIDTouchPhase::began;
    std::vector<QPointF> points;
    PixelSize screenSize;
};

// The framebuffer callback of a slot's stream: each surface straight into the stream session on
// the framework's thread, with no copy, queue or hop; nothing once the session is gone.
std::function<void(IOSurfaceRef)> streamFrameConsumer(std::weak_ptr<WebRTCStreamSession> stream);

// None for a touch event without points.
std::optional<SimulatorTouchInput> simulatorTouchInput(const HIDEvent::Touches& touches, PixelSize displaySize);
// One event of a viewer into the slot's simulator; a key the sink does not know sends nothing.
void deliverSimulatorInput(SimulatorInputSink& sink, const HIDEvent& event, PixelSize displaySize);

} // namespace vorlix
