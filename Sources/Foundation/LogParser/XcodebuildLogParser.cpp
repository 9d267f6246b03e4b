#include "Foundation/LogParser/XcodebuildLogParser.h"

#include "Base/Text/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace vorlix {

namespace {

using Classification = Diagnostic::Classification;
using KeywordKind = XcodebuildLogParser::KeywordKind;
using Kernel = LogLineScanner::Kernel;

bool isASCIIDigit(char c)
{
    return c >= '0' && c <= '9';
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isASCIIWhitespace(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool isContinuationByte(std::string_view text, std::size_t i)
{
    return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
}

bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) { return p == asciiLower(t); });
}

bool endsWithIgnoringASCIICase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && startsWithIgnoringASCIICase(text.substr(text.size() - suffix.size()), suffix);
}

// The code point that ends just before `end` (U+FFFD for a malformed sequence).
char32_t codePointBefore(std::string_view text, std::size_t end)
{
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    auto lead = static_cast<unsigned char>(text[start]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length != end - start)
        return lead < 0x80 ? lead : 0xFFFD;
    char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = start + 1; i < end; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return value;
}

// Whitespace beyond ASCII is U+0085, U+00A0 (two bytes from C2) or U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000 (three bytes from E1 to E3); a malformed sequence is
// never whitespace. These give the byte length of the whitespace at or before a position, or 0.
std::size_t whitespaceLengthAt(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80)
        return isASCIIWhitespace(lead) ? 1 : 0;
    if (lead == 0xC2 && isContinuationByte(text, i + 1))
        return isWhitespaceOrNewline(codePointBefore(text, i + 2)) ? 2 : 0;
    if (lead >= 0xE1 && lead <= 0xE3 && isContinuationByte(text, i + 1) && isContinuationByte(text, i + 2))
        return isWhitespaceOrNewline(codePointBefore(text, i + 3)) ? 3 : 0;
    return 0;
}

std::size_t whitespaceLengthBefore(std::string_view text, std::size_t end)
{
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80)
        return isASCIIWhitespace(last) ? 1 : 0;
    if (end >= 2 && whitespaceLengthAt(text, end - 2) == 2)
        return 2;
    if (end >= 3 && whitespaceLengthAt(text, end - 3) == 3)
        return 3;
    return 0;
}

// As trimmed(), without copying; a line that starts and ends in ASCII costs two byte tests.
std::string_view trimmedLeading(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto length = whitespaceLengthAt(text, begin);
        if (length == 0)
            break;
        begin += length;
    }
    return text.substr(begin);
}

std::string_view trimmedTrailing(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        const auto length = whitespaceLengthBefore(text, end);
        if (length == 0)
            break;
        end -= length;
    }
    return text.substr(0, end);
}

