/*
 * Checks the text helpers against tables of cases: trimming, terminal column widths, grapheme
 * clusters, caseless comparison and line splitting. Each test loops over its table, so a new case
 * is usually just a new row, and the trace or message names the row that failed. Input is UTF-8
 * written partly as byte escapes, so that invisible characters can be seen in the source.
 */
#include "Base/Text/Text.h"

#include <gtest/gtest.h>

using namespace vorlix;

TEST(Text, TrimRemovesUnicodeWhitespaceAndNewlinesAtBothEnds)
{
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // Some literals are split after an escape because \x takes in every hex digit that follows:
    // "\x85a" would be one escape too large for a char, not the byte 0x85 and an "a".
    const Case cases[] = {
        { "", "" }, { " \t\n\r\v\f", "" }, { "  hello world  ", "hello world" },
        { "\xc2\x85"
          "a\xe2\x80\xa8",
            "a" }, // U+0085, U+2028
        { "\xe2\x80\xa9"
          "a b\xc2\xa0",
            "a b" }, // U+2029, no-break space
        { "\xe3\x80\x80"
          "日本\xe3\x80\x80",
            "日本" }, // ideographic space
        { "\xe2\x80\x8b"
          "a\xe2\x80\x8b",
            "\xe2\x80\x8b"
            "a\xe2\x80\x8b" }, // zero-width space is not a space
        { " \xff ", "\xff" }, // malformed bytes are kept
        { "\x1f a \x1e", "\x1f a \x1e" }, // the ASCII separators are controls, not spaces
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        EXPECT_EQ(trimmed(c.input), c.expected);
    }
    // Over all of ASCII only the space and 0x09 to 0x0d count, so 0x1c to 0x1f stay out.
    for (char32_t c = 0; c < 0x80; ++c)
        EXPECT_EQ(isWhitespaceOrNewline(c), c == ' ' || (c >= 0x09 && c <= 0x0d)) << int(c);
}

TEST(Text, GivesColumnWidthsAsATerminalDoes)
{
    // Conjoining jamo add up to one syllable: the leading consonant 0x1100 takes 2 columns and the
    // vowels and finals 0x1160 and 0x11FF take 0, which matches the 2 of the precomposed syllable
    // 0xAC00.
    const std::pair<char32_t, int> cases[] = {
        { U'a', 1 }, { 0, 0 }, { 0xAD, 1 }, // the soft hyphen shows
        { 0x301, 0 }, { 0x20DD, 0 }, { 0x200B, 0 }, { 0xFEFF, 0 }, { 0x1160, 0 }, { 0x11FF, 0 }, // marks, format characters, jamo
        { 0x1100, 2 }, { 0x4E2D, 2 }, { 0xAC00, 2 }, { 0xFF21, 2 }, { 0x1F600, 2 }, { 0x3000, 2 }, // wide and fullwidth
        { 0xE9, 1 }, { 0x3B1, 1 }, { 0xFF61, 1 }, // halfwidth katakana punctuation is narrow
    };
    for (const auto& [codePoint, width] : cases)
        EXPECT_EQ(columnWidth(codePoint), width) << std::hex << std::uint32_t(codePoint);
}

TEST(Text, CountsAndTruncatesByGraphemeCluster)
{
    const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"; // man ZWJ woman ZWJ girl
    const std::string flag = "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa"; // DE
    const std::string accented = "e\xcc\x81"; // e + combining acute
    struct Case {
        std::string text;
        std::size_t count;
        std::size_t keep;
        std::string prefix;
    };
    // A cluster is never cut. The family is five code points in 18 bytes yet counts as 1, as does
    // the flag, so with "!" the count is 3. A CR LF pair is one cluster too: keeping 2 of "a\r\nb"
    // keeps both of its bytes. Asking for more than there is gives the whole text.
    const Case cases[] = {
        { "", 0, 3, "" },
        { "abc", 3, 2, "ab" },
        { "abc", 3, 5, "abc" },
        { "abc", 3, 0, "" },
        { accented + "x", 2, 1, accented },
        { family + flag + "!", 3, 2, family + flag },
        { "a\r\nb", 3, 2, "a\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(graphemeCount(c.text), c.count);
        EXPECT_EQ(prefixGraphemes(c.text, c.keep), c.prefix);
    }
}

TEST(Text, ComparesIgnoringCaseUnderFullFolding)
{
    struct Case {
        std::string_view lhs;
        std::string_view rhs;
        std::weak_ordering order;
    };
    // Full folding can change the length: "ß" folds to "ss", so "Straße" equals "STRASSE". A text
    // that is a folded prefix of another comes before it, as "abc" does before "ABCD".
    const Case cases[] = {
        { "Hello", "hELLO", std::weak_ordering::equivalent },
        { "Straße", "STRASSE", std::weak_ordering::equivalent },
        { "ÉCOLE", "école", std::weak_ordering::equivalent },
        { "apple", "Banana", std::weak_ordering::less },
        { "b", "A", std::weak_ordering::greater },
        { "abc", "ABCD", std::weak_ordering::less },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lhs) + " / " + std::string(c.rhs));
        EXPECT_EQ(caseInsensitiveCompare(c.lhs, c.rhs), c.order);
        EXPECT_EQ(equalsIgnoringCase(c.lhs, c.rhs), c.order == std::weak_ordering::equivalent);
    }
}

TEST(Text, SplitsLinesAtEveryLineEndKind)
{
    using Lines = std::vector<std::string>;
    struct Case {
        std::string_view text;
        Lines lines;
    };
    // A line end closes a line and does not open another, so "a\nb\n" has two lines and "\n" one
    // empty line. CR LF counts once: "a\r\r\nb" is a CR and then a CR LF, with one empty line
    // between them. Vertical tab and form feed do not split, although trimming removes them.
    const Case cases[] = {
        { "", {} },
        { "one", { "one" } },
        { "a\nb\n", { "a", "b" } },
        { "a\r\nb\rc\nd", { "a", "b", "c", "d" } },
        { "a\n\nb", { "a", "", "b" } },
        { "\n", { "" } },
        { "a\r\r\nb", { "a", "", "b" } },
        { "a\xc2\x85"
          "b\xe2\x80\xa8"
          "c\xe2\x80\xa9"
          "d",
            { "a", "b", "c", "d" } },
        { "a\vb\fc", { "a\vb\fc" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(splitLines(c.text), c.lines);
    }
}
