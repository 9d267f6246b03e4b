/*
 * Splits shell script text into the words of its simple commands, and turns words back into quoted
 * text for display. splitScriptIntoCommands pulls tokens from ShellLexer and gives up on the whole
 * script at the first one it cannot follow, so callers get all commands or none. The lexer walks
 * grapheme clusters held as views, so the script's text must outlive it. In the other direction,
 * shellJoin quotes each word by itself through shellQuote. No variable, pattern or substitution is
 * expanded either way.
 */
#include "AI/Codex/Shell/ShellScript.h"

#include "AI/Model/ShellWords.h"
#include "Base/Text/Text.h"

#include <unicode/uchar.h>

namespace vorlix {

namespace {

// Bytes above ASCII fail this test, as do "=", "~" and "*", so a word that holds one of them is
// quoted.
bool isSafeUnquotedByte(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '+':
    case '-':
    case '.':
    case '/':
    case ':':
    case ']':
    case '_':
    case '@': return true;
    default: return false;
    }
}

// These end a word even without a blank before them, so "ls|wc" gives a word, an operator and a
// word.
bool endsUnquotedPiece(std::string_view c)
{
    return c == "&" || c == "|" || c == ";" || c == "(" || c == ")" || c == "<" || c == ">" || c == "`" || c == "$";
}

// Reads one token at a time from the script's characters; `position` only moves forward, so a
// script is lexed in one pass however long it is.
class ShellLexer {
public:
    explicit ShellLexer(std::string_view script) : m_characters(graphemeClusters(script)) { }

    // None means the end of the script. An Unsupported token may leave the position where it was,
    // as for "(", so a caller must stop at it or it would get the same token again and again.
    std::optional<ShellToken> next()
    {
        skipBlanksAndComments();
        if (atEnd())
            return std::nullopt;
        const std::string_view c = current();
        // Looks one character ahead: "&&" is an operator, while a single "&" starts a background
        // job and is unsupported.
        if (c == "&") {
            ++m_position;
            if (!atEnd() && current() == "&") {
                ++m_position;
                return ShellToken { ShellToken::Operator { "&&" } };
            }
            return ShellToken { ShellToken::Unsupported {} };
        }
        if (c == "|") {
            ++m_position;
            if (!atEnd() && current() == "|") {
                ++m_position;
                return ShellToken { ShellToken::Operator { "||" } };
            }
            return ShellToken { ShellToken::Operator { "|" } };
        }
        if (c == ";") {
            ++m_position;
            // ";;" belongs to "case" syntax and is not taken as two separators.
            if (!atEnd() && current() == ";")
                return ShellToken { ShellToken::Unsupported {} };
            return ShellToken { ShellToken::Operator { ";" } };
        }
        if (c == "(" || c == ")" || c == "<" || c == ">" || c == "`" || c == "$")
            return ShellToken { ShellToken::Unsupported {} };
        return word();
    }

private:
    bool atEnd() const { return m_position >= m_characters.size(); }
    std::string_view current() const { return m_characters[m_position]; }

    // A "#" starts a comment only here, between tokens. Inside a word, as in "a#b", word() takes
    // it as an ordinary character. The line end is not consumed with the comment.
    void skipBlanksAndComments()
    {
        while (!atEnd()) {
            if (isShellWhitespace(current())) {
                ++m_position;
            } else if (current() == "#") {
                while (!atEnd() && !isShellNewline(current()))
                    ++m_position;
            } else {
                return;
            }
        }
    }

    // Touching pieces make one word: a"b c"'d' gives the pieces "a", "b c" and "d". A bare ''
    // gives one empty piece, so an empty argument is still a word. A failure in any piece makes
    // the whole token unsupported.
    ShellToken word()
    {
        ShellToken::Word token;
        while (!atEnd()) {
            const std::string_view c = current();
            if (isShellWhitespace(c) || endsUnquotedPiece(c))
                break;
            std::string piece;
            bool ok = true;
            if (c == "'")
                ok = singleQuoted(piece);
            else if (c == "\"")
                ok = doubleQuoted(piece);
            else
                ok = unquoted(piece);
            if (!ok)
                return ShellToken { ShellToken::Unsupported {} };
            token.pieces.push_back(std::move(piece));
        }
        return ShellToken { std::move(token) };
    }

    // Everything up to the next single quote is literal, backslashes included. A missing closing
    // quote fails.
    bool singleQuoted(std::string& piece)
    {
        ++m_position;
        while (!atEnd() && current() != "'")
            piece += m_characters[m_position++];
        if (atEnd())
            return false;
        ++m_position;
        return true;
    }

