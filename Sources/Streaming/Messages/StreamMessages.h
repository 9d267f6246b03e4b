#pragma once

// What both ends of a simulator stream exchange: the viewer's input events, sent as one JSON
// text message each on the "touch-input" data channel, and the two signalling values that the
// project server carries between the ends.

#include "Base/JSON/JSONCoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// One finger, as fractions of the screen: (0, 0) top-left, (1, 1) bottom-right. Nothing here
// enforces the range; the host checks what it receives (HIDEvent::sanitizedTouches).
struct HIDTouchPoint {
    double x = 0;
    double y = 0;

    bool operator==(const HIDTouchPoint&) const = default;

    static constexpr auto codingFields() { return std::tuple { jsonField("x", &HIDTouchPoint::x), jsonField("y", &HIDTouchPoint::y) }; }
};

enum class HIDTouchPhase { began, moved, ended, cancelled };

constexpr auto rawTexts(HIDTouchPhase)
{
    return std::to_array<RawText<HIDTouchPhase>>({
        { HIDTouchPhase::began, "began" },
        { HIDTouchPhase::moved, "moved" },
        { HIDTouchPhase::ended, "ended" },
        { HIDTouchPhase::cancelled, "cancelled" },
    });
}

// One input event: {"type": "touches" | "keyDown" | "keyUp" | "homeButton", …}.
class HIDEvent {
public:
    struct Touches {
        std::vector<HIDTouchPoint> touches;
        HIDTouchPhase phase = HIDTouchPhase::began;

        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("touches", &Touches::touches), jsonField("phase", &Touches::phase) };
        }
    };
    struct KeyDown {
        std::uint16_t keyCode = 0;
        static constexpr auto codingFields() { return std::tuple { jsonField("keyCode", &KeyDown::keyCode) }; }
    };
    struct KeyUp {
        std::uint16_t keyCode = 0;
        static constexpr auto codingFields() { return std::tuple { jsonField("keyCode", &KeyUp::keyCode) }; }
    };
    struct HomeButton {
        static constexpr auto codingFields() { return std::tuple {}; }
    };

    using Value = std::variant<Touches, KeyDown, KeyUp, HomeButton>;

    explicit HIDEvent(Value v) : value(std::move(v)) { }
    HIDEvent() : value(HomeButton {}) { }

    static HIDEvent touches(std::vector<HIDTouchPoint> points, HIDTouchPhase phase)
    {
        return HIDEvent(Value(Touches { std::move(points), phase }));
    }
    static HIDEvent keyDown(std::uint16_t keyCode) { return HIDEvent(Value(KeyDown { keyCode })); }
    static HIDEvent keyUp(std::uint16_t keyCode) { return HIDEvent(Value(KeyUp { keyCode })); }
    static HIDEvent homeButton() { return HIDEvent(Value(HomeButton {})); }

    // A touch event from a remote peer made safe to act on: points with a coordinate that is
    // not finite are dropped, the rest clamped to [0, 1], and at most the first two kept (a
    // viewer never has more fingers). Other events are returned unchanged.
    HIDEvent sanitized() const;

    Value value;
};

template<>
struct JSONUnion<HIDEvent::Value> {
    static constexpr std::string_view discriminator = "type";
    static constexpr std::string_view typeName = "HIDEvent";
    static constexpr JSONUnionCase cases[] = { { "touches" }, { "keyDown" }, { "keyUp" }, { "homeButton" } };
};

struct SessionDescription {
    enum class SDPType { offer, answer };

    std::string sdp;
    SDPType type = SDPType::offer;

    bool operator==(const SessionDescription&) const = default;

    friend constexpr auto rawTexts(SDPType)
    {
        return std::to_array<RawText<SDPType>>({ { SDPType::offer, "offer" }, { SDPType::answer, "answer" } });
    }

    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("sdp", &SessionDescription::sdp), jsonField("type", &SessionDescription::type) };
    }
};

struct ICECandidate {
    std::string candidate;
    std::int32_t sdpMLineIndex = 0;
    std::optional<std::string> sdpMid;

    bool operator==(const ICECandidate&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("candidate", &ICECandidate::candidate),
            jsonField("sdpMLineIndex", &ICECandidate::sdpMLineIndex),
            jsonField("sdpMid", &ICECandidate::sdpMid),
        };
    }
};

// Input from the data channel: at most this many bytes are decoded; a longer message is
// dropped unread.
inline constexpr std::size_t maximumInputMessageSize = 64 * 1024;

// One data-channel message as an event, or none when it is too long or not a valid event.
std::optional<HIDEvent> decodeInputMessage(const Data& bytes);

} // namespace vorlix
