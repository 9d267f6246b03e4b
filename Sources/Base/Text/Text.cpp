/*
 * Trims, splits, counts, measures and case-maps UTF-8 text with ICU's character data. Work on code
 * points goes through two small decoders that step an offset forwards or backwards and report
 * malformed bytes as a negative value, which the callers take for a visible character. Work on
 * user-perceived characters goes through one boundary walk, whose offsets are used directly to cut
 * the text. The case functions convert to UTF-16 instead. The one state kept between calls is the
 * walk's break iterator, one for each thread.
 */
#include "Base/Text/Text.h"

#include "Base/Core/Error.h"
#include "Base/Text/CollationLocale.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace vorlix {

namespace {

// Decodes the code point at `offset`, moving past it; a malformed sequence gives a negative value.
UChar32 nextCodePoint(std::string_view text, std::size_t& offset)
{
    // `offset` must lie inside the text: U8_NEXT reads a byte before it looks at the length.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto position = static_cast<std::int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(bytes, position, length, c);
    offset = static_cast<std::size_t>(position);
    return c;
}

// Decodes the code point that ends at `offset` and moves `offset` back to its start; malformed
// bytes give a negative value. `offset` must be above 0, since U8_PREV steps back before it checks
// the start.
UChar32 previousCodePoint(std::string_view text, std::size_t& offset)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto position = static_cast<std::int32_t>(offset);
    UChar32 c = 0;
    U8_PREV(bytes, 0, position, c);
    offset = static_cast<std::size_t>(position);
    return c;
}

// Calls `onBoundary(byteOffset)` for each grapheme boundary after the start until it returns false.
template<typename OnBoundary>
void forEachGraphemeBoundary(std::string_view text, OnBoundary onBoundary)
{
    // `onBoundary` must not start another walk: the thread's one iterator would be pointed at the
    // other text in the middle of this loop.
    UErrorCode status = U_ZERO_ERROR;
    // Making an iterator loads rule data; each thread keeps one and points it at new text.
    thread_local std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator)
        throw GenericError(std::string("Unicode break iterator unavailable: ") + u_errorName(status));

    // Over a UTF-8 UText the iterator counts in bytes of the original text, so boundaries need no
    // conversion from UTF-16 positions.
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_FAILURE(status))
        throw GenericError(std::string("Unicode text unavailable: ") + u_errorName(status));
    iterator->setText(&utext, status);
    if (U_SUCCESS(status)) {
        iterator->first();
        for (std::int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE; boundary = iterator->next()) {
            if (!onBoundary(static_cast<std::size_t>(boundary)))
                break;
        }
    }
    // Closed before the status is looked at, so that the throw below does not leave it open.
    utext_close(&utext);
    if (U_FAILURE(status))
        throw GenericError(std::string("Unicode break iteration failed: ") + u_errorName(status));
}

} // namespace

bool isWhitespaceOrNewline(char32_t codePoint)
{
    // ASCII answers without ICU: trimming asks about every character at the ends of a text.
    if (codePoint < 0x80)
        return codePoint == ' ' || (codePoint >= 0x09 && codePoint <= 0x0d);
    // U+0085 has the category of a control character, so the separator test below would miss it.
    if (codePoint == 0x85)
        return true;
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(codePoint)));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isControlOrBidiControl(char32_t c)
{
    // Tab and the ASCII line ends count as controls here too, so a caller that wants to keep them
    // has to test for them first, as printableText does.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e)
        || (c >= 0x2066 && c <= 0x2069);
}

bool isInvisible(char32_t codePoint)
{
    if (codePoint < 0x80)
        return false;
    const auto c = static_cast<UChar32>(codePoint);
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return true;
    return u_charType(c) == U_FORMAT_CHAR && !u_hasBinaryProperty(c, UCHAR_PREPENDED_CONCATENATION_MARK);
}