std::string_view trimmedView(std::string_view text)
{
    return trimmedTrailing(trimmedLeading(text));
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
    default: return c < 0x80 ? isASCIIWhitespace(static_cast<unsigned char>(c)) : isWhitespaceOrNewline(c);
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
    auto position = lineAndColumnEnd(s, colon);
    if (position == std::string_view::npos)
        return std::nullopt;
    auto lineEnd = s.find(':', colon + 1);
    match.lineDigits = s.substr(colon + 1, lineEnd - colon - 1);
    position = skipWhitespace(s, position);
    auto rest = s.substr(position);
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
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

bool isMarkerLine(std::string_view line)
{
    return !line.empty() && line.find_first_not_of("^~") == std::string_view::npos;
}

// Shortens into `scratch` and returns it, or returns `text` itself when nothing changes.
std::string_view shortenAbsolutePathsInto(std::string_view text, std::string& scratch)
{
    constexpr auto npos = std::string_view::npos;
    bool changed = false;
    std::size_t emitted = 0;
    std::size_t matchedUntil = 0;
    // Cached for the current colon-or-line-feed-delimited segment, so that every candidate
    // start inside one segment reuses one scan: the stop, the last "/" before it, and where a
    // line-and-column suffix starting there ends.
    std::size_t segmentStop = 0;
    std::size_t segmentLastSlash = 0;
    std::size_t segmentTailEnd = npos;
    std::size_t nextDoubleSlash = 0;

    for (std::size_t p = text.find('/'); p != npos; p = text.find('/', p + 1)) {
        if (p != 0 && (p - 1 < matchedUntil || !isPathDelimiter(codePointBefore(text, p))))
            continue;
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
        if (nextDoubleSlash < p || nextDoubleSlash == 0) {
            nextDoubleSlash = text.find("//", p);
            if (nextDoubleSlash == npos)
                nextDoubleSlash = text.size();
        }
        const bool hasEmptyComponent = nextDoubleSlash + 1 < segmentStop;
        if (segmentTailEnd == npos || hasEmptyComponent || segmentLastSlash + 1 >= segmentStop)
            continue;
        if (!changed) {
            scratch.clear();
            changed = true;
        }
        scratch.append(text.substr(emitted, p - emitted));
        scratch.append(text.substr(segmentLastSlash + 1, segmentTailEnd - segmentLastSlash - 1));
        emitted = matchedUntil = segmentTailEnd;
        p = segmentTailEnd - 1;
    }
    if (!changed)
        return text;
    scratch.append(text.substr(emitted));
    return scratch;
}

// Where the last `count` user-perceived characters of ASCII text start (0 when it has no more),
// or nothing when the text is not all ASCII. In ASCII every byte is one such character except
// "\r\n", which is one together; counting them from the end spares a break iterator over a
// summary that may be megabytes long.
std::optional<std::size_t> asciiSuffixStart(std::string_view text, std::size_t count)
{
    unsigned char any = 0;
    for (const char c : text)
        any |= static_cast<unsigned char>(c);
    if (any & 0x80)
        return std::nullopt;
    std::size_t start = text.size();
    for (std::size_t kept = 0; kept < count && start > 0; ++kept) {
        --start;
        if (text[start] == '\n' && start > 0 && text[start - 1] == '\r')
            --start;
    }
    return start;
}

std::string_view withoutSeverityPrefix(std::string_view text)
{
    const auto trimmedText = trimmedView(text);
    for (std::string_view prefix : { "fatal error:", "error:", "warning:", "clang: error:", "clang:", "ld:" }) {
        if (startsWithIgnoringASCIICase(trimmedText, prefix))
            return trimmedView(trimmedText.substr(prefix.size()));
    }
    return trimmedText;
}

// A diagnostic read from one line, its texts still views into the line or the scratch text.
struct LineReading {
    Classification classification;
    std::optional<std::string_view> filePath;
    std::optional<std::int64_t> lineNumber;
    std::string_view message;

    Diagnostic diagnostic(SharedText message) const
    {
        return Diagnostic {
            classification,
            filePath ? std::optional<std::string>(*filePath) : std::nullopt,
            lineNumber,
            std::move(message),
        };
    }
};

// Without a ":" a line can be neither shortened nor located, which spares most lines both scans.
LineReading readLine(std::string_view line, bool hasColon, Classification classification, std::string& scratch)
{
    if (!hasColon)
        return LineReading { classification, std::nullopt, std::nullopt, trimmedView(line) };
    const auto s = shortenAbsolutePathsInto(line, scratch);
    auto match = matchLocated(s);
    if (!match)
        return LineReading { classification, std::nullopt, std::nullopt, withoutSeverityPrefix(s) };
    return LineReading {
        match->isWarning ? Classification::warning : Classification::error,
        match->filePath,
        parseInt64(match->lineDigits),
        trimmedView(match->message),
    };
}

// Room for what the rest of the text will likely add, judged by the part read so far, instead of
// doubling: on standard error nearly every line becomes a diagnostic, and each doubling moves
// the whole list into fresh pages. Until enough is read to go by it doubles, and it always grows
// by half at least, so that a log whose diagnostics crowd at its end still costs linear time.
void growForRest(std::vector<Diagnostic>& diagnostics, std::size_t madeHere, std::size_t read, std::size_t total)
{
    const std::size_t size = diagnostics.size();
    if (read < std::max<std::size_t>(64 * 1024, total / 64)) {
        diagnostics.reserve(std::max<std::size_t>(16, size * 2));
        return;
    }
    const double perByte = double(madeHere) / double(read);
    const auto projected = size + std::size_t(perByte * double(total - read) * 1.0625);
    diagnostics.reserve(std::max(projected, size + size / 2 + 16));
}

KeywordKind keywordKindOf(const LogLineScanner::Line& line, std::string_view text)
{
    return line.mayHaveKeyword ? XcodebuildLogParser::keywordKind(text) : KeywordKind::none;
}

// Where the messages of one parse are kept. On standard error nearly every line becomes a
// diagnostic, and a string of its own for each would cost an allocation and fresh pages per
// line. When the caller hands over what keeps the log alive, a message that stands in the log as
// it is shares the log's memory; the others (shortened paths, excerpts joined to their line) are
// written one after another into blocks they share. A located diagnostic that takes an excerpt
// is always the last one made, so its message grows in place.
class MessageStore {
public:
    explicit MessageStore(std::shared_ptr<const void> storage) : m_storage(std::move(storage)) { }

    void reading(std::string_view text) { m_text = text; }

    SharedText make(std::string_view message)
    {
        const auto begin = reinterpret_cast<std::uintptr_t>(m_text.data());
        const auto at = reinterpret_cast<std::uintptr_t>(message.data());
        if (m_storage && at >= begin && at - begin <= m_text.size() && message.size() <= m_text.size() - (at - begin))
            return SharedText::aliasing(m_storage, message);
        return m_arena.add(message);
    }

    SharedText append(const SharedText& message, std::initializer_list<std::string_view> parts) { return m_arena.append(message, parts); }

private:
    std::shared_ptr<const void> m_storage;
    std::string_view m_text;
    SharedTextArena m_arena;
};

void collectDiagnostics(std::optional<std::string_view> text, std::optional<Classification> defaultClassification, Kernel kernel,
    std::vector<Diagnostic>& diagnostics, MessageStore& messages)
{
    if (!text)
        return;
    messages.reading(*text);
    struct PendingLine {
        std::string_view text;
        bool hasColon;
    };
    std::optional<std::size_t> current;
    std::optional<PendingLine> pending;
    std::string scratch;
    const bool readingStandardError = defaultClassification == Classification::stderr;

    const std::size_t madeBefore = diagnostics.size();
    auto append = [&](std::string_view line, bool hasColon, Classification classification) {
        if (diagnostics.size() == diagnostics.capacity())
            growForRest(diagnostics, diagnostics.size() - madeBefore, std::size_t(line.data() - text->data()) + line.size(), text->size());
        const auto reading = readLine(line, hasColon, classification, scratch);
        diagnostics.push_back(reading.diagnostic(messages.make(reading.message)));
    };
    auto makeDiagnostic = [&](std::string_view line, bool hasColon, Classification classification) {
        append(line, hasColon, classification);
        current = diagnostics.back().isLocated() ? std::optional(diagnostics.size() - 1) : std::nullopt;
    };
    auto flushPending = [&] {
        append(pending->text, pending->hasColon, *defaultClassification);
        pending.reset();
    };
    auto classificationOf = [&](KeywordKind kind) -> std::optional<Classification> {
        switch (kind) {
        case KeywordKind::warning: return Classification::warning;
        case KeywordKind::error: return Classification::error;
        case KeywordKind::none: break;
        }
        return defaultClassification;
    };
    auto handleAsNew = [&](std::string_view line, bool hasColon, KeywordKind kind) {
        if (auto classification = classificationOf(kind))
            makeDiagnostic(line, hasColon, *classification);
        else
            current.reset();
    };

    LogLineScanner::forEachLine(*text, kernel, [&](const LogLineScanner::Line& raw) {
        const auto line = trimmedView(raw.text);
        if (line.empty())
            return true;
        if (readingStandardError && line == "The following build commands failed:")
            return false;
        const auto kind = keywordKindOf(raw, line);
        if (!current) {
            handleAsNew(line, raw.hasColon, kind);
        } else if (isMarkerLine(line)) {
            auto& message = diagnostics[*current].message;
            if (pending) {
                message = messages.append(message, { "\n", pending->text, "\n", line });
                pending.reset();
            } else {
                message = messages.append(message, { "\n", line });
            }
        } else if (!pending) {
            if (kind == KeywordKind::none)
                pending = PendingLine { line, raw.hasColon };
            else
                makeDiagnostic(line, raw.hasColon, *classificationOf(kind));
        } else if (!defaultClassification) {
            pending.reset();
            current.reset();
            handleAsNew(line, raw.hasColon, kind);
        } else {
            flushPending();
            makeDiagnostic(line, raw.hasColon, *classificationOf(kind));
        }
        return true;
    });
    if (pending && defaultClassification)
        flushPending();
}

} // namespace

