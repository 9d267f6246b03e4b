#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlix {

// IEEE 754 binary16 <-> binary32, written out so it builds and behaves the same everywhere.
// Widening is exact: signs, infinities and NaNs keep their class, subnormal halves become
// normal floats of equal value.
float halfToFloat(std::uint16_t half);
// Rounds to nearest, ties to even; too large becomes infinity; NaN stays NaN.
std::uint16_t floatToHalf(float value);

// Widens `count` halves stored in machine byte order at `halves` into floats in machine byte
// order at `floats` (4 bytes each). The buffers may be unaligned.
void widenHalves(const std::uint8_t* halves, std::size_t count, std::uint8_t* floats);

} // namespace vorlix
