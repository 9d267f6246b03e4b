#pragma once

#include <optional>
#include <string_view>

namespace vorlix {

// Which transcript list a project's transcript is shown in, stored under its key as raw text.
enum class TranscriptImplementationKind { declarativeUI, appKit };

constexpr std::string_view transcriptImplementationKey = "app.vorlix.TranscriptImplementation";
constexpr TranscriptImplementationKind defaultTranscriptImplementation = TranscriptImplementationKind::appKit;

std::string_view rawValue(TranscriptImplementationKind kind);
// Exact, case-sensitive; any other text is none.
std::optional<TranscriptImplementationKind> transcriptImplementationKind(std::string_view raw);

} // namespace vorlix
