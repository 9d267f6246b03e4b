/*
 * Maps each list kind to its stored text and back by scanning one table, so both directions agree.
 */
#include "Transcript/List/TranscriptImplementationKind.h"

#include <array>
#include <utility>

namespace vorlix {

namespace {

constexpr std::array<std::pair<TranscriptImplementationKind, std::string_view>, 2> rawValues { {
    { TranscriptImplementationKind::declarativeUI, "SwiftUI" },
    { TranscriptImplementationKind::appKit, "AppKit" },
} };

} // namespace

std::string_view rawValue(TranscriptImplementationKind kind)
{
    for (const auto& [each, raw] : rawValues) {
        if (each == kind)
            return raw;
    }
    // Reached only by a kind without a row in the table, which then gives an empty view.
    return {};
}

std::optional<TranscriptImplementationKind> transcriptImplementationKind(std::string_view raw)
{
    for (const auto& [kind, each] : rawValues) {
        if (each == raw)
            return kind;
    }
    return std::nullopt;
}

} // namespace vorlix
