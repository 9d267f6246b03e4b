/*
 * Works out one or two fingers from the pointer and the modifier keys, then sends them as touch
 * events. The fingers last sent are remembered between calls: they decide whether a move begins,
 * continues or restarts a touch, and whether a two-finger pan may start.
 */
#include "Streaming/Viewer/RemoteTouchInput.h"

#include <algorithm>

namespace vorlix {

namespace {

void sendPoints(const RemoteTouchInput::Send& send, const std::vector<HIDTouchPoint>& points, HIDTouchPhase phase)
{
    if (send)
        send(HIDEvent::touches(points, phase));
}

} // namespace

std::vector<HIDTouchPoint> RemoteTouchInput::touchPoints(HIDTouchPoint point, Modifiers modifiers)
{
    if (!modifiers.option) {
        m_lockedOffset.reset();
        return { point };
    }
    HIDTouchPoint second;
    if (!modifiers.shift) {
        m_lockedOffset.reset();
        second = { 1 - point.x, 1 - point.y };
    } else {
        if (m_lastTouches.size() < 2) {
            m_lockedOffset.reset();
            return {};
        }
        // Locked at the first panning position, so the second finger starts at its mirror point.
        // Locking at x 0.7 stores 0.2 and puts it at 0.3; moving to 0.8 puts it at 0.4, still 0.4
        // away.
        if (!m_lockedOffset)
            m_lockedOffset = QPointF(point.x - 0.5, point.y - 0.5);
        second = { point.x - 2 * m_lockedOffset->x(), point.y - 2 * m_lockedOffset->y() };
    }
    second = { std::clamp(second.x, 0.0, 1.0), std::clamp(second.y, 0.0, 1.0) };
    return { point, second };
}

bool RemoteTouchInput::sendTouches(HIDTouchPoint point, Modifiers modifiers, HIDTouchPhase phase, const Send& send)
{
    std::vector<HIDTouchPoint> points = touchPoints(point, modifiers);
    if (phase == HIDTouchPhase::ended || phase == HIDTouchPhase::cancelled) {
        // Lifts the fingers that are really down: if Option was released first, the pointer gives
        // one point but both earlier fingers must end.
        const std::vector<HIDTouchPoint>& chosen = points.size() != m_lastTouches.size() ? m_lastTouches : points;
        const bool any = !chosen.empty();
        if (any)
            sendPoints(send, chosen, phase);
        m_lastTouches.clear();
        return any;
    }
    if (points.empty())
        return phase == HIDTouchPhase::moved && !m_lastTouches.empty();
    if (phase == HIDTouchPhase::moved) {
        if (m_lastTouches.empty()) {
            sendPoints(send, points, HIDTouchPhase::began);
            m_lastTouches = points;
            return true;
        }
        // A changed finger count ends the old touch at its last positions and begins a new one, so
        // no finger is left down.
        if (points.size() != m_lastTouches.size()) {
            sendPoints(send, m_lastTouches, HIDTouchPhase::ended);
            sendPoints(send, points, HIDTouchPhase::began);
            m_lastTouches = points;
            return true;
        }
    }
    sendPoints(send, points, phase);
    m_lastTouches = points;
    return true;
}

} // namespace vorlix
