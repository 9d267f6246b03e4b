#include "Base/Text/VisibleLine.h"

#include "Base/Text/Text.h"

#include <QString>

namespace vorlix {

namespace {

// ESC and what it introduces: a control sequence ("ESC [", up to its final byte), a string
// ("ESC ]", "ESC P", "ESC X", "ESC ^" or "ESC _", up to BEL or the string terminator) or a
// short escape (intermediates, then one final character). Returns the index after it.
std::size_t escapeEnd(const std::u32string& text, std::size_t escape)
{
    std::size_t i = escape + 1;
    if (i == text.size())
        return i;
    const char32_t kind = text[i++];
    if (kind == U'[') {
        while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x3f)
            ++i;
        if (i < text.size() && text[i] >= 0x40 && text[i] <= 0x7e)
            ++i;
        return i;
    }
    if (kind == U']' || kind == U'P' || kind == U'X' || kind == U'^' || kind == U'_') {
        for (; i < text.size(); ++i) {
            if (text[i] == 0x07 || text[i] == 0x9c)
                return i + 1;
            if (text[i] == 0x1b && i + 1 < text.size() && text[i + 1] == U'\\')
                return i + 2;
        }
        return i;
    }
    if (kind >= 0x20 && kind <= 0x2f) {
        while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2f)
            ++i;
        if (i < text.size() && text[i] >= 0x30 && text[i] <= 0x7e)
            ++i;
        return i;
    }
    return kind >= 0x30 && kind <= 0x7e ? i : i - 1;
}

// The text without terminal escapes, controls and bidirectional controls, tabs made spaces;
// line ends are kept for the cut into lines, which comes after: an escape's introducer taken
// for a line's invisible start would leave the rest of the escape showing.
std::string printableText(std::string_view original)
{
    const auto text = QString::fromUtf8(original.data(), qsizetype(original.size())).toStdU32String();
    std::u32string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text[i];
        if (c == 0x1b) {
            i = escapeEnd(text, i);
            continue;
        }
        ++i;
        if (c == U'\t' || c == 0x0b || c == 0x0c)
            kept.push_back(U' ');
        else if (c == U'\n' || c == U'\r' || c == 0x85 || !isControlOrBidiControl(c))
            kept.push_back(c);
    }
    return QString::fromStdU32String(kept).toStdString();
}

// Whole characters from the front, as many as both bounds allow.
std::string boundedPrefix(std::string_view text, std::size_t characters, std::size_t bytes)
{
    std::string prefix;
    std::size_t count = 0;
    for (const auto cluster : graphemeClusters(text)) {
        if (count == characters || prefix.size() + cluster.size() > bytes)
            break;
        prefix += cluster;
        ++count;
    }
    return prefix;
}

} // namespace

std::string visibleLine(std::string_view text, std::size_t characters, std::size_t bytes)
{
    const auto lines = splitLines(trimmedOfInvisibles(printableText(text)));
    if (lines.empty())
        return {};
    // Trimmed again after the cut: it may end between two words.
    return trimmedOfInvisibles(boundedPrefix(trimmedOfInvisibles(lines.front()), characters, bytes));
}

} // namespace vorlix