std::string trimmedOfInvisibles(std::string_view text)
{
    const auto showsNothing = [](std::string_view cluster) {
        for (std::size_t offset = 0; offset < cluster.size();) {
            const UChar32 c = nextCodePoint(cluster, offset);
            if (c < 0)
                return false;
            const auto codePoint = static_cast<char32_t>(c);
            if (!isWhitespaceOrNewline(codePoint) && !isControlOrBidiControl(codePoint) && !isInvisible(codePoint))
                return false;
        }
        return true;
    };
    // Crossed on purpose: unless some cluster shows something, `begin` stays at or past `end` and
    // the result is empty. For " a " the clusters end at 1, 2 and 3; only the second shows
    // something, which gives `begin` 1, `end` 2 and the text "a". Invisible clusters between
    // visible ones are kept.
    std::size_t begin = text.size();
    std::size_t end = 0;
    std::size_t start = 0;
    forEachGraphemeBoundary(text, [&](std::size_t boundary) {
        if (!showsNothing(text.substr(start, boundary - start))) {
            begin = std::min(begin, start);
            end = boundary;
        }
        start = boundary;
        return true;
    });
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

int columnWidth(char32_t codePoint)
{
    // Comes before the category test, which would give the soft hyphen U+00AD, a format character,
    // no width.
    if (codePoint < 0x300)
        return codePoint == 0 ? 0 : 1;
    if (codePoint >= 0x1160 && codePoint <= 0x11ff)
        return 0;
    const auto c = static_cast<UChar32>(codePoint);
    switch (static_cast<UCharCategory>(u_charType(c))) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR: return 0;
    default: break;
    }
    switch (u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_WIDE:
    case U_EA_FULLWIDTH: return 2;
    default: return 1;
    }
}

std::string_view trimSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string trimmed(std::string_view text)
{
    // Each step decodes from a copy of the position, so `begin` and `end` move only past
    // whitespace and stop exactly at the first other character or malformed byte. In a text of
    // nothing but whitespace `begin` reaches the end, and the second loop does not run.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        const UChar32 c = nextCodePoint(text, next);
        if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t previous = end;
        const UChar32 c = previousCodePoint(text, previous);
        if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c)))
            break;
        end = previous;
    }
    return std::string(text.substr(begin, end - begin));
}

std::size_t graphemeCount(std::string_view text)
{
    std::size_t count = 0;
    forEachGraphemeBoundary(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::vector<std::string_view> graphemeClusters(std::string_view text)
{
    std::vector<std::string_view> clusters;
    std::size_t start = 0;
    forEachGraphemeBoundary(text, [&](std::size_t boundary) {
        clusters.push_back(text.substr(start, boundary - start));
        start = boundary;
        return true;
    });
    return clusters;
}

char32_t firstCodePoint(std::string_view text)
{
    std::size_t offset = 0;
    // An empty text is caught here because nextCodePoint needs at least one byte to read.
    const UChar32 c = text.empty() ? -1 : nextCodePoint(text, offset);
    return c < 0 ? char32_t(0xFFFD) : static_cast<char32_t>(c);
}

std::string prefixGraphemes(std::string_view text, std::size_t count)
{
    // Without this the walk would stop only at the first boundary and return one cluster.
    if (count == 0)
        return {};
    // Stays the whole text when it has fewer than `count` clusters. With "abc" and 2, the walk
    // passes boundary 1 and stops at boundary 2, giving "ab".
    std::size_t end = text.size();
    std::size_t seen = 0;
    forEachGraphemeBoundary(text, [&](std::size_t boundary) {
        if (++seen < count)
            return true;
        end = boundary;
        return false;
    });
    return std::string(text.substr(0, end));
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString unicode = unicodeText(text);
    // The root locale keeps the result the same on every system: "I" becomes "i" even where the
    // user's language is Turkish. The result may differ from the input in byte length.
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string uppercased(std::string_view text)
{
    icu::UnicodeString unicode = unicodeText(text);
    unicode.toUpper(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::weak_ordering caseInsensitiveCompare(std::string_view lhs, std::string_view rhs)
{
    // Folded texts are ordered by their UTF-16 code units, not by any language's alphabet;
    // StandardCollator gives the order meant for showing names.
    const std::int8_t result = unicodeText(lhs).caseCompare(unicodeText(rhs), U_FOLD_CASE_DEFAULT);
    if (result < 0)
        return std::weak_ordering::less;
    if (result > 0)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

bool equalsIgnoringCase(std::string_view lhs, std::string_view rhs)
{
    return caseInsensitiveCompare(lhs, rhs) == std::weak_ordering::equivalent;
}

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t lineStart = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t here = offset;
        const UChar32 c = nextCodePoint(text, offset);
        // Decoded code points are compared, not bytes, because 0x85 also occurs as a byte inside
        // other characters. A malformed sequence is negative, matches none of these and stays in
        // its line.
        if (c != '\n' && c != '\r' && c != 0x85 && c != 0x2028 && c != 0x2029)
            continue;
        lines.emplace_back(text.substr(lineStart, here - lineStart));
        // "\r\n" ends one line, not two: in "a\r\nb" the "\r" at 1 closes "a", the "\n" is
        // skipped, and the next line starts at 3.
        if (c == '\r' && offset < text.size() && text[offset] == '\n')
            ++offset;
        lineStart = offset;
    }
    // Adds what follows the last line end, if anything does.
    if (lineStart < text.size())
        lines.emplace_back(text.substr(lineStart));
    return lines;
}

} // namespace vorlix
