#pragma once

#include <compare>
#include <optional>

namespace vorlix {

enum class SortOrder { forward, reverse };

// Compares two optional values for sorting: absent values come last in either order; present
// values compare with `compare` (returning a std::weak_ordering or stronger), reversed for the
// reverse order.
template<class T, class Compare>
std::weak_ordering compareOptionals(const std::optional<T>& first, const std::optional<T>& second, SortOrder order, Compare&& compare)
{
    if (!first && !second)
        return std::weak_ordering::equivalent;
    if (!first)
        return std::weak_ordering::greater;
    if (!second)
        return std::weak_ordering::less;
    const std::weak_ordering result = compare(*first, *second);
    return order == SortOrder::forward ? result : 0 <=> result;
}

} // namespace vorlix
