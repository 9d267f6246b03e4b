#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Unicode-aware helpers for UTF-8 text. Invalid UTF-8 is never an error here: a malformed
// sequence counts as one non-space character and is kept byte for byte.
namespace vorlix {

// An ASCII digit, 0 to 9.
constexpr bool isASCIIDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whitespace and newlines: the space separators (general category Zs, e.g. U+00A0, U+3000),
// U+0009 to U+000D, U+0085, U+2028 and U+2029.
bool isWhitespaceOrNewline(char32_t codePoint);

// The C0, DEL and C1 controls, and the bidirectional controls that can reorder what is drawn
// around them: the implicit marks (U+061C, U+200E, U+200F), the embeddings and overrides
// (U+202A to U+202E) and the isolates (U+2066 to U+2069).
bool isControlOrBidiControl(char32_t codePoint);

// Characters that draw nothing of their own: the default-ignorable code points (zero-width
// space, joiners, word joiner, byte order mark, soft hyphen, variation selectors, tags, the
// Hangul fillers, …) and the other format characters (general category Cf) except the
// concatenation marks such as U+0600, which are drawn.
bool isInvisible(char32_t codePoint);

// The text without the user-perceived characters at either end that show nothing: whitespace,
// newlines, controls and invisible characters. A character with something visible in it stays
// whole, so an emoji keeps its variation selector or tag sequence.
std::string trimmedOfInvisibles(std::string_view text);

// The columns a terminal gives the code point, as wcwidth counts them: 0 for U+0000, combining
// and format characters (general category Mn, Me, Cf) and the Hangul vowels and final consonants
// U+1160 to U+11FF; 2 for East Asian wide and fullwidth characters; 1 for all others, the soft
// hyphen U+00AD and control characters included (callers that give those no width decide so).
int columnWidth(char32_t codePoint);

// The text without leading and trailing whitespace and newlines.
std::string trimmed(std::string_view text);

// The text without leading and trailing spaces and tabs, and nothing else; a view into `text`.
std::string_view trimSpacesAndTabs(std::string_view text);

// User-perceived characters (extended grapheme clusters): "e\u0301", a flag or a family emoji
// count as one, and so does "\r\n".
std::size_t graphemeCount(std::string_view text);

// The text cut into user-perceived characters, in order; the views point into `text`.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// The first code point of the text; U+FFFD for empty or malformed text.
char32_t firstCodePoint(std::string_view text);

// The first `count` grapheme clusters, never cutting one apart.
std::string prefixGraphemes(std::string_view text, std::size_t count);

// Full Unicode case mapping, without regard to locale ("Ü" → "ü", "ß" → "SS").
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Compares under full Unicode case folding ("Straße" equals "STRASSE"), without regard to locale.
std::weak_ordering caseInsensitiveCompare(std::string_view lhs, std::string_view rhs);
bool equalsIgnoringCase(std::string_view lhs, std::string_view rhs);

// Splits at line ends, which are exactly: "\n", "\r\n", a lone "\r", U+0085 (next line),
// U+2028 (line separator) and U+2029 (paragraph separator). Vertical tab and form feed are
// not line ends. The line ends are dropped; a line end at the very end of the text does not
// start another, empty line, so "a\nb\n" gives {"a", "b"} and "" gives {}.
std::vector<std::string> splitLines(std::string_view text);

} // namespace vorlix
