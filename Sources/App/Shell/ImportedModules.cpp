/*
 * Finds the modules a Swift source imports at its top level and tells which newly added ones the
 * preview does not support. A small scanner turns the text into tokens that carry brace depth and
 * whether they begin a line, and the import search needs nothing more than those two facts and the
 * words. The comparison works on two such lists, taken from the code before and after a change.
 */
#include "App/Shell/ImportedModules.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace vorlix {

namespace {

bool isIdentifierStart(char c)
{
    // Bytes from 0x80 up count as letters, which keeps a UTF-8 name in one token. The casts
    // matter: isalpha is undefined for a negative char.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool isIdentifierPart(char c)
{
    return isIdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

// The declaration kinds that may stand between "import" and a single symbol's path.
bool isImportKind(std::string_view word)
{
    static const std::unordered_set<std::string_view> kinds = { "typealias", "struct", "class", "enum", "protocol", "let", "var", "func" };
    return kinds.contains(word);
}

// A tokenizer just good enough for the top level of a source file: identifiers, attributes,
// single punctuation, with comments, strings and braces' depth accounted for.
class Scanner {
public:
    explicit Scanner(std::string_view source) : m_source(source) { }

    // The text is a view into the scanned source, or a literal quote mark for a string, so a token
    // must not outlive that source.
    struct Token {
        enum class Kind { identifier, attribute, punctuation, end };
        Kind kind = Kind::end;
        std::string_view text;
        int depth = 0; // brace depth at the token
        bool startsLine = false;
    };

    // Skips blanks and comments, then takes one token. A string literal becomes a single
    // punctuation token, so that words and braces inside it are not seen. At the end of the source
    // the kind stays end, however often this is called.
    Token next()
    {
        skipTrivia();
        Token token;
        // Taken before a brace is counted: in "{ import A }" the opening brace has depth 0, while
        // import, A and the closing brace have depth 1.
        token.depth = m_depth;
        token.startsLine = m_atLineStart;
        m_atLineStart = false;
        if (m_position >= m_source.size())
            return token;
        const char c = m_source[m_position];
        if (c == '"' || (c == '#' && m_position + 1 < m_source.size() && m_source[m_position + 1] == '"')) {
            skipString();
            token.kind = Token::Kind::punctuation;
            token.text = "\"";
            return token;
        }
        if (isIdentifierStart(c) || c == '`' || c == '@') {
            const std::size_t start = m_position;
            if (c == '@' || c == '`')
                ++m_position;
            while (m_position < m_source.size() && isIdentifierPart(m_source[m_position]))
                ++m_position;
            if (c == '`' && m_position < m_source.size() && m_source[m_position] == '`')
                ++m_position;
            token.kind = c == '@' ? Token::Kind::attribute : Token::Kind::identifier;
            token.text = m_source.substr(start, m_position - start);
            // Drops the backquotes, so `class` gives the text class; the closing one is removed
            // only if it is there.
            if (c == '`' && token.text.size() >= 2)
                token.text = token.text.substr(1, token.text.size() - (token.text.back() == '`' ? 2 : 1));
            return token;
        }
        ++m_position;
        // An unmatched closing brace leaves the depth at 0, so that later imports still count as
        // top level.
        if (c == '{')
            ++m_depth;
        else if (c == '}' && m_depth > 0)
            --m_depth;
        token.kind = Token::Kind::punctuation;
        token.text = m_source.substr(m_position - 1, 1);
        return token;
    }

    // The rest of an attribute's argument list, "(…)", when one follows at once.
    void skipParenthesized()
    {
        if (m_position >= m_source.size() || m_source[m_position] != '(')
            return;
        // Counts nesting, so "(a(b))" goes 1, 2, 1, 0 and ends at the last parenthesis. An
        // unclosed list runs to the end of the source.
        int open = 0;
        while (m_position < m_source.size()) {
            const char c = m_source[m_position++];
            if (c == '(')
                ++open;
            else if (c == ')' && --open == 0)
                return;
        }
    }

private:
    // Only ever sets the line-start flag; next() clears it once it has handed the flag to a token.
    void skipTrivia()
    {
        while (m_position < m_source.size()) {
            const char c = m_source[m_position];
            if (c == '\n') {
                m_atLineStart = true;
                ++m_position;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == ';') {
                // A semicolon starts a new statement, so in "import A; import B" the second import
                // counts as beginning a line.
                if (c == ';')
                    m_atLineStart = true;
                ++m_position;
            } else if (m_source.substr(m_position, 2) == "//") {
                // Stops in front of the newline, leaving it to the outer loop to mark the line
                // start.
                while (m_position < m_source.size() && m_source[m_position] != '\n')
                    ++m_position;
            } else if (m_source.substr(m_position, 2) == "/*") {
                // Swift's block comments nest.
                int open = 0;
                while (m_position < m_source.size()) {
                    if (m_source.substr(m_position, 2) == "/*") {
                        ++open;
                        m_position += 2;
                    } else if (m_source.substr(m_position, 2) == "*/") {
                        m_position += 2;
                        if (--open == 0)
                            break;
                    } else {
                        // A line break inside a block comment also counts, so an import right
                        // after the closing mark can begin a declaration.
                        if (m_source[m_position] == '\n')
                            m_atLineStart = true;
                        ++m_position;
                    }
                }
            } else {
                return;
            }
        }
    }

    void skipString()
    {
        std::size_t hashes = 0;
        while (m_position < m_source.size() && m_source[m_position] == '#') {
            ++hashes;
            ++m_position;
        }
        const bool multiline = m_source.substr(m_position, 3) == "\"\"\"";
        // The closing mark repeats the opening hashes: #"a"b"# is closed only by "#, and the quote
        // after a is content.
        const std::string closing = std::string(multiline ? "\"\"\"" : "\"") + std::string(hashes, '#');
        m_position += multiline ? 3 : 1;
        while (m_position < m_source.size()) {
            const char c = m_source[m_position];
            // Without hashes a backslash takes the next character along, so an escaped quote does
            // not close the string. At the end of the source this can step past the size, which
            // the position checks allow for by comparing with < and >=.
            if (c == '\\' && hashes == 0) {
                m_position += 2;
                continue;
            }
            // An unclosed single-line string ends at its line. The newline is not consumed, so the
            // next line is still recognised as a start.
            if (!multiline && c == '\n')
                return;
            if (m_source.substr(m_position, closing.size()) == closing) {
                m_position += closing.size();
                return;
            }
            ++m_position;
        }
    }

    std::string_view m_source;
    std::size_t m_position = 0;
    int m_depth = 0;
    bool m_atLineStart = true;
};

} // namespace

const std::vector<std::string_view>& ImportedModules::supportedFrameworks()
{
    static const std::vector<std::string_view> names = { "Swift", "simd", "Dispatch", "CoreFoundation", "Foundation", "CoreBluetooth",
        "CoreLocation", "CoreMotion", "ImageIO", "UniformTypeIdentifiers", "UserNotifications", "AudioToolbox", "CoreGraphics", "CoreVideo",
        "CoreMedia", "Accessibility", "Symbols", "Combine", "EventKit", "Contacts", "CoreImage", "QuartzCore", "AVFoundation", "Speech",
        "Vision", "Photos", "CoreHaptics", "DeveloperToolsSupport", "CoreTransferable", "FoundationModels", "WeatherKit", "UIKit",
        "SwiftUI", "ContactsUI", "PDFKit", "MapKit", "Charts", "WidgetKit", "PhotosUI", "VisionKit", "WebKit", "MessageUI", "AVKit" };
    return names;
}

bool ImportedModules::isSupportedFramework(std::string_view moduleName)
{
    const auto& names = supportedFrameworks();
    return std::find(names.begin(), names.end(), moduleName) != names.end();
}

// Walks the tokens and takes the word after each import that begins a declaration. The names are
// copied out of the source; a module imported twice is listed twice.
std::vector<std::string> ImportedModules::importedModuleNames(std::string_view source)
{
    std::vector<std::string> modules;
    Scanner scanner(source);
    // Whether the tokens since the start of the line were attributes only (so a declaration
    // may still begin here).
    bool atDeclarationStart = false;
    for (auto token = scanner.next(); token.kind != Scanner::Token::Kind::end; token = scanner.next()) {
        if (token.startsLine)
            atDeclarationStart = true;
        if (token.kind == Scanner::Token::Kind::attribute) {
            // Without this the parenthesis in "@_spi(Name) import Kit" would count as an ordinary
            // token and end the declaration start before import is reached.
            scanner.skipParenthesized();
            continue;
        }
        const bool isImport
            = atDeclarationStart && token.depth == 0 && token.kind == Scanner::Token::Kind::identifier && token.text == "import";
        atDeclarationStart = false;
        if (!isImport)
            continue;
        auto path = scanner.next();
        // Steps over a kind on the same line: "import struct Foundation.Date" reads struct, then
        // Foundation. The rest of the path is passed over by the main loop.
        if (path.kind == Scanner::Token::Kind::identifier && isImportKind(path.text) && !path.startsLine)
            path = scanner.next();
        if (path.kind == Scanner::Token::Kind::identifier && !path.startsLine)
            modules.emplace_back(path.text);
        // This token is already taken from the scanner, so its line start must be carried over by
        // hand. After a bare "import", a next line of "@testable import B" still yields B.
        if (path.startsLine)
            atDeclarationStart = true;
    }
    return modules;
}

// With old imports UIKit and Foo, and new imports UIKit, Foo and Bar, the result is Bar alone:
// UIKit is supported and Foo was there before. A name repeated in the new list is repeated in the
// result.
std::vector<std::string> ImportedModules::addedUnsupportedFrameworks(
    const std::vector<std::string>& oldImports, const std::vector<std::string>& newImports)
{
    std::vector<std::string> added;
    for (const auto& name : newImports) {
        if (!isSupportedFramework(name) && std::find(oldImports.begin(), oldImports.end(), name) == oldImports.end())
            added.push_back(name);
    }
    return added;
}

} // namespace vorlix
