#pragma once

#include "Foundation/LogParser/Diagnostic.h"
#include "Foundation/LogParser/LogLineScanner.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// Turns the captured standard output and standard error of an xcodebuild run into
// diagnostics and a short summary. Pure text processing, safe from any thread.
//
// The two line patterns (an absolute path followed by line and column; a located
// "file:line:column: warning|error: message") are matched by hand-written scanners rather
// than a regex engine: each line is read a bounded number of times, so a 100 kB line or a
// 50 MB log costs time linear in its size and no recursion. The log is split into lines by
// LogLineScanner, which also tells which lines may hold a keyword or a located match; only
// those are read again.
class XcodebuildLogParser {
public:
    XcodebuildLogParser() = delete;

    static std::vector<Diagnostic> parseDiagnostics(
        std::optional<std::string_view> standardOutput, std::optional<std::string_view> standardError);
    // The same for texts that `storage` keeps alive and unchanged, such as the captured output
    // itself: a message that stands in them as it is (on standard error nearly every one) then
    // shares their memory instead of being copied out. A diagnostic kept keeps the texts.
    static std::vector<Diagnostic> parseDiagnostics(
        std::optional<std::string_view> standardOutput, std::optional<std::string_view> standardError, std::shared_ptr<const void> storage);

    // The lines that mention warnings or errors, or else the last 120 lines; at most the last
    // 24,000 characters. Absent when there is nothing to show.
    static std::optional<std::string> outputSummary(
        std::optional<std::string_view> standardOutput, std::optional<std::string_view> standardError);

    // Both of the above in one pass over the texts: the diagnostics of the sharing form and the
    // summary, as the two calls give them.
    struct Reading {
        std::vector<Diagnostic> diagnostics;
        std::optional<std::string> summary;
    };
    static Reading read(
        std::optional<std::string_view> standardOutput, std::optional<std::string_view> standardError, std::shared_ptr<const void> storage);

    static constexpr std::size_t summaryCharacterLimit = 24'000;
    static constexpr std::size_t summaryTailLineCount = 120;

    // The steps above, exposed for tests.
    enum class KeywordKind { none, warning, error };
    static std::string shortenAbsolutePaths(std::string_view text);
    static KeywordKind keywordKind(std::string_view line);
    static std::string messageWithoutSeverityPrefix(std::string_view text);
    static Diagnostic diagnosticFromLine(std::string_view line, Diagnostic::Classification classification);
    // With a chosen line-scanning kernel, so that tests can hold the kernels to the same results.
    static std::vector<Diagnostic> parseDiagnostics(LogLineScanner::Kernel kernel, std::optional<std::string_view> standardOutput,
        std::optional<std::string_view> standardError, std::shared_ptr<const void> storage = {});
    static std::optional<std::string> outputSummary(
        LogLineScanner::Kernel kernel, std::optional<std::string_view> standardOutput, std::optional<std::string_view> standardError);
    static Reading read(LogLineScanner::Kernel kernel, std::optional<std::string_view> standardOutput,
        std::optional<std::string_view> standardError, std::shared_ptr<const void> storage = {});
};

} // namespace vorlix
