#include "Simulator/Models/MacKeyCodeMapping.h"

#include <array>
#include <utility>

namespace vorlix {

namespace {

using Pair = std::pair<std::uint16_t, std::uint16_t>;

// Key code, usage: the letters, digits, punctuation and editing keys of the ANSI layout; the
// modifiers and Function; the keypad and F17; the function and navigation keys.
constexpr auto macKeyCodes = std::to_array<Pair>({
    { 0, 0x04 }, { 1, 0x16 }, { 2, 0x07 }, { 3, 0x09 }, { 4, 0x0B }, { 5, 0x0A }, { 6, 0x1D }, { 7, 0x1B }, { 8, 0x06 },
    { 9, 0x19 }, { 11, 0x05 }, { 12, 0x14 }, { 13, 0x1A }, { 14, 0x08 }, { 15, 0x15 }, { 16, 0x1C }, { 17, 0x17 },
    { 18, 0x1E }, { 19, 0x1F }, { 20, 0x20 }, { 21, 0x21 }, { 22, 0x23 }, { 23, 0x22 }, { 24, 0x2E }, { 25, 0x26 },
    { 26, 0x24 }, { 27, 0x2D }, { 28, 0x25 }, { 29, 0x27 }, { 30, 0x30 }, { 31, 0x12 }, { 32, 0x18 }, { 33, 0x2F },
    { 34, 0x0C }, { 35, 0x13 }, { 36, 0x28 }, { 37, 0x0F }, { 38, 0x0D }, { 39, 0x34 }, { 40, 0x0E }, { 41, 0x33 },
    { 42, 0x31 }, { 43, 0x36 }, { 44, 0x38 }, { 45, 0x11 }, { 46, 0x10 }, { 47, 0x37 }, { 48, 0x2B }, { 49, 0x2C },
    { 50, 0x35 }, { 51, 0x2A }, { 52, 0x28 }, { 53, 0x29 },
    { 54, 0xE7 }, { 55, 0xE3 }, { 56, 0xE1 }, { 57, 0x39 }, { 58, 0xE2 }, { 59, 0xE0 }, { 60, 0xE5 }, { 61, 0xE6 },
    { 62, 0xE4 }, { 63, 0x53 },
    { 64, 0x6C }, { 65, 0x63 }, { 67, 0x55 }, { 69, 0x57 }, { 71, 0x53 }, { 75, 0x54 }, { 76, 0x58 }, { 78, 0x56 },
    { 82, 0x62 }, { 83, 0x59 }, { 84, 0x5A }, { 85, 0x5B }, { 86, 0x5C }, { 87, 0x5D }, { 88, 0x5E }, { 89, 0x5F },
    { 91, 0x60 }, { 92, 0x61 },
    { 96, 0x3E }, { 97, 0x3F }, { 98, 0x40 }, { 99, 0x3C }, { 100, 0x41 }, { 101, 0x42 }, { 103, 0x44 }, { 105, 0x68 },
    { 106, 0x6B }, { 107, 0x69 }, { 109, 0x43 }, { 111, 0x45 }, { 113, 0x6A }, { 114, 0x49 }, { 115, 0x4A },
    { 116, 0x4B }, { 117, 0x4C }, { 118, 0x3D }, { 119, 0x4D }, { 120, 0x3B }, { 121, 0x4E }, { 122, 0x3A },
    { 123, 0x50 }, { 124, 0x4F }, { 125, 0x51 }, { 126, 0x52 },
});
static_assert(macKeyCodes.size() == 107);

// Evdev code, Mac key code, by position on the keyboard. Keys the Mac has no key for (Menu,
// the Japanese conversion keys) are left out. Print Screen, Scroll Lock and Pause sit where a
// Mac keyboard has F13 to F15, Insert where it has Help, and Num Lock where it has Clear.
constexpr auto evdevKeyCodes = std::to_array<Pair>({
    { 1, 53 }, // Escape
    { 2, 18 }, { 3, 19 }, { 4, 20 }, { 5, 21 }, { 6, 23 }, { 7, 22 }, { 8, 26 }, { 9, 28 }, { 10, 25 }, { 11, 29 },
    { 12, 27 }, { 13, 24 }, { 14, 51 }, { 15, 48 },
    { 16, 12 }, { 17, 13 }, { 18, 14 }, { 19, 15 }, { 20, 17 }, { 21, 16 }, { 22, 32 }, { 23, 34 }, { 24, 31 }, { 25, 35 },
    { 26, 33 }, { 27, 30 }, { 28, 36 },
    { 29, 55 }, // left Ctrl as Command
    { 30, 0 }, { 31, 1 }, { 32, 2 }, { 33, 3 }, { 34, 5 }, { 35, 4 }, { 36, 38 }, { 37, 40 }, { 38, 37 }, { 39, 41 },
    { 40, 39 }, { 41, 50 },
    { 42, 56 }, // left Shift
    { 43, 42 },
    { 44, 6 }, { 45, 7 }, { 46, 8 }, { 47, 9 }, { 48, 11 }, { 49, 45 }, { 50, 46 }, { 51, 43 }, { 52, 47 }, { 53, 44 },
    { 54, 60 }, // right Shift
    { 55, 67 }, // keypad multiply
    { 56, 58 }, // left Alt as Option
    { 57, 49 }, { 58, 57 },
    { 59, 122 }, { 60, 120 }, { 61, 99 }, { 62, 118 }, { 63, 96 }, { 64, 97 }, { 65, 98 }, { 66, 100 }, { 67, 101 },
    { 68, 109 },
    { 69, 71 }, // Num Lock as Clear
    { 70, 107 }, // Scroll Lock as F14
    { 71, 89 }, { 72, 91 }, { 73, 92 }, { 74, 78 }, { 75, 86 }, { 76, 87 }, { 77, 88 }, { 78, 69 }, { 79, 83 }, { 80, 84 },
    { 81, 85 }, { 82, 82 }, { 83, 65 },
    { 86, 10 }, // the ISO key beside left Shift
    { 87, 103 }, { 88, 111 },
    { 89, 94 }, // JIS underscore (Ro)
    { 96, 76 }, // keypad Enter
    { 97, 54 }, // right Ctrl as right Command
    { 98, 75 }, // keypad divide
    { 99, 105 }, // Print Screen as F13
    { 100, 61 }, // right Alt as right Option
    { 102, 115 }, { 103, 126 }, { 104, 116 }, { 105, 123 }, { 106, 124 }, { 107, 119 }, { 108, 125 }, { 109, 121 },
    { 110, 114 }, // Insert as Help
    { 111, 117 }, // Delete as forward delete
    { 113, 74 }, { 114, 73 }, { 115, 72 }, // mute, volume down, volume up
    { 117, 81 }, // keypad equals
    { 119, 113 }, // Pause as F15
    { 121, 95 }, // JIS keypad comma
    { 124, 93 }, // JIS yen
    { 125, 59 }, // left Meta as Control
    { 126, 62 }, // right Meta as right Control
    { 138, 114 }, // Help
    { 183, 105 }, { 184, 107 }, { 185, 113 }, { 186, 106 }, { 187, 64 }, { 188, 79 }, { 189, 80 }, { 190, 90 }, // F13-F20
});

template<std::size_t N>
std::unordered_map<std::uint16_t, std::uint16_t> tableOf(const std::array<Pair, N>& pairs)
{
    std::unordered_map<std::uint16_t, std::uint16_t> table;
    table.reserve(N);
    for (const auto& [from, to] : pairs)
        table.emplace(from, to);
    return table;
}

} // namespace

const std::unordered_map<std::uint16_t, std::uint16_t>& MacKeyCodeMapping::hidUsageByKeyCode()
{
    // A function-local static: its one-time initialisation is thread-safe.
    static const auto table = tableOf(macKeyCodes);
    return table;
}

std::optional<std::uint16_t> MacKeyCodeMapping::hidUsage(std::uint16_t keyCode)
{
    const auto& table = hidUsageByKeyCode();
    const auto it = table.find(keyCode);
    return it == table.end() ? std::nullopt : std::optional<std::uint16_t>(it->second);
}

std::optional<std::uint16_t> EvdevKeyMapping::macKeyCode(std::uint32_t evdevCode)
{
    static const auto table = tableOf(evdevKeyCodes);
    if (evdevCode > 0xFFFF)
        return std::nullopt;
    const auto it = table.find(static_cast<std::uint16_t>(evdevCode));
    return it == table.end() ? std::nullopt : std::optional<std::uint16_t>(it->second);
}

std::optional<std::uint32_t> EvdevKeyMapping::evdevCodeOfScanCode(std::uint32_t nativeScanCode)
{
    constexpr std::uint32_t offset = 8;
    return nativeScanCode < offset ? std::nullopt : std::optional<std::uint32_t>(nativeScanCode - offset);
}

} // namespace vorlix
