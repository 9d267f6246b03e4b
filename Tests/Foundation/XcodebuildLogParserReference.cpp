/*
 * Parses build output one byte and one line at a time, giving diagnostics or a short summary.
 * parseDiagnostics runs collectDiagnostics over standard output and then standard error, and a
 * line that becomes a diagnostic goes through diagnosticFromLine, which shortens paths first and
 * then looks for a file, line and column. collectDiagnostics remembers the last located diagnostic
 * so that a source excerpt and its marker line can be added to its message. outputSummary works
 * apart from that, keeping keyword lines or else the tail. Nothing is kept between calls.
 */
#include "XcodebuildLogParserReference.h"

#include "Base/Text/Text.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vorlix::reference {

namespace {

using Diagnostic = vorlix::Diagnostic;
using Classification = Diagnostic::Classification;

bool isASCIIDigit(char c)
{
    return c >= '0' && c <= '9';
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Only `text` is lowered, so `prefix` must already be lower case; "Error:" as a prefix would match
// nothing. The size test also keeps std::equal from reading past `text`.
bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) { return p == asciiLower(t); });
}

bool containsIgnoringASCIICase(std::string_view text, std::string_view needle)
{
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char t, char n) { return asciiLower(t) == n; })
        != text.end();
}

// The code point that ends just before `end` (U+FFFD for a malformed sequence).
char32_t codePointBefore(std::string_view text, std::size_t end)
{
    // `end` must be at least 1, or the subtraction wraps. The loop steps back over at most three
    // continuation bytes, the most a UTF-8 sequence can have.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    auto lead = static_cast<unsigned char>(text[start]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length != end - start)
        return lead < 0x80 ? lead : 0xFFFD;
    // The lead byte gives its low bits and each later byte six more: C2 A0 gives 2, then 2 * 64 +
    // 32 = 160, the no-break space U+00A0.
    char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = start + 1; i < end; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return value;
}

// Characters that may stand before an absolute path: whitespace and = : ( [ { <.
bool isPathDelimiter(char32_t c)
{
    switch (c) {
    case '=':
    case ':':
    case '(':
    case '[':
    case '{':
    case '<': return true;
    default: return isWhitespaceOrNewline(c);
    }
}

// Characters that "." does not match: the text is one line only when it has none of them.
bool hasLineTerminator(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case '\n':
        case '\v':
        case '\f':
        case '\r': return true;
        // U+0085 is C2 85 in UTF-8, and U+2028 and U+2029 below are E2 80 A8 and E2 80 A9. The
        // index tests come first so that a sequence cut off by the end is not read past it.
        case '\xC2':
            if (i + 1 < text.size() && text[i + 1] == '\x85')
                return true;
            break;
        case '\xE2':
            if (i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9'))
                return true;
            break;
        default: break;
        }
    }
    return false;
}

// Skips one run of whitespace (line ends included) from `position`.
std::size_t skipWhitespace(std::string_view text, std::size_t position)
{
    while (position < text.size()) {
        auto c = static_cast<unsigned char>(text[position]);
        if (c < 0x80) {
            if (!isWhitespaceOrNewline(c))
                break;
            ++position;
            continue;
        }
        std::size_t length = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (position + length > text.size() || !isWhitespaceOrNewline(codePointBefore(text, position + length)))
            break;
        position += length;
    }
    return position;
}

// Past ":digits:digits:" starting at `position` (which holds the first colon), or npos.
std::size_t lineAndColumnEnd(std::string_view text, std::size_t position)
{
    // For ":12:5: x" from 0, the first pass stops at 3, the second at 5, and the closing colon
    // there gives 6. A field without digits fails, as in ":3::".
    for (int field = 0; field < 2; ++field) {
        if (position >= text.size() || text[position] != ':')
            return std::string_view::npos;
        std::size_t digits = ++position;
        while (position < text.size() && isASCIIDigit(text[position]))
            ++position;
        if (position == digits)
            return std::string_view::npos;
    }
    return position < text.size() && text[position] == ':' ? position + 1 : std::string_view::npos;
}

