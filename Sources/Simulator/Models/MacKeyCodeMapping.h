#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace vorlix {

// The one table from Mac virtual key codes (positional, as key events report them) to USB HID
// Keyboard/Keypad usages (page 7), which is what a simulator's keyboard takes. A key code that
// is not in it is never forwarded.
namespace MacKeyCodeMapping {

// Built on first use, from any thread, and never changed afterwards.
const std::unordered_map<std::uint16_t, std::uint16_t>& hidUsageByKeyCode();
inline const std::unordered_map<std::uint16_t, std::uint16_t>& table() { return hidUsageByKeyCode(); }

std::optional<std::uint16_t> hidUsage(std::uint16_t keyCode);

} // namespace MacKeyCodeMapping

// Linux reports a key by its evdev code (what QKeyEvent::nativeScanCode carries, less 8 under
// xcb and Wayland). Both are positional, so one fixed table turns a Linux key into the Mac key at
// the same place. The modifiers follow Qt's own Mac convention: Ctrl stands for Command, Alt for
// Option and Meta for Control, so Ctrl-C copies in the simulator as a Linux user expects.
namespace EvdevKeyMapping {

std::optional<std::uint16_t> macKeyCode(std::uint32_t evdevCode);
// The evdev code of a key event's native scan code (the X and Wayland key codes are evdev + 8);
// none for a scan code below that offset.
std::optional<std::uint32_t> evdevCodeOfScanCode(std::uint32_t nativeScanCode);

} // namespace EvdevKeyMapping

} // namespace vorlix
