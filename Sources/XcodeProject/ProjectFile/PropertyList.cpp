/*
 * Reads and writes OpenStep property lists, the brace-and-semicolon text format of project files.
 * A recursive descent parser moves one cursor over the text and builds a tree that owns its
 * strings, and it reports failures by throwing with a line and column. The writing functions turn
 * such a tree back into text in its stored order, quoting what a bare string could not carry. The
 * quoting rules are stricter than the reading rules, so more is accepted bare than is written
 * bare.
 */
#include "XcodeProject/ProjectFile/PropertyList.h"

#include "XcodeProject/ProjectFile/XcodeProjectFileError.h"

#include <fmt/format.h>
#include <unordered_map>

namespace vorlix {

// A linear scan, since entries are kept in file order. A value that is not a dictionary has no
// keys and answers null, so lookups can be chained without testing the kind first.
const PropertyList* PropertyList::find(std::string_view key) const
{
    const auto* entries = dictionary();
    if (!entries)
        return nullptr;
    for (const auto& [name, value] : *entries) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

// Null covers both a missing key and a value of another kind; use find to tell them apart.
const std::string* PropertyList::textAt(std::string_view key) const
{
    const auto* value = find(key);
    return value ? value->text() : nullptr;
}

namespace {

// Takes '+' and '-' as well, which needsQuotes does not let through bare. A bare -ObjC is
// therefore read as it stands and written back in quotes.
bool isBareReadable(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// Gives -1 for anything that is not a hex digit, which both callers turn into an error.
int hexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits a code point into a lead byte and continuation bytes of six bits each. U+00E9 takes the
// two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9. Surrogates
// must be replaced before they get here, as nothing in this function rejects them.
void appendUTF8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Each parsing method starts at the cursor and leaves it just past what it consumed. The text and
// the source path are only referred to, so both must outlive the parser, and an instance reads one
// document.
class Parser {
public:
    Parser(std::string_view text, const std::filesystem::path& source)
        : m_text(text)
        , m_source(source)
    { }

    PropertyList parseDocument()
    {
        // Checked before any parsing, so an oversized text costs no tree.
        if (m_text.size() > XcodeProjectFileError::maximumFileSize)
            throw XcodeProjectFileError(XcodeProjectFileError::Case::tooLarge, m_source, {});
        skipSpace();
        // A file that is only a bare dictionary body ("a = b;") is how .strings files look;
        // project files always open with a brace, so only that form is taken.
        PropertyList value = parseValue(0);
        skipSpace();
        if (m_position != m_text.size())
            fail("unexpected text after the top-level value");
        return value;
    }

private:
    [[noreturn]] void fail(std::string message, XcodeProjectFileError::Case errorCase
                                                = XcodeProjectFileError::Case::syntax) const
    {
        std::size_t line = 1;
        std::size_t column = 1;
        const auto end = std::min(m_position, m_text.size());
        for (std::size_t i = 0; i < end; ++i) {
            if (m_text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw XcodeProjectFileError(errorCase, m_source, std::move(message), line, column);
    }

    bool atEnd() const { return m_position >= m_text.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(m_text[m_position]); }

    void skipSpace()
    {
        while (!atEnd()) {
            const unsigned char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                // Comments count as space and may stand between any two tokens. A single slash is
                // left alone, because it can begin a bare string such as /usr/bin.
                ++m_position;
            } else if (c == '/' && m_position + 1 < m_text.size() && m_text[m_position + 1] == '/') {
                const auto end = m_text.find('\n', m_position);
                m_position = end == std::string_view::npos ? m_text.size() : end + 1;
            } else if (c == '/' && m_position + 1 < m_text.size() && m_text[m_position + 1] == '*') {
                const auto end = m_text.find("*/", m_position + 2);
                if (end == std::string_view::npos)
                    fail("unterminated comment");
                m_position = end + 2;
            } else {
                return;
            }
        }
    }

    // `what` goes into the message as it stands, so callers pass it already quoted.
    void expect(char c, const char* what)
    {
        skipSpace();
        if (atEnd())
            fail(fmt::format("unexpected end of file, expected {}", what));
        if (m_text[m_position] != c)
            fail(fmt::format("expected {}", what));
        ++m_position;
    }

    PropertyList parseValue(std::size_t depth)
    {
        skipSpace();
        if (atEnd())
            fail("unexpected end of file, expected a value");
        const unsigned char c = peek();
        if (c == '{' || c == '(') {
            // `depth` is the number of containers already open. Testing it before the recursion
            // bounds the call stack on deeply nested input, and strings and data at the deepest
            // level are still read.
            if (depth >= XcodeProjectFileError::maximumNesting)
                fail({}, XcodeProjectFileError::Case::tooDeep);
            ++m_position;
            return c == '{' ? parseDictionary(depth + 1) : parseArray(depth + 1);
        }
        if (c == '<')
            return parseData();
        return parseString();
    }

    // Starts just past the opening brace. A semicolon is required after every entry, including the
    // last.
    PropertyList parseDictionary(std::size_t depth)
    {
        PropertyList::Dictionary entries;
        // Maps each key to its index in `entries`, so a repeated key is found without scanning.
        // For "{a = 1; b = 2; a = 3;}" the third entry finds index 0 and the result is a = 3, b =
        // 2.
        std::unordered_map<std::string, std::size_t> positions;
        for (;;) {
            skipSpace();
            if (atEnd())
                fail("unexpected end of file, expected \"}\"");
            if (peek() == '}') {
                ++m_position;
                return PropertyList(std::move(entries));
            }
            std::string key = parseString();
            expect('=', "\"=\"");
            PropertyList value = parseValue(depth);
            expect(';', "\";\"");
            // A key given twice keeps its first place and its last value, as property list
            // readers take it: a dictionary holds each key once, so what is read is what a
            // rewrite writes, and each object of a project has one description.
            const auto found = positions.try_emplace(key, entries.size());
            if (!found.second)
                entries[found.first->second].second = std::move(value);
            else
                entries.emplace_back(std::move(key), std::move(value));
        }
    }

    // Starts just past the opening parenthesis. A comma before the closing one is allowed, so "(a,
    // b,)" has two items, while "(a b)" fails for want of a separator.
    PropertyList parseArray(std::size_t depth)
    {
        PropertyList::Array items;
        for (;;) {
            skipSpace();
            if (atEnd())
                fail("unexpected end of file, expected \")\"");
            if (peek() == ')') {
                ++m_position;
                return PropertyList(std::move(items));
            }
            items.push_back(parseValue(depth));
            skipSpace();
            if (atEnd())
                fail("unexpected end of file, expected \")\"");
            if (peek() == ',')
                ++m_position;
            else if (peek() != ')')
                fail("expected \",\" or \")\"");
        }
    }

    PropertyList parseData()
    {
        ++m_position;
        Data bytes;
        // The first digit of a pair waiting for its second, or -1 when none is waiting. Spaces and
        // comments may fall anywhere between digits, so "<0f a1>" gives the bytes 15 and 161.
        int high = -1;
        for (;;) {
            skipSpace();
            if (atEnd())
                fail("unexpected end of file, expected \">\"");
            const unsigned char c = peek();
            if (c == '>') {
                // A digit still waiting at the end would be half a byte, so it is an error rather
                // than padded.
                if (high >= 0)
                    fail("odd number of hex digits in data");
                ++m_position;
                return PropertyList(std::move(bytes));
            }
            const int digit = hexDigit(c);
            if (digit < 0)
                fail("expected a hex digit in data");
            ++m_position;
            if (high < 0) {
                high = digit;
            } else {
                bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
                high = -1;
            }
        }
    }

    // Serves keys and values alike and returns only the text, so whether it was quoted in the file
    // is not remembered.
    std::string parseString()
    {
        skipSpace();
        if (atEnd())
            fail("unexpected end of file, expected a string");
        const unsigned char first = peek();
        if (first == '"' || first == '\'')
            return parseQuoted(static_cast<char>(first));
        const auto start = m_position;
        while (!atEnd() && isBareReadable(peek()))
            ++m_position;
        // An empty run means the character cannot begin a value. An empty string can therefore
        // only be written with quotes.
        if (m_position == start)
            fail(fmt::format("unexpected character \"{}\"", static_cast<char>(first)));
        return std::string(m_text.substr(start, m_position - start));
    }

    // Ends at the same kind of quote that opened it, so the other kind needs no escape inside.
    std::string parseQuoted(char quote)
    {
        ++m_position;
        std::string out;
        for (;;) {
            // Copy the plain run at once: most strings hold no escape at all.
            const auto start = m_position;
            while (!atEnd() && m_text[m_position] != quote && m_text[m_position] != '\\')
                ++m_position;
            out.append(m_text.substr(start, m_position - start));
            if (atEnd())
                fail("unexpected end of file inside a quoted string");
            if (m_text[m_position] == quote) {
                ++m_position;
                return out;
            }
            ++m_position;
            if (atEnd())
                fail("unexpected end of file inside a quoted string");
            // The cursor moves past the escape letter here, so the readers below start on the
            // first digit after it.
            const char escaped = m_text[m_position++];
            switch (escaped) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case 'U':
            case 'u': appendUTF8(out, readUnicodeEscape()); break;
            default:
                if (escaped >= '0' && escaped <= '7') {
                    int code = escaped - '0';
                    // Up to two more octal digits follow the first, so "\101" is 1*64 + 0*8 + 1 =
                    // 65, the letter A. A shorter run ends at the first character that is not an
                    // octal digit.
                    for (int i = 0; i < 2 && !atEnd() && peek() >= '0' && peek() <= '7'; ++i)
                        code = code * 8 + (m_text[m_position++] - '0');
                    // The value is taken as a code point and not as a raw byte: "\351" is 233,
                    // written as the two bytes of U+00E9.
                    appendUTF8(out, static_cast<char32_t>(code));
                } else {
                    // Any other character stands for itself, which is how escaped quotes and
                    // backslashes are read.
                    out += escaped;
                }
            }
        }
    }

    // Exactly four digits are needed; a shorter run fails at the character that breaks it.
    char32_t readHex4()
    {
        char32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = atEnd() ? -1 : hexDigit(peek());
            if (digit < 0)
                fail("expected four hex digits after \\U");
            code = code * 16 + static_cast<char32_t>(digit);
            ++m_position;
        }
        return code;
    }

    char32_t readUnicodeEscape()
    {
        const char32_t code = readHex4();
        // Characters above U+FFFF come as two escapes. For D83D and DE00 the halves are 0x3D << 10
        // = 0xF400 and 0x200, and adding 0x10000 gives U+1F600.
        if (code >= 0xD800 && code <= 0xDBFF && m_position + 1 < m_text.size()
            && m_text[m_position] == '\\' && (m_text[m_position + 1] == 'U' || m_text[m_position + 1] == 'u')) {
            const auto save = m_position;
            m_position += 2;
            const char32_t low = readHex4();
            if (low >= 0xDC00 && low <= 0xDFFF)
                return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            // The second escape was not the other half, so the cursor goes back and the main loop
            // reads it as a character of its own.
            m_position = save;
        }
        // A lone surrogate cannot be written as UTF-8; it stands as the replacement character.
        if (code >= 0xD800 && code <= 0xDFFF)
            return 0xFFFD;
        return code;
    }

    std::string_view m_text;
    const std::filesystem::path& m_source;
    std::size_t m_position = 0;
};

// Writes entries in stored order and without reference comments, unlike the project writer. The
// caller has already indented the first line; `indent` is the depth the closing bracket returns
// to.
void writeValue(std::string& out, const PropertyList& value, int indent)
{
    if (const auto* text = value.text()) {
        out += OpenStepPropertyList::quoted(*text);
    } else if (const auto* data = value.data()) {
        out += '<';
        out += hexEncode(*data);
        out += '>';
    } else if (const auto* array = value.array()) {
        out += "(\n";
        for (const auto& item : *array) {
            out.append(static_cast<std::size_t>(indent + 1), '\t');
            writeValue(out, item, indent + 1);
            out += ",\n";
        }
        out.append(static_cast<std::size_t>(indent), '\t');
        out += ')';
    } else if (const auto* entries = value.dictionary()) {
        out += "{\n";
        for (const auto& [key, item] : *entries) {
            out.append(static_cast<std::size_t>(indent + 1), '\t');
            out += OpenStepPropertyList::quoted(key);
            out += " = ";
            writeValue(out, item, indent + 1);
            out += ";\n";
        }
        out.append(static_cast<std::size_t>(indent), '\t');
        out += '}';
    }
}

} // namespace

namespace OpenStepPropertyList {

// The tree owns its strings, so `text` need not outlive the call.
PropertyList parse(std::string_view text, const std::filesystem::path& source)
{
    return Parser(text, source).parseDocument();
}

PropertyList read(const std::filesystem::path& path)
{
    const std::string bytes = readProjectFile(path);
    return parse(bytes, path);
}

bool needsQuotes(std::string_view text)
{
    // An empty string written bare would leave nothing for the parser to read.
    if (text.empty())
        return true;
    // Bytes outside this set force quotes, and that includes every byte of a character beyond
    // ASCII.
    for (const unsigned char c : text) {
        const bool bare = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '$' || c == '/' || c == ':' || c == '.';
        if (!bare)
            return true;
    }
    // "//" would read back as the start of a comment.
    return text.find("//") != std::string_view::npos;
}

std::string quoted(std::string_view text)
{
    if (!needsQuotes(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            // Other control characters become four-digit escapes, so byte 1 is written as \U0001.
            // The cast matters where char is signed: bytes of UTF-8 text would compare as negative
            // and be escaped, whereas now they pass through unchanged.
            if (static_cast<unsigned char>(c) < 0x20)
                out += fmt::format("\\U{:04x}", static_cast<unsigned>(c));
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

// The top level starts at depth 0, and the text ends with a newline.
std::string write(const PropertyList& value)
{
    std::string out;
    writeValue(out, value, 0);
    out += '\n';
    return out;
}

} // namespace OpenStepPropertyList

} // namespace vorlix
