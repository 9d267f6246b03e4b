/*
 * Builds the binary HID messages and turns them back into events. The four message functions share
 * one helper that lays out the header and zeroed records, then write their fields at fixed
 * offsets. On the device's side a packet goes through isMessage, then decode, which checks it
 * against its own header before reading a record, and each resulting event can go through describe
 * for its JSON line. Touch positions travel as fractions of the screen, so the sender divides by
 * its size and decode multiplies by the device's.
 */
#include "StandIns/SimRuntime/IndigoMessage.h"

#include "Base/JSON/JSONCodec.h"

#include <cmath>
#include <cstring>

namespace vorlix::standin::indigo {

namespace {

// Copies with memcpy because offsets such as 28 are not aligned for a double. Nothing checks the
// range here: the caller keeps offset + sizeof(T) within the bytes.
template<typename T>
void put(Data& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The counterpart of put, with the same precondition: decode checks the packet's length before it
// reads fields through this.
template<typename T>
T get(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Starts every message zeroed, so fields a caller does not set read as 0. The length follows from
// the count: a two-finger touch has three records, 32 + 3 * 160 = 512 bytes.
Data message(MessageKind kind, std::size_t records, std::int32_t first, std::int32_t second)
{
    Data bytes(headerSize + recordSize * records, 0);
    put(bytes, 0, magic);
    put(bytes, 8, static_cast<std::uint32_t>(kind));
    put(bytes, 12, first);
    put(bytes, 16, second);
    put(bytes, 24, static_cast<std::uint32_t>(recordSize));
    // The count is a single byte, so records must not exceed 255, or the header would disagree
    // with the packet's length.
    bytes[28] = static_cast<std::uint8_t>(records);
    return bytes;
}

// Record 0 starts at 32, right after the header, and record 1 at 192.
std::size_t recordAt(std::size_t index)
{
    return headerSize + recordSize * index;
}

std::string_view phaseName(TouchPhase phase)
{
    switch (phase) {
    case TouchPhase::down:
        return "down";
    case TouchPhase::drag:
        return "drag";
    case TouchPhase::up:
        return "up";
    }
    return "unknown";
}

} // namespace

// The size must not be zero in either direction, since decode drops a finger whose position is not
// finite. A touch at x = 603 on a width of 1206 is sent as 0.5.
Data touchMessage(Point first, std::optional<Point> second, std::int32_t constant, std::int32_t eventType, Point size, std::int32_t)
{
    const std::size_t fingers = second ? 2 : 1;
    Data bytes = message(MessageKind::touch, fingers + 1, eventType, constant);
    put(bytes, recordAt(0), static_cast<std::uint32_t>(RecordKind::digitizer));
    put(bytes, recordAt(0) + 4, static_cast<std::uint32_t>(eventType));
    const Point points[] = { first, second.value_or(Point {}) };
    for (std::size_t finger = 0; finger < fingers; ++finger) {
        // Fingers start at record 1, because record 0 says what happened. The first finger gets
        // the identifiers 1 and 2, the second 2 and 3.
        const std::size_t at = recordAt(finger + 1);
        put(bytes, at, static_cast<std::uint32_t>(RecordKind::touch));
        put(bytes, at + 16, static_cast<std::uint32_t>(finger + 1));
        put(bytes, at + 20, static_cast<std::uint32_t>(finger + 2));
        put(bytes, at + 24, static_cast<std::uint32_t>(eventType));
        put(bytes, at + 28, points[finger].x / size.x);
        put(bytes, at + 36, points[finger].y / size.y);
    }
    return bytes;
}

Data keyboardMessage(std::int32_t usage, std::int32_t direction)
{
    Data bytes = message(MessageKind::keyboard, 1, usage, direction);
    put(bytes, recordAt(0), static_cast<std::uint32_t>(RecordKind::key));
    put(bytes, recordAt(0) + 4, static_cast<std::uint32_t>(usage));
    put(bytes, recordAt(0) + 8, static_cast<std::uint32_t>(direction));
    return bytes;
}

Data buttonMessage(std::int32_t code, std::int32_t direction, std::int32_t constant)
{
    Data bytes = message(MessageKind::button, 1, code, constant);
    put(bytes, recordAt(0), static_cast<std::uint32_t>(RecordKind::button));
    put(bytes, recordAt(0) + 4, static_cast<std::uint32_t>(code));
    put(bytes, recordAt(0) + 8, static_cast<std::uint32_t>(direction));
    return bytes;
}

Data digitalCrownMessage(double delta)
{
    Data bytes = message(MessageKind::digitalCrown, 1, 0, 0);
    put(bytes, recordAt(0), static_cast<std::uint32_t>(RecordKind::digitalCrown));
    put(bytes, recordAt(0) + 8, delta);
    return bytes;
}

bool isMessage(std::span<const std::uint8_t> packet)
{
    return packet.size() >= 4 && get<std::uint32_t>(packet, 0) == magic;
}

std::optional<Decoded> decode(std::span<const std::uint8_t> packet, double screenWidth, double screenHeight)
{
    // The length is compared first, so that the reads at 24 and 28 stay inside the packet.
    if (packet.size() < headerSize || !isMessage(packet))
        return std::nullopt;
    const std::size_t records = packet[28];
    // Once this holds, every subspan in the loop lies within the packet, whatever the count byte
    // says.
    if (get<std::uint32_t>(packet, 24) != recordSize || packet.size() != headerSize + recordSize * records)
        return std::nullopt;
    Decoded decoded;
    // Collects the fingers of the digitizer record before them; it stays empty until a valid one
    // is met.
    std::optional<Touch> touch;
    for (std::size_t index = 0; index < records; ++index) {
        const auto record = packet.subspan(recordAt(index), recordSize);
        switch (static_cast<RecordKind>(get<std::uint32_t>(record, 0))) {
        case RecordKind::digitizer: {
            const auto phase = static_cast<TouchPhase>(get<std::uint32_t>(record, 4));
            // The cast accepts every number, so the value is checked here. If this was the first
            // digitizer record, the fingers after it are counted as unknown too.
            if (phase != TouchPhase::down && phase != TouchPhase::drag && phase != TouchPhase::up) {
                ++decoded.unknownRecords;
                break;
            }
            // A second digitizer record starts over and drops the points gathered so far.
            touch = Touch { phase, {} };
            break;
        }
        case RecordKind::touch: {
            const double x = get<double>(record, 28);
            const double y = get<double>(record, 36);
            // A finger without the record that says what happened, or off any real place, is
            // not a touch.
            if (!touch || !std::isfinite(x) || !std::isfinite(y)) {
                ++decoded.unknownRecords;
                break;
            }
            touch->points.push_back({ x * screenWidth, y * screenHeight });
            break;
        }
        case RecordKind::key: {
            const auto usage = get<std::uint32_t>(record, 4);
            const auto direction = get<std::uint32_t>(record, 8);
            // The usage has to fit the 16 bits of Key, so a larger one is dropped rather than cut.
            // Direction 1 is down and 2 is up.
            if (usage > 0xFFFF || (direction != 1 && direction != 2)) {
                ++decoded.unknownRecords;
                break;
            }
            decoded.events.push_back(Key { static_cast<std::uint16_t>(usage), direction == 1 });
            break;
        }
        case RecordKind::button: {
            const auto direction = get<std::uint32_t>(record, 8);
            if (direction != 1 && direction != 2) {
                ++decoded.unknownRecords;
                break;
            }
            decoded.events.push_back(Button { get<std::uint32_t>(record, 4), direction == 1 });
            break;
        }
        case RecordKind::digitalCrown: {
            const double delta = get<double>(record, 8);
            if (!std::isfinite(delta)) {
                ++decoded.unknownRecords;
                break;
            }
            decoded.events.push_back(DigitalCrown { delta });
            break;
        }
        default:
            ++decoded.unknownRecords;
            break;
        }
    }
    // A touch without fingers is no event. Otherwise it goes in front of the other events,
    // wherever its records stood in the message.
    if (touch && !touch->points.empty())
        decoded.events.insert(decoded.events.begin(), std::move(*touch));
    return decoded;
}

// Coordinates are rounded to hundredths of a pixel, so 603.456 becomes 603.46. dump() without an
// indent gives a single line, which suits a log with one event per line.
std::string describe(const Event& event)
{
    JSON description;
    if (const auto* touch = std::get_if<Touch>(&event)) {
        JSON points = JSON::array();
        for (const Point& point : touch->points)
            points.push_back({ std::round(point.x * 100) / 100, std::round(point.y * 100) / 100 });
        description = { { "type", "touch" }, { "phase", phaseName(touch->phase) }, { "points", std::move(points) } };
    } else if (const auto* key = std::get_if<Key>(&event)) {
        description = { { "type", "key" }, { "usage", key->usage }, { "down", key->down } };
    } else if (const auto* button = std::get_if<Button>(&event)) {
        description = { { "type", "button" }, { "code", button->code }, { "down", button->down } };
    } else if (const auto* crown = std::get_if<DigitalCrown>(&event)) {
        description = { { "type", "crown" }, { "delta", crown->delta } };
    }
    return description.dump();
}

} // namespace vorlix::standin::indigo
