/*
 * Checks two lookups, Mac key code to HID usage and Linux evdev code to Mac key code, against
 * expectations written by hand. The tables macKeys and pcKeyboard pair a code with a key name, and
 * usageNamed turns that name into a usage, so the expected numbers are worked out apart from the
 * mapping under test. The PC keyboard test chains both lookups, evdev to Mac code to usage, and
 * compares only the end of the chain. The remaining tests pin down gaps, shared usages, modifier
 * sides and input outside the mapped range.
 */
#include "Simulator/Models/MacKeyCodeMapping.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace vorlix {
namespace {

// The USB HID Keyboard/Keypad page, from its usage names, written out here on its own: letters
// run from 0x04, digits 1 to 9 from 0x1E with 0 last, F1 to F12 from 0x3A, F13 to F24 from
// 0x68, the keypad digits 1 to 9 from 0x59 with 0 after them, and the modifiers from 0xE0.
std::uint16_t usageNamed(const std::string& name)
{
    // Holds the names that the patterns below don't compute. The map is built at the first call
    // and reused by later ones.
    static const std::map<std::string, std::uint16_t> named {
        { "Return", 0x28 }, { "Escape", 0x29 }, { "Backspace", 0x2A }, { "Tab", 0x2B }, { "Space", 0x2C }, { "Minus", 0x2D },
        { "Equal", 0x2E }, { "LeftBracket", 0x2F }, { "RightBracket", 0x30 }, { "Backslash", 0x31 }, { "Semicolon", 0x33 },
        { "Apostrophe", 0x34 }, { "Grave", 0x35 }, { "Comma", 0x36 }, { "Period", 0x37 }, { "Slash", 0x38 }, { "CapsLock", 0x39 },
        { "Insert", 0x49 }, { "Home", 0x4A }, { "PageUp", 0x4B }, { "DeleteForward", 0x4C }, { "End", 0x4D }, { "PageDown", 0x4E },
        { "Right", 0x4F }, { "Left", 0x50 }, { "Down", 0x51 }, { "Up", 0x52 }, { "NumLockClear", 0x53 }, { "KeypadDivide", 0x54 },
        { "KeypadMultiply", 0x55 }, { "KeypadMinus", 0x56 }, { "KeypadPlus", 0x57 }, { "KeypadEnter", 0x58 },
        { "KeypadDecimal", 0x63 }, { "LeftControl", 0xE0 }, { "LeftShift", 0xE1 }, { "LeftAlt", 0xE2 }, { "LeftGUI", 0xE3 },
        { "RightControl", 0xE4 }, { "RightShift", 0xE5 }, { "RightAlt", 0xE6 }, { "RightGUI", 0xE7 },
    };
    // The length check keeps letters apart from longer names such as "Return" or "F1". A bare "F"
    // is the letter and ends here: 0x04 + 5 = 0x09.
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z')
        return std::uint16_t(0x04 + (name[0] - 'A'));
    // "9" gives 0x1E + 8 = 0x26, which leaves 0x27 for the zero.
    if (name.size() == 1 && name[0] >= '1' && name[0] <= '9')
        return std::uint16_t(0x1E + (name[0] - '1'));
    if (name == "0")
        return 0x27;
    // Six letters and one digit make seven characters, so "KeypadPlus" and its like pass on to the
    // map. "Keypad7" gives 0x59 + 6 = 0x5F, and "Keypad9" gives 0x61, just below the zero's 0x62.
    if (name.starts_with("Keypad") && name.size() == 7 && std::isdigit(name[6]))
        return name[6] == '0' ? 0x62 : std::uint16_t(0x59 + (name[6] - '1'));
    // The digit after the F decides; the letter F on its own has already returned.
    if (name.starts_with("F") && name.size() > 1 && std::isdigit(name[1])) {
        const int n = std::stoi(name.substr(1));
        // The function keys come in two separate runs: F12 is 0x3A + 11 = 0x45, while F13 starts
        // again at 0x68 and F17 is 0x6C.
        return std::uint16_t(n <= 12 ? 0x3A + n - 1 : 0x68 + n - 13);
    }
    // An unknown name makes at() throw, so a misspelt table entry fails the test instead of being
    // compared with a made-up usage.
    return named.at(name);
}

// Every Mac key code with its key on the Mac's keyboard.
const std::map<std::uint16_t, std::string> macKeys {
    { 0, "A" }, { 1, "S" }, { 2, "D" }, { 3, "F" }, { 4, "H" }, { 5, "G" }, { 6, "Z" }, { 7, "X" }, { 8, "C" }, { 9, "V" },
    { 11, "B" }, { 12, "Q" }, { 13, "W" }, { 14, "E" }, { 15, "R" }, { 16, "Y" }, { 17, "T" }, { 18, "1" }, { 19, "2" },
    { 20, "3" }, { 21, "4" }, { 22, "6" }, { 23, "5" }, { 24, "Equal" }, { 25, "9" }, { 26, "7" }, { 27, "Minus" }, { 28, "8" },
    { 29, "0" }, { 30, "RightBracket" }, { 31, "O" }, { 32, "U" }, { 33, "LeftBracket" }, { 34, "I" }, { 35, "P" },
    { 36, "Return" }, { 37, "L" }, { 38, "J" }, { 39, "Apostrophe" }, { 40, "K" }, { 41, "Semicolon" }, { 42, "Backslash" },
    { 43, "Comma" }, { 44, "Slash" }, { 45, "N" }, { 46, "M" }, { 47, "Period" }, { 48, "Tab" }, { 49, "Space" }, { 50, "Grave" },
    { 51, "Backspace" }, { 52, "Return" }, { 53, "Escape" }, { 54, "RightGUI" }, { 55, "LeftGUI" }, { 56, "LeftShift" },
    { 57, "CapsLock" }, { 58, "LeftAlt" }, { 59, "LeftControl" }, { 60, "RightShift" }, { 61, "RightAlt" },
    { 62, "RightControl" }, { 63, "NumLockClear" }, { 64, "F17" }, { 65, "KeypadDecimal" }, { 67, "KeypadMultiply" },
    { 69, "KeypadPlus" }, { 71, "NumLockClear" }, { 75, "KeypadDivide" }, { 76, "KeypadEnter" }, { 78, "KeypadMinus" },
    { 82, "Keypad0" }, { 83, "Keypad1" }, { 84, "Keypad2" }, { 85, "Keypad3" }, { 86, "Keypad4" }, { 87, "Keypad5" },
    { 88, "Keypad6" }, { 89, "Keypad7" }, { 91, "Keypad8" }, { 92, "Keypad9" }, { 96, "F5" }, { 97, "F6" }, { 98, "F7" },
    { 99, "F3" }, { 100, "F8" }, { 101, "F9" }, { 103, "F11" }, { 105, "F13" }, { 106, "F16" }, { 107, "F14" }, { 109, "F10" },
    { 111, "F12" }, { 113, "F15" }, { 114, "Insert" }, { 115, "Home" }, { 116, "PageUp" }, { 117, "DeleteForward" },
    { 118, "F4" }, { 119, "End" }, { 120, "F2" }, { 121, "PageDown" }, { 122, "F1" }, { 123, "Left" }, { 124, "Right" },
    { 125, "Down" }, { 126, "Up" },
};

// Works in both directions: the listed codes must give their usage, and the rest of the 16-bit
// range must give nothing.
TEST(MacKeyCodeMappingTest, EveryKeyCodeGivesTheUsageOfItsKeyAndNoOtherHasOne)
{
    EXPECT_EQ(MacKeyCodeMapping::table().size(), 107u);
    // A map keeps one entry per key, so a code listed twice above would vanish silently and show
    // up here as a smaller size.
    EXPECT_EQ(macKeys.size(), 107u);
    for (const auto& [keyCode, name] : macKeys)
        EXPECT_EQ(MacKeyCodeMapping::hidUsage(keyCode), usageNamed(name)) << "key code " << keyCode << " (" << name << ")";
    // The counter is wider than a key code on purpose: a 16-bit one would wrap from 0xFFFF to 0
    // and the loop would not end.
    for (std::uint32_t keyCode = 0; keyCode <= 0xFFFF; ++keyCode) {
        if (!macKeys.contains(std::uint16_t(keyCode))) {
            EXPECT_FALSE(MacKeyCodeMapping::hidUsage(std::uint16_t(keyCode))) << "key code " << keyCode;
        }
    }
    // The same table for every caller.
    EXPECT_EQ(&MacKeyCodeMapping::table(), &MacKeyCodeMapping::hidUsageByKeyCode());
}

// Uses literal usages instead of usageNamed, so a mistake in that helper can't hide a wrong
// mapping here.
TEST(MacKeyCodeMappingTest, GapsSharedUsagesAndTheTwoSidesOfEachModifier)
{
    // These 21 gaps and the 107 mapped codes together account for all 128 codes from 0 to 127.
    for (const std::uint16_t gap : { 10, 66, 68, 70, 72, 73, 74, 77, 79, 80, 81, 90, 93, 94, 95, 102, 104, 108, 110, 112, 127 })
        EXPECT_FALSE(MacKeyCodeMapping::hidUsage(gap)) << gap;
    // Codes 36 and 52 share Return's usage, so a usage can't be turned back into one key code. The
    // keypad's Enter, code 76, keeps a usage of its own.
    EXPECT_EQ(MacKeyCodeMapping::hidUsage(36), 0x28);
    EXPECT_EQ(MacKeyCodeMapping::hidUsage(52), 0x28);
    EXPECT_EQ(MacKeyCodeMapping::hidUsage(76), 0x58);
    EXPECT_EQ(MacKeyCodeMapping::hidUsage(63), 0x53);
    EXPECT_EQ(MacKeyCodeMapping::hidUsage(71), 0x53);
    // Left and right: Shift, Control, Option, Command.
    const std::pair<std::uint16_t, std::uint16_t> sides[] = { { 56, 60 }, { 59, 62 }, { 58, 61 }, { 55, 54 } };
    // Being a set, it would end up with fewer than eight members if the left and right key of a
    // modifier shared a usage.
    std::set<std::uint16_t> usages;
    for (const auto& [left, right] : sides) {
        usages.insert(*MacKeyCodeMapping::hidUsage(left));
        usages.insert(*MacKeyCodeMapping::hidUsage(right));
    }
    EXPECT_EQ(usages, (std::set<std::uint16_t> { 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7 }));
}

// A full 105-key PC layout (ISO), by evdev code, with the usage the device gets for each key; 0
// for the two keys a Mac keyboard has no usage for (the ISO key beside left Shift, whose Mac
// key has none, and Menu, which a Mac lacks).
struct LinuxKey {
    std::uint32_t evdev;
    // A name that usageNamed understands, or nullptr for a key that must end without a usage.
    const char* usage;
};
// The names tell what the device receives, not what is printed on the PC key: evdev 29 is listed
// as LeftGUI and so must end at 0xE3.
const LinuxKey pcKeyboard[] = {
    { 1, "Escape" }, { 59, "F1" }, { 60, "F2" }, { 61, "F3" }, { 62, "F4" }, { 63, "F5" }, { 64, "F6" }, { 65, "F7" },
    { 66, "F8" }, { 67, "F9" }, { 68, "F10" }, { 87, "F11" }, { 88, "F12" },
    { 41, "Grave" }, { 2, "1" }, { 3, "2" }, { 4, "3" }, { 5, "4" }, { 6, "5" }, { 7, "6" }, { 8, "7" }, { 9, "8" }, { 10, "9" },
    { 11, "0" }, { 12, "Minus" }, { 13, "Equal" }, { 14, "Backspace" },
    { 15, "Tab" }, { 16, "Q" }, { 17, "W" }, { 18, "E" }, { 19, "R" }, { 20, "T" }, { 21, "Y" }, { 22, "U" }, { 23, "I" },
    { 24, "O" }, { 25, "P" }, { 26, "LeftBracket" }, { 27, "RightBracket" },
    { 58, "CapsLock" }, { 30, "A" }, { 31, "S" }, { 32, "D" }, { 33, "F" }, { 34, "G" }, { 35, "H" }, { 36, "J" }, { 37, "K" },
    { 38, "L" }, { 39, "Semicolon" }, { 40, "Apostrophe" }, { 43, "Backslash" }, { 28, "Return" },
    { 42, "LeftShift" }, { 86, nullptr }, { 44, "Z" }, { 45, "X" }, { 46, "C" }, { 47, "V" }, { 48, "B" }, { 49, "N" },
    { 50, "M" }, { 51, "Comma" }, { 52, "Period" }, { 53, "Slash" }, { 54, "RightShift" },
    // Ctrl as Command, Meta as Control, Alt as Option.
    { 29, "LeftGUI" }, { 125, "LeftControl" }, { 56, "LeftAlt" }, { 57, "Space" }, { 100, "RightAlt" }, { 126, "RightControl" },
    { 127, nullptr }, { 97, "RightGUI" },
    // Print Screen, Scroll Lock and Pause where the Mac has F13 to F15.
    { 99, "F13" }, { 70, "F14" }, { 119, "F15" },
    { 110, "Insert" }, { 102, "Home" }, { 104, "PageUp" }, { 111, "DeleteForward" }, { 107, "End" }, { 109, "PageDown" },
    { 103, "Up" }, { 105, "Left" }, { 108, "Down" }, { 106, "Right" },
    { 69, "NumLockClear" }, { 98, "KeypadDivide" }, { 55, "KeypadMultiply" }, { 74, "KeypadMinus" }, { 71, "Keypad7" },
    { 72, "Keypad8" }, { 73, "Keypad9" }, { 78, "KeypadPlus" }, { 75, "Keypad4" }, { 76, "Keypad5" }, { 77, "Keypad6" },
    { 79, "Keypad1" }, { 80, "Keypad2" }, { 81, "Keypad3" }, { 96, "KeypadEnter" }, { 82, "Keypad0" }, { 83, "KeypadDecimal" },
};

// Evdev 30 is listed as "A", for example, so its Mac code must be one whose usage is 0x04, which
// is code 0.
TEST(EvdevKeyMappingTest, EveryKeyOfAPcKeyboardReachesTheUsageOfTheMacKeyInItsPlace)
{
    static_assert(std::size(pcKeyboard) == 105);
    std::set<std::uint16_t> macCodes;
    for (const auto& key : pcKeyboard) {
        const auto mac = EvdevKeyMapping::macKeyCode(key.evdev);
        // The two rows without a usage stop at different stages: 127 has no Mac key code at all,
        // while 86 has one that leads to no usage.
        if (key.evdev == 127) {
            EXPECT_FALSE(mac) << "Menu";
            continue;
        }
        // An assertion that ends the test, because the value is dereferenced right after it.
        ASSERT_TRUE(mac) << "evdev " << key.evdev;
        // Two keys in one place would type the same.
        EXPECT_TRUE(macCodes.insert(*mac).second) << "evdev " << key.evdev << " shares Mac key " << *mac;
        const auto usage = MacKeyCodeMapping::hidUsage(*mac);
        if (!key.usage) {
            EXPECT_FALSE(usage) << "evdev " << key.evdev;
        } else {
            // An empty optional is unequal to a plain number, so a missing usage fails here too.
            EXPECT_EQ(usage, usageNamed(key.usage)) << "evdev " << key.evdev << " (" << key.usage << ")";
        }
    }
}

TEST(EvdevKeyMappingTest, ScanCodesAreEvdevCodesLessEightAndUnknownKeysHaveNoMacKey)
{
    // Scan code 38 less eight is 30, the evdev code listed above for "A".
    EXPECT_EQ(EvdevKeyMapping::evdevCodeOfScanCode(38), 30u);
    // Below eight the unsigned subtraction would wrap round to a huge code, so 0 and 7 must give
    // an empty result.
    EXPECT_FALSE(EvdevKeyMapping::evdevCodeOfScanCode(0));
    EXPECT_FALSE(EvdevKeyMapping::evdevCodeOfScanCode(7));
    // 84 lies between the mapped codes 83 and 86. The last two values don't fit in 16 bits and
    // must not be cut down to a shorter code.
    for (const std::uint32_t unknown : { 0u, 84u, 240u, 0x10000u, 0xFFFFFFFFu })
        EXPECT_FALSE(EvdevKeyMapping::macKeyCode(unknown)) << unknown;
}

} // namespace
} // namespace vorlix
