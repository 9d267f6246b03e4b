#include "Transcript/Cells/SearchToolLines.h"

#include "Base/Text/DecimalInteger.h"
#include "Transcript/Cells/TitleText.h"

#include <QUrl>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>

namespace vorlix {

namespace {

using StatusLine = TranscriptCellContent::StatusLine;

constexpr std::string_view searchEllipsis = "\u2026";

// Calls `each` with every non-empty line of `text` in order, until it returns false. The text
// is walked once and never copied: results of big searches run to megabytes.
template<class Each>
void forEachLine(std::string_view text, Each&& each)
{
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        const auto* lineFeed = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)));
        const char* lineEnd = lineFeed ? lineFeed : end;
        if (lineEnd > at && !each(std::string_view(at, std::size_t(lineEnd - at))))
            return;
        at = lineEnd + 1;
    }
}

// What a count-mode line adds: the number after its last colon, else the line as a number.
std::int64_t countOfLine(std::string_view line)
{
    if (const auto colon = line.rfind(':'); colon != std::string_view::npos) {
        if (const auto count = parseDecimalInteger(line.substr(colon + 1)))
            return *count;
    }
    return parseDecimalInteger(line).value_or(0);
}

// The lines of a result that hold a line-number field: digits followed by a colon, at the
// line's start or right after a colon ("path:12:text", "12:text"); context and separator lines
// have none. Results run to megabytes, so the text is read 64 bytes at a time as bit masks of
// its line feeds, colons and digits, and only the colons that end a field of digits are looked
// at one by one.
#if defined(__SSE2__)
std::int64_t linesWithLineNumberFields(std::string_view text)
{
    std::int64_t count = 0;
    // Across chunks: the last byte was a field separator (or there was none), a field of digits
    // was still open, the current line has been counted.
    bool separatorBefore = true;
    bool digitsOpen = false;
    bool lineCounted = false;
    const auto chunk = [&](const char* bytes) {
        std::uint64_t lineFeeds = 0;
        std::uint64_t colons = 0;
        std::uint64_t digits = 0;
        for (int part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
            const __m128i fromZero = _mm_sub_epi8(v, _mm_set1_epi8('0'));
            const int shift = 16 * part;
            lineFeeds |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))))) << shift;
            colons |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(':'))))) << shift;
            digits |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero)))) << shift;
        }
        const std::uint64_t separators = colons | lineFeeds;
        // Fields of digits that start a field; one left open by the last chunk goes on here.
        std::uint64_t starts = digits & ((separators << 1) | std::uint64_t(separatorBefore));
        if (digitsOpen)
            starts |= digits & 1;
        // Adding a run's first bit carries through the run to the byte after it.
        std::uint64_t sum = 0;
        const bool carriedOut = __builtin_add_overflow(digits, starts, &sum);
        std::uint64_t afterFields = sum & ~digits;
        if (digitsOpen && !(digits & 1))
            afterFields |= 1;
        std::uint64_t matches = afterFields & colons;
        int previous = -1;
        while (matches) {
            const int at = __builtin_ctzll(matches);
            const std::uint64_t between = (at == 0 ? 0 : (~std::uint64_t(0) >> (64 - at))) & (previous < 0 ? ~std::uint64_t(0) : ~std::uint64_t(0) << (previous + 1));
            if (lineFeeds & between)
                lineCounted = false;
            if (!lineCounted) {
                ++count;
                lineCounted = true;
            }
            previous = at;
            matches &= matches - 1;
        }
        if (previous < 63 && (lineFeeds & (previous < 0 ? ~std::uint64_t(0) : ~std::uint64_t(0) << (previous + 1))))
            lineCounted = false;
        separatorBefore = (separators >> 63) & 1;
        digitsOpen = carriedOut;
    };
    std::size_t at = 0;
    for (; at + 64 <= text.size(); at += 64)
        chunk(text.data() + at);
    if (at < text.size()) {
        // The last bytes, padded with bytes that are none of the three.
        char tail[64] = {};
        std::memcpy(tail, text.data() + at, text.size() - at);
        chunk(tail);
    }
    return count;
}
#else
std::int64_t linesWithLineNumberFields(std::string_view text)
{
    std::int64_t count = 0;
    forEachLine(text, [&](std::string_view line) {
        bool atFieldStart = true;
        bool inDigits = false;
        for (const char c : line) {
            if (c == ':' && inDigits) {
                ++count;
                break;
            }
            const bool digit = c >= '0' && c <= '9';
            inDigits = digit && (inDigits || atFieldStart);
            atFieldStart = c == ':';
        }
        return true;
    });
    return count;
}
#endif

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

StatusLine searchLine(std::string title, bool isPending, std::string systemImage)
{
    StatusLine line;
    line.title = std::move(title);
    line.systemImage = std::move(systemImage);
    line.isPending = isPending;
    line.textContentTransition = TextTransition::numericCountingUp;
    return line;
}

StatusLine attemptLine(std::string title)
{
    StatusLine line;
    line.title = std::move(title);
    line.systemImage = "arrow.trianglehead.2.clockwise.rotate.90";
    line.textContentTransition = TextTransition::opacity;
    return line;
}