// The views point into the string given to matchLocated, so they hold only while it lives;
// diagnosticFromLine copies them before its local string goes.
struct LocatedMatch {
    std::string_view filePath;
    std::string_view lineDigits;
    bool isWarning = false;
    std::string_view message;
};

// "file:line:column: warning|error: message", over the whole text.
std::optional<LocatedMatch> matchLocated(std::string_view s)
{
    auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || s.substr(0, colon).find('\n') != std::string_view::npos)
        return std::nullopt;
    LocatedMatch match;
    match.filePath = s.substr(0, colon);
    // The first colon is taken as the end of the path, so "xcodebuild: error: x" stops here for
    // lack of digits. The column must be there but is not kept.
    auto position = lineAndColumnEnd(s, colon);
    if (position == std::string_view::npos)
        return std::nullopt;
    auto lineEnd = s.find(':', colon + 1);
    match.lineDigits = s.substr(colon + 1, lineEnd - colon - 1);
    position = skipWhitespace(s, position);
    auto rest = s.substr(position);
    // Lower case only, unlike keywordKind, and no other word may stand before it: "Error:" or
    // "fatal error:" after the column leaves the line unlocated.
    if (rest.starts_with("warning:")) {
        match.isWarning = true;
        position += 8;
    } else if (rest.starts_with("error:")) {
        position += 6;
    } else {
        return std::nullopt;
    }
    position = skipWhitespace(s, position);
    match.message = s.substr(position);
    if (match.message.empty() || hasLineTerminator(match.message))
        return std::nullopt;
    return match;
}

