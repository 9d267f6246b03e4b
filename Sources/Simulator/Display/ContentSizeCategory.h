#pragma once

#include "Simulator/Display/IntegerRawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlix {

// The twelve text sizes, numbered as the simulator framework numbers them (1 to 12), which is
// also their coded form.
enum class ContentSizeCategory : std::int64_t {
    extraSmall = 1,
    small,
    medium,
    large,
    extraLarge,
    extraExtraLarge,
    extraExtraExtraLarge,
    accessibilityMedium,
    accessibilityLarge,
    accessibilityExtraLarge,
    accessibilityExtraExtraLarge,
    accessibilityExtraExtraExtraLarge,
};

constexpr std::optional<ContentSizeCategory> contentSizeCategoryFromRawValue(std::int64_t raw)
{
    if (raw < 1 || raw > 12)
        return std::nullopt;
    return static_cast<ContentSizeCategory>(raw);
}

// Every category in raw-value order.
constexpr std::array<ContentSizeCategory, 12> allContentSizeCategories()
{
    std::array<ContentSizeCategory, 12> all {};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<ContentSizeCategory>(static_cast<std::int64_t>(i) + 1);
    return all;
}

// The label of the text-size picker.
std::string_view displayName(ContentSizeCategory category);

template<>
struct JSONCodec<ContentSizeCategory> {
    static constexpr std::string_view typeName = "ContentSizeCategory";
    static JSON encode(ContentSizeCategory value, const Encoding&) { return static_cast<std::int64_t>(value); }
    static ContentSizeCategory decode(const Decoding& d)
    {
        return detail::decodeIntegerRawValue<ContentSizeCategory>(d, typeName, contentSizeCategoryFromRawValue);
    }
};

} // namespace vorlix