// "Found 1 match for Q", "No matches for Q", "Found n matches for Q".
std::string matchTitle(std::int64_t count, const std::string& quoted)
{
    if (count == 1)
        return "Found 1 match for " + quoted;
    if (count == 0)
        return "No matches for " + quoted;
    return "Found " + formattedCount(count) + " matches for " + quoted;
}

} // namespace

std::int64_t globFileCount(std::string_view result)
{
    std::int64_t count = 0;
    forEachLine(result, [&](std::string_view) {
        ++count;
        return true;
    });
    return count;
}

std::int64_t grepMatchCount(std::string_view result, const std::optional<std::string>& outputMode)
{
    // The notice is looked for from its bracket, a rare character, and then checked to follow a
    // line feed: a search from the line feed would stop at every line.
    constexpr std::string_view pagination = "[Showing results with pagination";
    for (auto notice = result.find(pagination, 1); notice != std::string_view::npos; notice = result.find(pagination, notice + 1)) {
        if (result[notice - 1] == '\n') {
            result = result.substr(0, notice - 1);
            break;
        }
    }

    std::optional<std::string_view> first;
    forEachLine(result, [&](std::string_view line) {
        first = line;
        return false;
    });
    if (!first || first->starts_with("No matches found"))
        return 0;
    const bool foundHeader = first->starts_with("Found ");
    const auto lines = [&] { return globFileCount(result); };
    if (outputMode == "files_with_matches")
        return lines() - (foundHeader ? 1 : 0);
    if (outputMode == "count") {
        std::int64_t sum = 0;
        forEachLine(result, [&](std::string_view line) {
            sum = saturatingAdd(sum, countOfLine(line));
            return true;
        });
        return sum;
    }
    if (!outputMode && foundHeader)
        return lines() - 1;
    return linesWithLineNumberFields(result);
}

StatusLine globToolLine(const GlobToolUse& use, const std::optional<ToolResult>& result)
{
    const bool noFiles = result && (result->content.empty() || result->content.find("No files found") != std::string::npos);
    const std::int64_t files = result && !noFiles ? globFileCount(result->content) : 0;
    std::string title;
    if (use.pattern) {
        const std::string quoted = straightQuoted(*use.pattern);
        if (!result)
            title = "Searching for " + quoted + std::string(searchEllipsis);
        else if (noFiles)
            title = "No files matching " + quoted;
        else if (files == 1)
            title = "Found 1 file matching " + quoted;
        else
            title = "Found " + formattedCount(files) + " files matching " + quoted;
    } else if (!result) {
        title = "Searching files\u2026";
    } else if (noFiles) {
        title = "No files found";
    } else {
        title = files == 1 ? std::string("Found 1 file") : "Found " + formattedCount(files) + " files";
    }
    return searchLine(std::move(title), !result, "magnifyingglass");
}

StatusLine globToolErrorLine()
{
    return attemptLine("Attempted file search.");
}

StatusLine grepToolLine(const GrepToolUse& use, const std::optional<ToolResult>& result, bool isAgentProject)
{
    if (!use.pattern)
        return searchLine("Searching code\u2026", !result, "magnifyingglass");
    const std::string quoted = "\u201c" + visibleText(*use.pattern) + "\u201d";
    if (!result)
        return searchLine("Searching for " + quoted + std::string(searchEllipsis), true, "magnifyingglass");
    if (isAgentProject)
        return searchLine(matchTitle(grepMatchCount(result->content, use.outputMode), quoted), false, "magnifyingglass");
    if (use.outputMode == "count")
        return searchLine(visibleText(result->content) + " for " + quoted, false, "magnifyingglass");
    const auto colons = std::int64_t(std::count(result->content.begin(), result->content.end(), ':'));
    return searchLine(matchTitle(colons, quoted), false, "magnifyingglass");
}

StatusLine grepToolErrorLine()
{
    return attemptLine("Attempted code search. Trying again.");
}

std::string webFetchShownName(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return parsed.host(QUrl::FullyEncoded).toStdString();
    return url;
}

StatusLine webFetchToolLine(const WebFetchToolUse& use, const std::optional<ToolResult>& result)
{
    std::string title;
    if (!use.url)
        title = result ? "Fetched web page" : "Fetching web page\u2026";
    else if (const std::string name = visibleText(webFetchShownName(*use.url)); result)
        title = "Fetched from " + name;
    else
        title = "Fetching from " + name + std::string(searchEllipsis);
    return searchLine(std::move(title), !result, "globe");
}

StatusLine webFetchToolErrorLine()
{
    return attemptLine("Failed to fetch web page.");
}

StatusLine webSearchToolLine(const WebSearchToolUse& use, const std::optional<ToolResult>& result)
{
    std::string title;
    if (!use.query)
        title = result ? "Searched the web" : "Searching the web\u2026";
    else if (result)
        title = "Searched the web for " + straightQuoted(*use.query);
    else
        title = "Searching the web for " + straightQuoted(*use.query) + std::string(searchEllipsis);
    return searchLine(std::move(title), !result, "globe");
}

StatusLine webSearchToolErrorLine()
{
    return attemptLine("Web search failed.");
}

} // namespace vorlix
