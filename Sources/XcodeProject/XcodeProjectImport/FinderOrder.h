#pragma once

#include <compare>
#include <string_view>

namespace vorlix {

// The order the Finder lists names in: case-insensitive, with runs of digits compared by
// their numeric value (App2 before App10).
std::weak_ordering localizedStandardCompare(std::string_view lhs, std::string_view rhs);

} // namespace vorlix
