#include "Docs/Bridge/HalfPrecision.h"

#include <bit>
#include <cstring>

namespace vorlix {

float halfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal: shift the leading one into the implicit place; each shift lowers the
        // exponent by one from the smallest normal's.
        exponent = 113;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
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
        const float widened = halfToFloat(half);
        std::memcpy(floats + 4 * i, &widened, sizeof widened);
    }
}

} // namespace vorlix
