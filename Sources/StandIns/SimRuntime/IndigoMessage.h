#pragma once

#include "Base/Core/Data.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vorlix::standin {

// The HID messages a simulated device takes from the simulator kit's message functions, and
// what the device makes of them. A message is a 32-byte header and 160-byte records:
// - header: bytes 0-3 the magic "IDGO", 8-11 its kind, 12-15 and 16-19 the two words its
//   function was given (event type and constant, direction, …), 24-27 the record size (160), 28
//   the record count, which with the record size gives the message's length;
// - record: bytes 0-3 its kind; a touch carries two touch identifiers at 16 and 20, its phase
//   at 24, and its position at 28 and 36 (doubles, divided by the screen's width and height);
//   a key its usage at 4 and direction at 8; a button its code at 4 and direction at 8; a crown
//   turn its delta at 8 (a double).
// A touch message for n points has n + 1 records: record 0 says what happened, records 1 to n
// are the fingers, record k holding the identifiers k and k + 1.
namespace indigo {

constexpr std::uint32_t magic = 0x4F474449; // "IDGO"
constexpr std::size_t headerSize = 32;
constexpr std::size_t recordSize = 160;
// One byte counts the records.
constexpr std::size_t maximumRecords = 255;

enum class MessageKind : std::uint32_t { touch = 1, keyboard = 2, button = 3, digitalCrown = 4 };
enum class RecordKind : std::uint32_t { digitizer = 1, touch = 2, key = 3, button = 4, digitalCrown = 5 };
// AppKit's left-mouse event types, which the touch function takes.
enum class TouchPhase : std::uint32_t { down = 1, up = 2, drag = 6 };

struct Point {
    double x;
    double y;
};

Data touchMessage(Point first, std::optional<Point> second, std::int32_t constant, std::int32_t eventType, Point size, std::int32_t last);
Data keyboardMessage(std::int32_t usage, std::int32_t direction);
Data buttonMessage(std::int32_t code, std::int32_t direction, std::int32_t constant);
Data digitalCrownMessage(double delta);

// What one message did, as the device saw it. Touch points are in pixels of the screen.
struct Touch {
    TouchPhase phase;
    std::vector<Point> points;
};
struct Key {
    std::uint16_t usage;
    bool down;
};
struct Button {
    std::uint32_t code;
    bool down;
};
struct DigitalCrown {
    double delta;
};
using Event = std::variant<Touch, Key, Button, DigitalCrown>;

struct Decoded {
    std::vector<Event> events;
    // Records of a kind the device does not know, dropped.
    std::size_t unknownRecords = 0;
};

// Whether a packet is a HID message rather than a JSON one.
bool isMessage(std::span<const std::uint8_t> packet);
// Reads a message against its own header first: a record size that is not 160, or a packet
// longer or shorter than its records, drops the whole message (none).
std::optional<Decoded> decode(std::span<const std::uint8_t> packet, double screenWidth, double screenHeight);

// {"type": "touch", "phase": "down", "points": [[x, y], …]} and the like: how the device
// reports an event to its app and its log.
std::string describe(const Event& event);

} // namespace indigo

} // namespace vorlix::standin