std::string XcodebuildLogParser::shortenAbsolutePaths(std::string_view text)
{
    std::string scratch;
    return std::string(shortenAbsolutePathsInto(text, scratch));
}

XcodebuildLogParser::KeywordKind XcodebuildLogParser::keywordKind(std::string_view line)
{
    // Four of the keywords end in ":"; the fifth, "fatal error", has a space between l and e.
    bool isError = false;
    for (auto colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
        const auto before = line.substr(0, colon);
        if (endsWithIgnoringASCIICase(before, "warning"))
            return KeywordKind::warning;
        isError = isError || endsWithIgnoringASCIICase(before, "error") || endsWithIgnoringASCIICase(before, "ld")
            || endsWithIgnoringASCIICase(before, "clang");
    }
    for (auto space = line.find(' '); !isError && space != std::string_view::npos; space = line.find(' ', space + 1)) {
        isError = endsWithIgnoringASCIICase(line.substr(0, space), "fatal") && startsWithIgnoringASCIICase(line.substr(space + 1), "error");
    }
    return isError ? KeywordKind::error : KeywordKind::none;
}

std::string XcodebuildLogParser::messageWithoutSeverityPrefix(std::string_view text)
{
    return std::string(withoutSeverityPrefix(text));
}

Diagnostic XcodebuildLogParser::diagnosticFromLine(std::string_view line, Classification classification)
{
    std::string scratch;
    const auto reading = readLine(line, line.find(':') != std::string_view::npos, classification, scratch);
    return reading.diagnostic(SharedText(reading.message));
}

