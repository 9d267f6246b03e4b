#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlix {

// A decimal integer with an optional sign and at least one digit, and nothing else ("+7",
// "-12"; not " 7", "7 " or "0x7"); none when it does not fit 64 bits.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

} // namespace vorlix