std::optional<std::int64_t> parseInt64(std::string_view digits)
{
    std::int64_t value = 0;
    // A number past the int64_t range, such as 12345678901234567890, gives no value; the
    // diagnostic then keeps its path but has no line number.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

bool isMarkerLine(std::string_view line)
{
    return !line.empty() && line.find_first_not_of("^~") == std::string_view::npos;
}

// Calls `f` with each line of `text` split at line feeds, empty lines kept.
template<typename F>
void forEachLine(std::string_view text, F&& f)
{
    std::size_t start = 0;
    for (;;) {
        auto end = text.find('\n', start);
        if (!f(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)))
            return;
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

void collectDiagnostics(
    const std::optional<std::string>& text, std::optional<Classification> defaultClassification, std::vector<Diagnostic>& diagnostics)
{
    if (!text)
        return;
    // An index, not a pointer, because push_back may move the elements. It is set while the newest
    // diagnostic is a located one that can still take an excerpt or marker.
    std::optional<std::size_t> current;
    // A plain line after a located diagnostic waits here, since only the next line tells whether
    // it was an excerpt.
    std::optional<std::string> pending;
    const bool readingStandardError = defaultClassification == Classification::stderr;

    auto makeDiagnostic = [&](std::string_view line, Classification classification) {
        diagnostics.push_back(XcodebuildLogParserReference::diagnosticFromLine(line, classification));
        current = diagnostics.back().isLocated() ? std::optional(diagnostics.size() - 1) : std::nullopt;
    };
    auto classificationOf = [&](XcodebuildLogParserReference::KeywordKind kind) -> std::optional<Classification> {
        switch (kind) {
        case XcodebuildLogParserReference::KeywordKind::warning: return Classification::warning;
        case XcodebuildLogParserReference::KeywordKind::error: return Classification::error;
        case XcodebuildLogParserReference::KeywordKind::none: break;
        }
        return defaultClassification;
    };
    auto handleAsNew = [&](std::string_view line, XcodebuildLogParserReference::KeywordKind kind) {
        if (auto classification = classificationOf(kind))
            makeDiagnostic(line, *classification);
        else
            current.reset();
    };

    forEachLine(*text, [&](std::string_view rawLine) {
        const std::string line = trimmed(rawLine);
        if (line.empty())
            return true;
        // Ends this stream only; a pending line read before it is still stored after the loop.
        if (readingStandardError && line == "The following build commands failed:")
            return false;
        const auto kind = XcodebuildLogParserReference::keywordKind(line);
        if (!current) {
            handleAsNew(line, kind);
        } else if (isMarkerLine(line)) {
            // `current` stays set after this, so a second excerpt and marker are added to the same
            // message. A marker without an excerpt before it is added alone.
            std::string message = diagnostics[*current].message.str();
            if (pending) {
                message += '\n';
                message += *pending;
                pending.reset();
            }
            message += '\n';
            message += line;
            diagnostics[*current].message = std::move(message);
        } else if (!pending) {
            // A keyword outranks being an excerpt. In the other branch classificationOf has a
            // value, because the kind is not none.
            if (kind == XcodebuildLogParserReference::KeywordKind::none)
                pending = line;
            else
                makeDiagnostic(line, *classificationOf(kind));
        } else if (!defaultClassification) {
            // On standard output a second line without a marker shows that the pending one was
            // ordinary text, so it is dropped and this line is read afresh.
            pending.reset();
            current.reset();
            handleAsNew(line, kind);
        } else {
            // On standard error the pending line becomes a diagnostic of its own, stored first to
            // keep the order of the log.
            diagnostics.push_back(XcodebuildLogParserReference::diagnosticFromLine(*pending, *defaultClassification));
            pending.reset();
            makeDiagnostic(line, *classificationOf(kind));
        }
        return true;
    });
    if (pending && defaultClassification)
        diagnostics.push_back(XcodebuildLogParserReference::diagnosticFromLine(*pending, *defaultClassification));
}

} // namespace

std::string XcodebuildLogParserReference::shortenAbsolutePaths(std::string_view text)
{
    constexpr auto npos = std::string_view::npos;
    std::string out;
    out.reserve(text.size());
    std::size_t emitted = 0;
    std::size_t matchedUntil = 0;
    // Cached for the current colon-or-line-feed-delimited segment, so that every candidate
    // start inside one segment reuses one scan: the stop, the last "/" before it, and where a
    // line-and-column suffix starting there ends.
    std::size_t segmentStop = 0;
    std::size_t segmentLastSlash = 0;
    std::size_t segmentTailEnd = npos;
    std::size_t nextDoubleSlash = 0;

    for (std::size_t p = 0; p < text.size(); ++p) {
        if (text[p] != '/')
            continue;
        // The character before the slash must be a delimiter outside the last match. In
        // "/a/b.m:1:2:/c/d.m:3:4:" the colon before "/c" belongs to the first match, so the second
        // path stays.
        if (p != 0 && (p - 1 < matchedUntil || !isPathDelimiter(codePointBefore(text, p))))
            continue;
        // "/Users/a/App/view.c:12:5:" has its stop at 19, its last slash at 12 and its tail end at
        // 25, so characters 13 to 24, "view.c:12:5:", are kept.
        if (segmentStop <= p) {
            segmentStop = p + 1;
            segmentLastSlash = p;
            while (segmentStop < text.size() && text[segmentStop] != ':' && text[segmentStop] != '\n') {
                if (text[segmentStop] == '/')
                    segmentLastSlash = segmentStop;
                ++segmentStop;
            }
            segmentTailEnd = lineAndColumnEnd(text, segmentStop);
        }
        // Searched at the start and again once `p` has passed the last find, so the same stretch
        // is not scanned for each slash; text.size() stands for none.
        if (nextDoubleSlash < p || nextDoubleSlash == 0) {
            nextDoubleSlash = text.find("//", p);
            if (nextDoubleSlash == npos)
                nextDoubleSlash = text.size();
        }
        const bool hasEmptyComponent = nextDoubleSlash + 1 < segmentStop;
        if (segmentTailEnd == npos || hasEmptyComponent || segmentLastSlash + 1 >= segmentStop)
            continue;
        out.append(text.substr(emitted, p - emitted));
        out.append(text.substr(segmentLastSlash + 1, segmentTailEnd - segmentLastSlash - 1));
        emitted = matchedUntil = segmentTailEnd;
        p = segmentTailEnd - 1;
    }
    out.append(text.substr(emitted));
    return out;
}

XcodebuildLogParserReference::KeywordKind XcodebuildLogParserReference::keywordKind(std::string_view line)
{
    // Warning is tested first, so "error: and warning:" counts as a warning. The words may stand
    // anywhere in the line.
    if (containsIgnoringASCIICase(line, "warning:"))
        return KeywordKind::warning;
    for (std::string_view keyword : { "error:", "fatal error", "ld:", "clang:" }) {
        if (containsIgnoringASCIICase(line, keyword))
            return KeywordKind::error;
    }
    return KeywordKind::none;
}

std::string XcodebuildLogParserReference::messageWithoutSeverityPrefix(std::string_view text)
{
    std::string trimmedText = trimmed(text);
    // "clang: error:" must come before "clang:", or "error:" would stay in the message. One prefix
    // is removed at most: "ld: warning: dup" becomes "warning: dup".
    for (std::string_view prefix : { "fatal error:", "error:", "warning:", "clang: error:", "clang:", "ld:" }) {
        if (startsWithIgnoringASCIICase(trimmedText, prefix))
            return trimmed(std::string_view(trimmedText).substr(prefix.size()));
    }
    return trimmedText;
}

Diagnostic XcodebuildLogParserReference::diagnosticFromLine(std::string_view line, Classification classification)
{
    const std::string s = shortenAbsolutePaths(line);
    auto match = matchLocated(s);
    // Only an unlocated line uses `classification`; a located one takes its class from its own
    // severity word.
    if (!match)
        return Diagnostic { classification, std::nullopt, std::nullopt, messageWithoutSeverityPrefix(s) };
    return Diagnostic {
        match->isWarning ? Classification::warning : Classification::error,
        std::string(match->filePath),
        parseInt64(match->lineDigits),
        trimmed(match->message),
    };
}

std::vector<Diagnostic> XcodebuildLogParserReference::parseDiagnostics(
    const std::optional<std::string>& standardOutput, const std::optional<std::string>& standardError)
{
    std::vector<Diagnostic> diagnostics;
    // Each call starts with no current diagnostic, so a marker on standard error never joins a
    // diagnostic from standard output.
    collectDiagnostics(standardOutput, std::nullopt, diagnostics);
    collectDiagnostics(standardError, Classification::stderr, diagnostics);
    return diagnostics;
}

std::optional<std::string> XcodebuildLogParserReference::outputSummary(
    const std::optional<std::string>& standardOutput, const std::optional<std::string>& standardError)
{
    if (!standardOutput && !standardError)
        return std::nullopt;
    std::string joined;
    if (standardOutput && standardError)
        joined = trimmed(*standardOutput + "\n" + *standardError);
    else
        joined = trimmed(standardOutput ? *standardOutput : *standardError);
    if (joined.empty())
        return std::nullopt;

    std::string summary;
    bool anyKept = false;
    forEachLine(joined, [&](std::string_view line) {
        if (keywordKind(line) != KeywordKind::none) {
            if (anyKept)
                summary += '\n';
            summary += shortenAbsolutePaths(line);
            anyKept = true;
        }
        return true;
    });
    if (!anyKept) {
        // The tail: find where the last 120 lines begin, walking back from the end.
        std::size_t start = joined.size();
        // `start - 1` leaves out the line feed that ends the previous line, so each step goes back
        // one line: in "a\nb\nc" the start moves from 5 to 4, then to 2.
        for (std::size_t lines = 0; lines < summaryTailLineCount && start > 0; ++lines) {
            auto feed = std::string_view(joined).substr(0, start - 1).rfind('\n');
            start = feed == std::string_view::npos ? 0 : feed + 1;
        }
        bool first = true;
        forEachLine(std::string_view(joined).substr(start), [&](std::string_view line) {
            if (!first)
                summary += '\n';
            summary += shortenAbsolutePaths(line);
            first = false;
            return true;
        });
    }
    summary = trimmed(summary);
    // A character takes at least one byte, so a byte size within the limit needs no count.
    // Otherwise the surplus goes from the front, in whole characters, and the end is kept.
    if (summary.size() > summaryCharacterLimit) {
        const auto count = graphemeCount(summary);
        if (count > summaryCharacterLimit)
            summary.erase(0, prefixGraphemes(summary, count - summaryCharacterLimit).size());
    }
    if (summary.empty())
        return std::nullopt;
    return summary;
}

} // namespace vorlix::reference
