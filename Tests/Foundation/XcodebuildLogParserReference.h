// The byte-at-a-time parser that the vectorised one replaced, kept only so tests can check that
// both read every log alike.
#pragma once

#include "Foundation/LogParser/XcodebuildLogParser.h"

namespace vorlix::reference {

class XcodebuildLogParserReference {
public:
    using KeywordKind = XcodebuildLogParser::KeywordKind;
    static constexpr std::size_t summaryCharacterLimit = XcodebuildLogParser::summaryCharacterLimit;
    static constexpr std::size_t summaryTailLineCount = XcodebuildLogParser::summaryTailLineCount;

    static std::vector<Diagnostic> parseDiagnostics(
        const std::optional<std::string>& standardOutput, const std::optional<std::string>& standardError);
    static std::optional<std::string> outputSummary(
        const std::optional<std::string>& standardOutput, const std::optional<std::string>& standardError);
    static std::string shortenAbsolutePaths(std::string_view text);
    static KeywordKind keywordKind(std::string_view line);
    static std::string messageWithoutSeverityPrefix(std::string_view text);
    static Diagnostic diagnosticFromLine(std::string_view line, Diagnostic::Classification classification);
};

} // namespace vorlix::reference
