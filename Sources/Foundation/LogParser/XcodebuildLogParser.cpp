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

// Reads the lines of one stream into diagnostics, one line at a time. The lines of standard
// output become diagnostics only when they mention a keyword; those of standard error all do.
class DiagnosticCollector {
public:
    DiagnosticCollector(std::string_view text, std::optional<Classification> defaultClassification, std::vector<Diagnostic>& diagnostics,
        MessageStore& messages)
        : m_text(text)
        , m_defaultClassification(defaultClassification)
        , m_readingStandardError(defaultClassification == Classification::stderr)
        , m_diagnostics(diagnostics)
        , m_messages(messages)
        , m_madeBefore(diagnostics.size())
    {
        m_messages.reading(text);
    }

    // False once the rest of the stream holds no more diagnostics. `kind` is the line's keyword
    // kind when the caller has it already (of the untrimmed line: trimming changes no keyword).
    bool line(const LogLineScanner::Line& raw, std::optional<KeywordKind> knownKind = std::nullopt)
    {
        const auto line = trimmedView(raw.text);
        if (line.empty())
            return true;
        if (m_readingStandardError && line == "The following build commands failed:")
            return false;
        const auto kind = knownKind ? *knownKind : keywordKindOf(raw, line);
        if (!m_current) {
            handleAsNew(line, raw.hasColon, kind);
        } else if (isMarkerLine(line)) {
            auto& message = m_diagnostics[*m_current].message;
            if (m_pending) {
                message = m_messages.append(message, { "\n", m_pending->text, "\n", line });
                m_pending.reset();
            } else {
                message = m_messages.append(message, { "\n", line });
            }
        } else if (!m_pending) {
            if (kind == KeywordKind::none)
                m_pending = PendingLine { line, raw.hasColon };
            else
                makeDiagnostic(line, raw.hasColon, *classificationOf(kind));
        } else if (!m_defaultClassification) {
            m_pending.reset();
            m_current.reset();
            handleAsNew(line, raw.hasColon, kind);
        } else {
            flushPending();
            makeDiagnostic(line, raw.hasColon, *classificationOf(kind));
        }
        return true;
    }

    void finish()
    {
        if (m_pending && m_defaultClassification)
            flushPending();
    }

private:
    struct PendingLine {
        std::string_view text;
        bool hasColon;
    };

    void append(std::string_view line, bool hasColon, Classification classification)
    {
        if (m_diagnostics.size() == m_diagnostics.capacity())
            growForRest(
                m_diagnostics, m_diagnostics.size() - m_madeBefore, std::size_t(line.data() - m_text.data()) + line.size(), m_text.size());
        const auto reading = readLine(line, hasColon, classification, m_scratch);
        m_diagnostics.push_back(reading.diagnostic(m_messages.make(reading.message)));
    }

    void makeDiagnostic(std::string_view line, bool hasColon, Classification classification)
    {
        append(line, hasColon, classification);
        m_current = m_diagnostics.back().isLocated() ? std::optional(m_diagnostics.size() - 1) : std::nullopt;
    }

    void flushPending()
    {
        append(m_pending->text, m_pending->hasColon, *m_defaultClassification);
        m_pending.reset();
    }

    std::optional<Classification> classificationOf(KeywordKind kind) const
    {
        switch (kind) {
        case KeywordKind::warning: return Classification::warning;
        case KeywordKind::error: return Classification::error;
        case KeywordKind::none: break;
        }
        return m_defaultClassification;
    }

    void handleAsNew(std::string_view line, bool hasColon, KeywordKind kind)
    {
        if (auto classification = classificationOf(kind))
            makeDiagnostic(line, hasColon, *classification);
        else
            m_current.reset();
    }

    std::string_view m_text;
    std::optional<Classification> m_defaultClassification;
    bool m_readingStandardError;
    std::vector<Diagnostic>& m_diagnostics;
    MessageStore& m_messages;
    std::size_t m_madeBefore;
    std::optional<std::size_t> m_current;
    std::optional<PendingLine> m_pending;
    std::string m_scratch;
};

