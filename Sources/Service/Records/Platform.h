#pragma once

#include "Base/JSON/JSONRawText.h"

namespace vorlix {

// An Apple operating system, coded as its name.
enum class Platform { iOS, macOS, tvOS, watchOS, visionOS };

constexpr auto rawTexts(Platform)
{
    return std::to_array<RawText<Platform>>({
        { Platform::iOS, "iOS" },
        { Platform::macOS, "macOS" },
        { Platform::tvOS, "tvOS" },
        { Platform::watchOS, "watchOS" },
        { Platform::visionOS, "visionOS" },
    });
}

} // namespace vorlix
