/*
 * Looks up the picker's label for a text size in a fixed table.
 */
#include "Simulator/Display/ContentSizeCategory.h"

namespace vorlix {

std::string_view displayName(ContentSizeCategory category)
{
    static constexpr std::array<std::string_view, 12> names {
        "X Small",
        "Small",
        "Medium",
        "Large",
        "X Large",
        "XX Large",
        "XXX Large",
        "AX 1",
        "AX 2",
        "AX 3",
        "AX 4",
        "AX 5",
    };
    // Raw values start at 1, so large (4) reads names[3]; the table must keep the enum's order.
    return names[static_cast<std::size_t>(category) - 1];
}

} // namespace vorlix
