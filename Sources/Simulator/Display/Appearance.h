#pragma once

#include "Base/JSON/JSONRawText.h"

#include <array>
#include <cstdint>

namespace vorlix {

// Light or dark interface style of a simulator.
enum class Appearance { light, dark };

constexpr auto rawTexts(Appearance)
{
    return std::to_array<RawText<Appearance>>({ { Appearance::light, "light" }, { Appearance::dark, "dark" } });
}

// The simulator framework's interface-style numbers: 2 is dark, anything else light.
constexpr Appearance appearanceFromInterfaceStyle(std::int64_t interfaceStyle)
{
    return interfaceStyle == 2 ? Appearance::dark : Appearance::light;
}

constexpr std::int64_t interfaceStyle(Appearance appearance)
{
    return appearance == Appearance::dark ? 2 : 1;
}

} // namespace vorlix
