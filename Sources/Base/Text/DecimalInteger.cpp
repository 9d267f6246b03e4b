/*
 * Turns a whole string into a signed 64-bit integer: the sign is taken off, the digits are read as
 * unsigned, and the range is checked last.
 */
#include "Base/Text/DecimalInteger.h"

#include <charconv>
#include <limits>

namespace vorlix {

std::optional<std::int64_t> parseDecimalInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Read as unsigned magnitude so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    // For an unsigned target from_chars takes no sign, so "--5" fails, and the check of end
    // refuses "12x".
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        // The negative side reaches one further: 9223372036854775808 is accepted only after a
        // minus.
        if (magnitude > limit + 1)
            return std::nullopt;
        return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > limit)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

} // namespace vorlix
