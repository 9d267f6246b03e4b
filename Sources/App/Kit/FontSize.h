#pragma once

#include "Base/JSON/JSONRawText.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// The text sizes a user picks from for the transcript and the source editor: thirteen unevenly
// spaced steps from 9 to 29 points, stored by their raw values ("9" … "29").
enum class FontSize { size9, size10, size11, size12, size13, size14, size15, size18, size19, size20, size23, size26, size29 };

constexpr auto rawTexts(FontSize)
{
    return std::to_array<RawText<FontSize>>({
        { FontSize::size9, "9" },
        { FontSize::size10, "10" },
        { FontSize::size11, "11" },
        { FontSize::size12, "12" },
        { FontSize::size13, "13" },
        { FontSize::size14, "14" },
        { FontSize::size15, "15" },
        { FontSize::size18, "18" },
        { FontSize::size19, "19" },
        { FontSize::size20, "20" },
        { FontSize::size23, "23" },
        { FontSize::size26, "26" },
        { FontSize::size29, "29" },
    });
}

namespace FontSizes {

inline constexpr FontSize defaultSize = FontSize::size14;

// Smallest first: the order of every picker and of stepping.
std::array<FontSize, 13> allCases();
std::optional<FontSize> make(std::string_view rawValue);
// A name of the earlier five-step scale ("extraSmall" … "extraLarge"), matched exactly.
std::optional<FontSize> fromLegacyName(std::string_view name);
double pointSize(FontSize size);
// "14 pt".
std::string displayName(FontSize size);
// None at either end: stepping never wraps.
std::optional<FontSize> nextLarger(FontSize size);
std::optional<FontSize> nextSmaller(FontSize size);

} // namespace FontSizes

} // namespace vorlix