void collectDiagnostics(std::optional<std::string_view> text, std::optional<Classification> defaultClassification, Kernel kernel,
    std::vector<Diagnostic>& diagnostics, MessageStore& messages)
{
    if (!text)
        return;
    DiagnosticCollector collector(*text, defaultClassification, diagnostics, messages);
    LogLineScanner::forEachLine(*text, kernel, [&](const LogLineScanner::Line& raw) { return collector.line(raw); });
    collector.finish();
}

// What the summary reads of each stream. It reads the two texts joined by a line feed and
// trimmed, as one. Rather than copying them together, it reads them one after the other:
// trimming the join trims the start of the first and the end of the second, unless one of them
// is all whitespace, and the join's lines are the first's followed by the second's. Each part
// is a piece of its stream; none is empty.
struct SummaryParts {
    std::optional<std::string_view> ofOutput;
    std::optional<std::string_view> ofError;
};

std::optional<SummaryParts> summaryParts(std::optional<std::string_view> standardOutput, std::optional<std::string_view> standardError)
{
    SummaryParts parts;
    if (standardOutput && standardError) {
        const auto first = trimmedLeading(*standardOutput);
        const auto second = trimmedTrailing(*standardError);
        if (first.empty())
            parts.ofError = trimmedView(*standardError);
        else if (second.empty())
            parts.ofOutput = trimmedView(*standardOutput);
        else
            parts = { first, second };
    } else if (standardOutput) {
        parts.ofOutput = trimmedView(*standardOutput);
    } else if (standardError) {
        parts.ofError = trimmedView(*standardError);
    } else {
        return std::nullopt;
    }
    if ((parts.ofOutput ? *parts.ofOutput : *parts.ofError).empty())
        return std::nullopt;
    return parts;
}

// The lines of a piece of a text as a scan of the piece alone gives them, made from the lines of
// a scan of the whole text: the lines inside the piece as they are, the ones at its ends cut.
class PieceLines {
public:
    PieceLines(std::string_view text, std::string_view piece)
        : m_begin(std::size_t(piece.data() - text.data()))
        , m_end(m_begin + piece.size())
        , m_text(text)
    { }

    enum class Place { before, inside, after };

    // Where the line is; inside the piece, `line` becomes the piece's line.
    Place take(LogLineScanner::Line& line, bool& cut) const
    {
        const auto lineBegin = std::size_t(line.text.data() - m_text.data());
        const auto lineEnd = lineBegin + line.text.size();
        if (lineBegin > m_end)
            return Place::after;
        if (lineEnd < m_begin)
            return Place::before;
        cut = lineBegin < m_begin || lineEnd > m_end;
        if (cut) {
            const auto from = std::max(lineBegin, m_begin);
            line.text = m_text.substr(from, std::min(lineEnd, m_end) - from);
            line.hasColon = line.text.find(':') != std::string_view::npos;
            line.mayHaveKeyword = true; // the note was the whole line's; keywordKind() decides
        }
        return Place::inside;
    }

private:
    std::size_t m_begin;
    std::size_t m_end;
    std::string_view m_text;
};

// The lines that mention warnings or errors, or else the last lines, as they are read.
class SummaryBuilder {
public:
    void line(const LogLineScanner::Line& line, KeywordKind kind)
    {
        if (kind != KeywordKind::none) {
            if (m_anyKept)
                m_summary += '\n';
            append(line);
            m_anyKept = true;
        } else if (!m_anyKept) {
            if (m_tail.size() < XcodebuildLogParser::summaryTailLineCount) {
                m_tail.push_back(line);
            } else {
                m_tail[m_tailNext] = line;
                m_tailNext = (m_tailNext + 1) % XcodebuildLogParser::summaryTailLineCount;
            }
        }
    }