    bool doubleQuoted(std::string& piece)
    {
        ++m_position;
        while (!atEnd() && current() != "\"") {
            const std::string_view c = current();
            // Both characters still expand inside double quotes, so the word's real text cannot be
            // known from the script.
            if (c == "$" || c == "`")
                return false;
            if (c == "\\") {
                if (m_position + 1 >= m_characters.size())
                    return false;
                const std::string_view next = m_characters[m_position + 1];
                // The backslash disappears only before a character it can escape here. Before any
                // other, both are kept, so "\d" in double quotes stays two characters.
                if (isDoubleQuoteEscapable(next)) {
                    piece += next;
                } else {
                    piece += c;
                    piece += next;
                }
                m_position += 2;
                continue;
            }
            piece += c;
            ++m_position;
        }
        if (atEnd())
            return false;
        ++m_position;
        return true;
    }

    bool unquoted(std::string& piece)
    {
        while (!atEnd()) {
            const std::string_view c = current();
            if (isShellWhitespace(c) || endsUnquotedPiece(c) || c == "'" || c == "\"")
                break;
            if (c == "\\") {
                if (m_position + 1 >= m_characters.size())
                    return false;
                piece += m_characters[m_position + 1];
                m_position += 2;
                continue;
            }
            piece += c;
            ++m_position;
        }
        return true;
    }

    std::vector<std::string_view> m_characters;
    std::size_t m_position = 0;
};

std::string joined(const std::vector<std::string>& pieces)
{
    std::string word;
    for (const auto& piece : pieces)
        word += piece;
    return word;
}

} // namespace

std::string shellQuote(std::string_view word)
{
    // Without the quotes an empty word would vanish from the joined line.
    if (word.empty())
        return "''";
    bool safe = true;
    bool needsDoubleQuotes = false;
    for (const char byte : word) {
        const auto c = static_cast<unsigned char>(byte);
        safe = safe && isSafeUnquotedByte(c);
        // A single-quoted string cannot hold a single quote, so such words take double quotes:
        // it's becomes "it's", while a b becomes 'a b'.
        needsDoubleQuotes = needsDoubleQuotes || c == '\0' || c == '\'' || c == '\\';
    }
    if (safe)
        return std::string(word);
    std::string quoted;
    quoted.reserve(word.size() + 2);
    if (needsDoubleQuotes) {
        quoted += '"';
        for (const char c : word) {
            // These four keep a special meaning inside double quotes and need a backslash to stand
            // for themselves.
            if (c == '$' || c == '`' || c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
        return quoted;
    }
    quoted += '\'';
    quoted += word;
    quoted += '\'';
    return quoted;
}

std::string shellJoin(const std::vector<std::string>& words)
{
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += shellQuote(words[i]);
    }
    return line;
}

// Looks only at the first piece, so the name and the "=" must both be in it. A="x y" has the first
// piece "A=" and matches; "A"=x has the first piece "A" and does not.
bool isEnvironmentAssignment(const std::vector<std::string>& pieces)
{
    if (pieces.empty())
        return false;
    const std::string& first = pieces.front();
    const auto equals = first.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    const std::string_view name(first.data(), equals);
    bool leading = true;
    for (const std::string_view character : graphemeClusters(name)) {
        const auto c = static_cast<UChar32>(firstCodePoint(character));
        const bool letter = u_isalpha(c);
        // A digit is allowed after the first character only: "A1=x" is an assignment, "1A=x" is
        // not.
        const bool allowed = letter || character == "_" || (!leading && u_isdigit(c));
        if (!allowed)
            return false;
        leading = false;
    }
    return true;
}

std::optional<std::vector<std::vector<std::string>>> splitScriptIntoCommands(std::string_view script)
{
    ShellLexer lexer(script);
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> command;
    while (auto token = lexer.next()) {
        if (auto* word = std::get_if<ShellToken::Word>(&token->value)) {
            // Only the start of a command is checked. "A=1 make" rejects the script, while "env
            // A=1 make" passes with "A=1" as an argument.
            if (command.empty() && isEnvironmentAssignment(word->pieces))
                return std::nullopt;
            command.push_back(joined(word->pieces));
        } else if (std::holds_alternative<ShellToken::Operator>(token->value)) {
            // An operator with no words before it, as in "&& ls", rejects the script.
            if (command.empty())
                return std::nullopt;
            commands.push_back(std::move(command));
            command.clear();
        } else {
            return std::nullopt;
        }
    }
    // Covers an empty script and one that ends in an operator, such as "ls;".
    if (command.empty())
        return std::nullopt;
    commands.push_back(std::move(command));
    return commands;
}

} // namespace vorlix
