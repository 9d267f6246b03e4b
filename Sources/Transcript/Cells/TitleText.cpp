/*
 * Builds the pieces of status titles: counts and lists in the default locale, and text from
 * elsewhere made visible. straightQuoted passes its text through visibleText, which writes decoded
 * characters back with appendUTF8.
 */
#include "Transcript/Cells/TitleText.h"

#include "Base/Text/Text.h"

#include <QLocale>
#include <QStringList>

#include <fmt/format.h>

namespace vorlix {

namespace {

// Expects a valid code point and checks nothing. U+00E9 takes two bytes: 0xc0 | 3 is 0xc3, and
// 0x80 | 0x29 is 0xa9.
void appendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xc0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(char(0xe0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    }
}

} // namespace

std::string formattedCount(std::int64_t count)
{
    return QLocale().toString(qlonglong(count)).toStdString();
}

std::string joinedList(const std::vector<std::string>& names)
{
    QStringList list;
    for (const auto& name : names)
        list.append(QString::fromStdString(name));
    return QLocale().createSeparatedList(list).toStdString();
}

std::string visibleText(std::string_view text)
{
    // Most titles need nothing: only the characters the escapes are about are looked at closely.
    bool clean = true;
    for (unsigned char c : text) {
        // 0xc2, 0xd8 and 0xe2 are the UTF-8 lead bytes of the C1 controls, of U+061C and of the
        // bidirectional controls between U+200E and U+2069. A match escapes nothing yet; it only
        // sends the text to the full pass. A character newly covered by isControlOrBidiControl
        // needs its lead byte here too, or it is returned unescaped.
        if (c < 0x20 || c == 0x7f || c == 0xc2 || c == 0xd8 || c == 0xe2) {
            clean = false;
            break;
        }
    }
    if (clean)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (const char32_t c : QString::fromUtf8(text.data(), qsizetype(text.size())).toUcs4()) {
        if (!isControlOrBidiControl(c)) {
            appendUTF8(out, c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += fmt::format("\\u{{{:04X}}}", std::uint32_t(c));
        }
    }
    return out;
}

std::string straightQuoted(std::string_view text)
{
    // Appended piece by piece: g++ 12 at -O3 warns falsely about `"\"" + std::string`.
    std::string quoted = "\"";
    quoted.append(visibleText(text)).push_back('"');
    return quoted;
}

} // namespace vorlix
