/*
 * Turns classifications into their texts and back by searching one table, so both directions
 * agree.
 */
#include "Foundation/LogParser/Diagnostic.h"

#include <array>
#include <utility>

namespace vorlix {

namespace {
// The texts match those of rawTexts in the header; a new row also needs a larger array size.
constexpr std::array<std::pair<Diagnostic::Classification, std::string_view>, 3> classificationNames { {
    { Diagnostic::Classification::error, "error" },
    { Diagnostic::Classification::warning, "warning" },
    { Diagnostic::Classification::stderr, "stderr" },
} };
}

std::string_view Diagnostic::rawValue(Classification classification)
{
    for (const auto& [value, name] : classificationNames) {
        if (value == classification)
            return name;
    }
    return {};
}

std::optional<Diagnostic::Classification> Diagnostic::classificationFromRawValue(std::string_view raw)
{
    // The match is exact and case-sensitive: "Error" gives nullopt.
    for (const auto& [value, name] : classificationNames) {
        if (name == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace vorlix
