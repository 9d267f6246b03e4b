/*
 * Converts font sizes to and from text and steps between them, all driven by the rawTexts table.
 * Stepping uses the enumerator's number as an index into that table, so enum and table must keep
 * the same ascending order.
 */
#include "App/Kit/FontSize.h"

#include <fmt/format.h>

namespace vorlix::FontSizes {

namespace {

std::size_t position(FontSize size)
{
    return static_cast<std::size_t>(size);
}

} // namespace

std::array<FontSize, 13> allCases()
{
    std::array<FontSize, 13> cases {};
    const auto table = rawTexts(FontSize {});
    for (std::size_t i = 0; i < table.size(); ++i)
        cases[i] = table[i].value;
    return cases;
}

std::optional<FontSize> make(std::string_view rawValue)
{
    return fromRawValue<FontSize>(rawValue);
}

std::optional<FontSize> fromLegacyName(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, FontSize>, 5> legacy { {
        { "extraSmall", FontSize::size9 },
        { "small", FontSize::size12 },
        { "medium", FontSize::size14 },
        { "large", FontSize::size20 },
        { "extraLarge", FontSize::size29 },
    } };
    for (const auto& [legacyName, size] : legacy)
        if (legacyName == name)
            return size;
    return std::nullopt;
}

double pointSize(FontSize size)
{
    // Relies on each raw text being a number, since std::stod throws on anything else.
    return std::stod(std::string(rawValue(size)));
}

std::string displayName(FontSize size)
{
    return fmt::format("{} pt", rawValue(size));
}

std::optional<FontSize> nextLarger(FontSize size)
{
    const auto cases = allCases();
    // From size15 at position 6 the next is position 7, size18; size29 at 12 has none, as 13
    // reaches the count.
    if (position(size) + 1 >= cases.size())
        return std::nullopt;
    return cases[position(size) + 1];
}

std::optional<FontSize> nextSmaller(FontSize size)
{
    // Positions are unsigned, so subtracting 1 from 0 would wrap to a huge index.
    if (position(size) == 0)
        return std::nullopt;
    return allCases()[position(size) - 1];
}

} // namespace vorlix::FontSizes
