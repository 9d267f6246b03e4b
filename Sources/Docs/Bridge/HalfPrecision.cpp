#include "Docs/Bridge/HalfPrecision.h"

#include <bit>
#include <cstring>

namespace vorlix {

namespace {

// Internal, so the conversion loop can inline it: the public function may be interposed in a
// position-independent build and would stay an out-of-line call.
inline float widen(std::uint16_t half)
{
    // Move exponent and mantissa into place and rebias; infinities and NaNs take a second
    // rebias to the top exponent, and subnormals are renormalised by one exact float
    // subtraction. Free of data-dependent branches, so the conversion loop vectorises.
    constexpr std::uint32_t kShiftedExponent = 0x7C00u << 13;
    const float kMagic = std::bit_cast<float>(113u << 23);
    std::uint32_t bits = static_cast<std::uint32_t>(half & 0x7FFFu) << 13;
    const std::uint32_t exponent = bits & kShiftedExponent;
    const std::uint32_t special = 0u - static_cast<std::uint32_t>(exponent == kShiftedExponent);
    const std::uint32_t tiny = 0u - static_cast<std::uint32_t>(exponent == 0);
    bits += ((127u - 15u) << 23) + (((128u - 16u) << 23) & special);
    const std::uint32_t subnormal = std::bit_cast<std::uint32_t>(std::bit_cast<float>(bits + (1u << 23)) - kMagic);
    const std::uint32_t magnitude = (subnormal & tiny) | (bits & ~tiny);
    return std::bit_cast<float>(magnitude | (static_cast<std::uint32_t>(half & 0x8000u) << 16));
}

} // namespace

float halfToFloat(std::uint16_t half)
{
    return widen(half);
}

std::uint16_t floatToHalf(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFF)
        return sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u);
    const int halfExponent = static_cast<int>(exponent) - 112;
    if (halfExponent >= 0x1F)
        return sign | 0x7C00u;
    if (halfExponent <= 0) {
        // Subnormal or zero in half precision.
        if (halfExponent < -10)
            return sign;
        mantissa |= 0x800000u;
        const int shift = 14 - halfExponent;
        std::uint32_t result = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (result & 1u)))
            ++result;
        return static_cast<std::uint16_t>(sign | result);
    }
    std::uint32_t result = (static_cast<std::uint32_t>(halfExponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (result & 1u)))
        ++result; // may carry into the exponent, up to infinity, which is right
    return static_cast<std::uint16_t>(sign | result);
}

void widenHalves(const std::uint8_t* halves, std::size_t count, std::uint8_t* floats)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t half;
        std::memcpy(&half, halves + 2 * i, sizeof half);
        const float widened = widen(half);
        std::memcpy(floats + 4 * i, &widened, sizeof widened);
    }
}

} // namespace vorlix