    std::optional<std::string> finish()
    {
        if (!m_anyKept) {
            for (std::size_t i = 0; i < m_tail.size(); ++i) {
                if (i)
                    m_summary += '\n';
                append(m_tail[(m_tailNext + i) % m_tail.size()]);
            }
        }
        std::string summary = std::move(m_summary);
        const auto trimmedSummary = trimmedView(summary);
        if (trimmedSummary.size() != summary.size())
            summary = std::string(trimmedSummary);
        constexpr auto limit = XcodebuildLogParser::summaryCharacterLimit;
        if (summary.size() > limit) {
            if (const auto start = asciiSuffixStart(summary, limit)) {
                summary.erase(0, *start);
            } else {
                const auto count = graphemeCount(summary);
                if (count > limit)
                    summary.erase(0, prefixGraphemes(summary, count - limit).size());
            }
        }
        if (summary.empty())
            return std::nullopt;
        return summary;
    }

private:
    void append(const LogLineScanner::Line& line)
    {
        m_summary += line.hasColon ? shortenAbsolutePathsInto(line.text, m_scratch) : line.text;
    }

    std::string m_summary;
    std::string m_scratch;
    bool m_anyKept = false;
    // Kept in case no line mentions a keyword: the last lines, oldest at `m_tailNext` once full.
    std::vector<LogLineScanner::Line> m_tail;
    std::size_t m_tailNext = 0;
};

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
    const auto parts = summaryParts(standardOutput, standardError);
    if (!parts)
        return std::nullopt;
    SummaryBuilder summary;
    for (const auto& part : { parts->ofOutput, parts->ofError }) {
        if (!part)
            continue;
        LogLineScanner::forEachLine(*part, kernel, [&](const LogLineScanner::Line& line) {
            summary.line(line, keywordKindOf(line, line.text));
            return true;
        });
    }
    return summary.finish();
}

XcodebuildLogParser::Reading XcodebuildLogParser::read(
    std::optional<std::string_view> standardOutput, std::optional<std::string_view> standardError, std::shared_ptr<const void> storage)
{
    return read(LogLineScanner::bestKernel(), standardOutput, standardError, std::move(storage));
}

XcodebuildLogParser::Reading XcodebuildLogParser::read(Kernel kernel, std::optional<std::string_view> standardOutput,
    std::optional<std::string_view> standardError, std::shared_ptr<const void> storage)
{
    Reading reading;
    MessageStore messages(std::move(storage));
    const auto parts = summaryParts(standardOutput, standardError);
    std::optional<SummaryBuilder> summary;
    if (parts)
        summary.emplace();
    auto readStream = [&](std::optional<std::string_view> text, std::optional<Classification> defaultClassification,
                          std::optional<std::string_view> part) {
        if (!text)
            return;
        DiagnosticCollector collector(*text, defaultClassification, reading.diagnostics, messages);
        std::optional<PieceLines> pieceLines;
        if (part)
            pieceLines.emplace(*text, *part);
        bool collecting = true;
        LogLineScanner::forEachLine(*text, kernel, [&](const LogLineScanner::Line& raw) {
            // Of the whole line: the collector trims it, which changes no keyword.
            const auto kind = keywordKindOf(raw, raw.text);
            if (collecting)
                collecting = collector.line(raw, kind);
            if (pieceLines) {
                auto line = raw;
                bool cut = false;
                switch (pieceLines->take(line, cut)) {
                case PieceLines::Place::before: break;
                case PieceLines::Place::inside: summary->line(line, cut ? keywordKindOf(line, line.text) : kind); break;
                case PieceLines::Place::after: pieceLines.reset(); break;
                }
            }
            return collecting || pieceLines.has_value();
        });
        collector.finish();
    };
    readStream(standardOutput, std::nullopt, parts ? parts->ofOutput : std::nullopt);
    readStream(standardError, Classification::stderr, parts ? parts->ofError : std::nullopt);
    if (summary)
        reading.summary = summary->finish();
    return reading;
}

} // namespace vorlix
