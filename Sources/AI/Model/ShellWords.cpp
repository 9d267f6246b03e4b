/*
 * Splits a command line into words, resolving quotes, backslashes and comments but expanding
 * nothing, so a $ stays plain text. It works on grapheme clusters, which is why a character is
 * passed around as a string view. One pass gathers the current word and stores it at whitespace or
 * at the end; an unclosed quote or a trailing backslash yields nullopt instead of partial words.
 */
#include "AI/Model/ShellWords.h"

#include "Base/Text/Text.h"

namespace vorlix {

bool isShellWhitespace(std::string_view character)
{
    return !character.empty() && isWhitespaceOrNewline(firstCodePoint(character));
}

bool isShellNewline(std::string_view character)
{
    if (character.empty())
        return false;
    const char32_t c = firstCodePoint(character);
    // The range covers LF, VT, FF and CR; the others are NEL and the line and paragraph
    // separators.
    return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isDoubleQuoteEscapable(std::string_view c)
{
    return c == "$" || c == "`" || c == "\"" || c == "\\" || c == "\n";
}

std::optional<std::vector<std::string>> splitShellWords(std::string_view commandLine)
{
    const std::vector<std::string_view> characters = graphemeClusters(commandLine);
    std::vector<std::string> words;
    std::string word;
    bool atWordStart = true;
    // Kept apart from word.empty() so that '' yields an empty word rather than none.
    bool inWord = false;
    const std::size_t count = characters.size();

    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view c = characters[i];
        if (isShellWhitespace(c)) {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
            atWordStart = true;
            continue;
        }
        // A # inside a word is literal: a#b stays whole.
        if (c == "#" && atWordStart) {
            while (i + 1 < count && !isShellNewline(characters[i + 1]))
                ++i;
            if (i + 1 >= count)
                return words;
            continue; // the newline is handled as whitespace next
        }
        atWordStart = false;
        inWord = true;
        if (c == "\\") {
            if (i + 1 >= count)
                return std::nullopt;
            word += characters[++i];
        } else if (c == "'") {
            std::size_t j = i + 1;
            while (j < count && characters[j] != "'")
                word += characters[j++];
            if (j >= count)
                return std::nullopt;
            // Resumes after the closing quote with the word still open, so a'b c'd becomes the one
            // word "ab cd".
            i = j;
        } else if (c == "\"") {
            std::size_t j = i + 1;
            for (; j < count && characters[j] != "\""; ++j) {
                const std::string_view inside = characters[j];
                if (inside != "\\") {
                    word += inside;
                    continue;
                }
                if (j + 1 >= count) {
                    word += inside;
                    continue;
                }
                const std::string_view next = characters[j + 1];
                if (isDoubleQuoteEscapable(next)) {
                    word += next;
                } else {
                    // The backslash survives before an ordinary character: inside double quotes \x
                    // stays \x, while \$ becomes $.
                    word += inside;
                    word += next;
                }
                ++j;
            }
            if (j >= count)
                return std::nullopt;
            i = j;
        } else {
            word += c;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

bool isDecimalDigits(std::string_view text)
{
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    // Empty text also ends up here, so a caller that needs a digit must test for emptiness itself.
    return true;
}

} // namespace vorlix
