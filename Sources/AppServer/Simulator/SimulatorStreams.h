#pragma once

#include "Simulator/SimulatorHosting/SimulatorInputSink.h"
#include "Streaming/Messages/StreamMessages.h"
#include "Streaming/WebRTC/PixelBuffer.h"

#include <QPointF>

#include <optional>
#include <vector>

namespace vorlix {

// A viewer's touches as the simulator takes them: in pixels of the display the viewer saw, in
// the viewer's order, a cancelled touch ending like a lifted one.
struct SimulatorTouchInput {
    HIDTouchPhase phase = HIDTouchPhase::began;
    std::vector<QPointF> points;
    PixelSize screenSize;
};

// None for a touch event without points.
std::optional<SimulatorTouchInput> simulatorTouchInput(const HIDEvent::Touches& touches, PixelSize displaySize);
// One event of a viewer into the slot's simulator; a key the sink does not know sends nothing.
void deliverSimulatorInput(SimulatorInputSink& sink, const HIDEvent& event, PixelSize displaySize);

} // namespace vorlix
