#pragma once

#include "Base/JSON/CodingPath.h"

#include <string>

namespace vorlix {

// The output options of the platform's JSON encoder, combinable with "|".
enum class JSONOutputFormatting : unsigned {
    none = 0,
    // One member or element per line, two spaces of indentation, " : " after a key.
    prettyPrinted = 1,
    // Members ordered by key, compared as UTF-8 bytes (that is, by code point).
    sortedKeys = 2,
    // "/" is written as itself instead of "\/".
    withoutEscapingSlashes = 4,
};

constexpr JSONOutputFormatting operator|(JSONOutputFormatting a, JSONOutputFormatting b)
{
    return static_cast<JSONOutputFormatting>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

constexpr bool contains(JSONOutputFormatting set, JSONOutputFormatting option)
{
    return (static_cast<unsigned>(set) & static_cast<unsigned>(option)) != 0;
}

// Writes a JSON text the way the platform's encoder lays it out: compact unless pretty printed,
// members in their stored order unless sorted, non-ASCII characters as UTF-8 (never \u
// escapes), control characters as short escapes or \u00xx, doubles in their shortest form
// with an integral value written without ".0". Bytes that are not UTF-8 inside a string become
// U+FFFD. Throws EncodingError for a non-finite number.
std::string writeJSON(const JSON& value, JSONOutputFormatting formatting = JSONOutputFormatting::none);

} // namespace vorlix
