#pragma once

#include "Base/JSON/JSONRawText.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// Which kind of Mac a relay host is, so that lists of hosts can show a matching picture. Coded
// as its raw text; an unknown text fails to decode.
enum class RelayHostDeviceType { macbookPro, macbookAir, macbookNeo, imac, macMini, macStudio, macPro, unknown };

constexpr auto rawTexts(RelayHostDeviceType)
{
    return std::to_array<RawText<RelayHostDeviceType>>({
        { RelayHostDeviceType::macbookPro, "macbook_pro" },
        { RelayHostDeviceType::macbookAir, "macbook_air" },
        { RelayHostDeviceType::macbookNeo, "macbook_neo" },
        { RelayHostDeviceType::imac, "imac" },
        { RelayHostDeviceType::macMini, "mac_mini" },
        { RelayHostDeviceType::macStudio, "mac_studio" },
        { RelayHostDeviceType::macPro, "mac_pro" },
        { RelayHostDeviceType::unknown, "unknown" },
    });
}

// The symbol image a host of this kind is shown with.
std::string_view symbolName(RelayHostDeviceType type);

// The kind named by a hardware model string ("MacBookPro18,3", "Mac14,8"); unknown for none.
RelayHostDeviceType classifyHardwareModel(const std::optional<std::string>& model);

// The model string in a file: its bytes as UTF-8 (invalid sequences replaced) with control
// characters trimmed from both ends; nothing when it cannot be read or is empty.
std::optional<std::string> readHardwareModel(const std::filesystem::path& file);

// The kind of this machine, worked out once per process from its hardware model. Linux has no
// "hw.model"; the firmware's product name (DMI, in sysfs) is where a Mac keeps that string.
RelayHostDeviceType currentRelayHostDeviceType();

} // namespace vorlix
