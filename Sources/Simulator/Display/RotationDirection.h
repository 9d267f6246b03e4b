#pragma once

#include "Base/JSON/JSONRawText.h"

#include <array>

namespace vorlix {

// A quarter turn of a device.
enum class RotationDirection { left, right };

constexpr auto rawTexts(RotationDirection)
{
    return std::to_array<RawText<RotationDirection>>({ { RotationDirection::left, "left" }, { RotationDirection::right, "right" } });
}

} // namespace vorlix