std::vector<Diagnostic> XcodebuildLogParser::parseDiagnostics(
    std::optional<std::string_view> standardOutput, std::optional<std::string_view> standardError)
{
    return parseDiagnostics(LogLineScanner::bestKernel(), standardOutput, standardError);
}

std::vector<Diagnostic> XcodebuildLogParser::parseDiagnostics(
    std::optional<std::string_view> standardOutput, std::optional<std::string_view> standardError, std::shared_ptr<const void> storage)
{
    return parseDiagnostics(LogLineScanner::bestKernel(), standardOutput, standardError, std::move(storage));
}

std::vector<Diagnostic> XcodebuildLogParser::parseDiagnostics(Kernel kernel, std::optional<std::string_view> standardOutput,
    std::optional<std::string_view> standardError, std::shared_ptr<const void> storage)
{
    std::vector<Diagnostic> diagnostics;
    MessageStore messages(std::move(storage));
    collectDiagnostics(standardOutput, std::nullopt, kernel, diagnostics, messages);
    collectDiagnostics(standardError, Classification::stderr, kernel, diagnostics, messages);
    return diagnostics;
}

std::optional<std::string> XcodebuildLogParser::outputSummary(
    std::optional<std::string_view> standardOutput, std::optional<std::string_view> standardError)
{
    return outputSummary(LogLineScanner::bestKernel(), standardOutput, standardError);
}

std::optional<std::string> XcodebuildLogParser::outputSummary(
    Kernel kernel, std::optional<std::string_view> standardOutput, std::optional<std::string_view> standardError)
{
    if (!standardOutput && !standardError)
        return std::nullopt;
    // The summary reads the two texts joined by a line feed and trimmed, as one. Rather than
    // copying them together, read them one after the other: trimming the join trims the start
    // of the first and the end of the second, unless one of them is all whitespace, and the
    // join's lines are the first's followed by the second's.
    std::array<std::string_view, 2> parts;
    std::size_t partCount = 1;
    if (standardOutput && standardError) {
        const auto first = trimmedLeading(*standardOutput);
        const auto second = trimmedTrailing(*standardError);
        if (first.empty())
            parts[0] = trimmedView(*standardError);
        else if (second.empty())
            parts[0] = trimmedView(*standardOutput);
        else
            parts = { first, second }, partCount = 2;
    } else {
        parts[0] = trimmedView(standardOutput ? *standardOutput : *standardError);
    }
    if (parts[0].empty())
        return std::nullopt;

    std::string summary;
    std::string scratch;
    bool anyKept = false;
    auto append
        = [&](const LogLineScanner::Line& line) { summary += line.hasColon ? shortenAbsolutePathsInto(line.text, scratch) : line.text; };
    // Kept in case no line mentions a keyword: the last lines, oldest at `tailNext` once full.
    std::vector<LogLineScanner::Line> tail;
    std::size_t tailNext = 0;
    for (std::size_t i = 0; i < partCount; ++i) {
        LogLineScanner::forEachLine(parts[i], kernel, [&](const LogLineScanner::Line& line) {
            if (keywordKindOf(line, line.text) != KeywordKind::none) {
                if (anyKept)
                    summary += '\n';
                append(line);
                anyKept = true;
            } else if (!anyKept) {
                if (tail.size() < summaryTailLineCount) {
                    tail.push_back(line);
                } else {
                    tail[tailNext] = line;
                    tailNext = (tailNext + 1) % summaryTailLineCount;
                }
            }
            return true;
        });
    }
    if (!anyKept) {
        for (std::size_t i = 0; i < tail.size(); ++i) {
            if (i)
                summary += '\n';
            append(tail[(tailNext + i) % tail.size()]);
        }
    }
    const auto trimmedSummary = trimmedView(summary);
    if (trimmedSummary.size() != summary.size())
        summary = std::string(trimmedSummary);
    if (summary.size() > summaryCharacterLimit) {
        if (const auto start = asciiSuffixStart(summary, summaryCharacterLimit)) {
            summary.erase(0, *start);
        } else {
            const auto count = graphemeCount(summary);
            if (count > summaryCharacterLimit)
                summary.erase(0, prefixGraphemes(summary, count - summaryCharacterLimit).size());
        }
    }
    if (summary.empty())
        return std::nullopt;
    return summary;
}

} // namespace vorlix
