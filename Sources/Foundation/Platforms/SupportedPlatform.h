/*
 * Names the device families and pairs each with its raw text.
 */
#pragma once

#include "Base/JSON/JSONRawText.h"

#include <array>

namespace vorlix {

// One device family a project can be built for.
enum class SupportedPlatform { iPhone, iPad, macOS, watchOS };

constexpr auto rawTexts(SupportedPlatform)
{
    return std::to_array<RawText<SupportedPlatform>>({
        { SupportedPlatform::iPhone, "iPhone" },
        { SupportedPlatform::iPad, "iPad" },
        { SupportedPlatform::macOS, "macOS" },
        { SupportedPlatform::watchOS, "watchOS" },
    });
}

// SupportedPlatforms::platforms() walks this list, so its order is the order of that result, and a
// family left out here would never appear there.
inline constexpr std::array<SupportedPlatform, 4> allSupportedPlatforms { SupportedPlatform::iPhone, SupportedPlatform::iPad,
    SupportedPlatform::macOS, SupportedPlatform::watchOS };

} // namespace vorlix
