// What a slot's stream hands the simulator and back: its frames, and a viewer's input.
#include "AppServer/Simulator/SimulatorStreams.h"

#include "Streaming/Host/WebRTCStreamSession.h"

#include <utility>

namespace vorlix {

std::function<void(IOSurfaceRef)> streamFrameConsumer(std::weak_ptr<WebRTCStreamSession> stream)
{
    // Locked anew for each frame: the strong pointer lasts for one push. Holding it in the closure
    // would let the callback keep the stream alive.
    return [stream = std::move(stream)](IOSurfaceRef surface) {
        if (const auto strong = stream.lock())
            strong->pushFrame(surface);
    };
}

// Points arrive as fractions of the display and are scaled to pixels: (0.5, 0.25) on a 1170 by
// 2532 display becomes (585, 633).
std::optional<SimulatorTouchInput> simulatorTouchInput(const HIDEvent::Touches& touches, PixelSize displaySize)
{
    if (touches.touches.empty())
        return std::nullopt;
    SimulatorTouchInput input;
    // The sink is told only of down, moved and up, so a cancelled touch has to lift or it would
    // stay pressed.
    input.phase = touches.phase == HIDTouchPhase::cancelled ? HIDTouchPhase::ended : touches.phase;
    input.screenSize = displaySize;
    for (const HIDTouchPoint& point : touches.touches)
        input.points.emplace_back(point.x * displaySize.width, point.y * displaySize.height);
    return input;
}

void deliverSimulatorInput(SimulatorInputSink& sink, const HIDEvent& event, PixelSize displaySize)
{
    if (const auto* touches = std::get_if<HIDEvent::Touches>(&event.value)) {
        const auto input = simulatorTouchInput(*touches, displaySize);
        if (!input)
            return;
        const double width = input->screenSize.width;
        const double height = input->screenSize.height;
        switch (input->phase) {
        case HIDTouchPhase::began: sink.touchDown(input->points, width, height); break;
        case HIDTouchPhase::moved: sink.touchMoved(input->points, width, height); break;
        case HIDTouchPhase::ended:
        // simulatorTouchInput has already turned cancelled into ended; the label keeps the switch
        // complete.
        case HIDTouchPhase::cancelled: sink.touchUp(input->points, width, height); break;
        }
    } else if (const auto* down = std::get_if<HIDEvent::KeyDown>(&event.value)) {
        sink.keyDownMacKeyCode(down->keyCode);
    } else if (const auto* up = std::get_if<HIDEvent::KeyUp>(&event.value)) {
        sink.keyUpMacKeyCode(up->keyCode);
    } else {
        // Whatever is neither touch nor key lands here, so a new HIDEvent alternative would press
        // the home button until it gets its own branch.
        sink.pressHomeButton();
    }
}

} // namespace vorlix
