#pragma once

#include "Streaming/Messages/StreamMessages.h"

#include <QPointF>

#include <functional>
#include <optional>
#include <vector>

namespace vorlix {

// Turns pointer positions (fractions of the view, top-left origin) into the touches a remote
// simulator receives. Option adds a second finger mirrored through the centre; Option and
// Shift together pan both fingers at a locked distance.
class RemoteTouchInput {
public:
    struct Modifiers {
        bool option = false;
        bool shift = false;
    };
    using Send = std::function<void(const HIDEvent&)>;

    // The fingers for a pointer at `point`; may lock or clear the pan offset.
    std::vector<HIDTouchPoint> touchPoints(HIDTouchPoint point, Modifiers modifiers);
    // Sends what the pointer means in `phase`; returns whether a touch is now in progress.
    // Without `send` nothing goes out, but the bookkeeping is the same.
    bool sendTouches(HIDTouchPoint point, Modifiers modifiers, HIDTouchPhase phase, const Send& send);

    const std::vector<HIDTouchPoint>& lastTouches() const { return m_lastTouches; }
    void clearLastTouches() { m_lastTouches.clear(); }
    void clearLockedOffset() { m_lockedOffset.reset(); }

private:
    std::optional<QPointF> m_lockedOffset;
    std::vector<HIDTouchPoint> m_lastTouches;
};

} // namespace vorlix
