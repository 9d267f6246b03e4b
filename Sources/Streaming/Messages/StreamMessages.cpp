/*
 * Decodes viewer input messages and cleans up their touch points. Malformed JSON gives an empty
 * result, not an exception.
 */
#include "Streaming/Messages/StreamMessages.h"

#include <algorithm>
#include <cmath>

namespace vorlix {

HIDEvent HIDEvent::sanitized() const
{
    const auto* touches = std::get_if<Touches>(&value);
    if (!touches)
        return *this;
    Touches safe { {}, touches->phase };
    for (const HIDTouchPoint& point : touches->touches) {
        // Checked before the clamp, which would let NaN through.
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            continue;
        // For example, (1.4, -0.2) becomes (1, 0).
        safe.touches.push_back({ std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0) });
        // Counts kept points, so dropped ones do not use up a place.
        if (safe.touches.size() == 2)
            break;
    }
    return HIDEvent(Value(std::move(safe)));
}

std::optional<HIDEvent> decodeInputMessage(const Data& bytes)
{
    if (bytes.size() > maximumInputMessageSize)
        return std::nullopt;
    try {
        return JSONDecoder().decode<HIDEvent>(bytes);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace vorlix
