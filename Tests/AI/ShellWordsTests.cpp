/*
 * Two tables of inputs pin down splitShellWords, which cuts a command line into words or gives
 * nullopt, and isDecimalDigits. Rows are checked with EXPECT_EQ, so one wrong row does not hide
 * the rest, and the input is printed on failure.
 */
#include "AI/Model/ShellWords.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Words = std::vector<std::string>;

// An unfinished quote or a trailing backslash gives nullopt, while blank or comment-only text
// gives an empty list. A # opens a comment only where a word would start, so a#b and ''#x keep
// theirs. Operators split nothing by themselves: "x;" stays one word.
TEST(ShellWords, SplitsLikeAShellForDisplay)
{
    struct Case {
        std::string input;
        std::optional<Words> words;
    };
    const Case cases[] = {
        { "", Words {} },
        { "   ", Words {} },
        { "  a   b  c  ", Words { "a", "b", "c" } },
        { "'ab''cd'", Words { "abcd" } },
        { R"("a\"b\$c\d")", Words { R"(a"b$c\d)" } },
        { R"("\\ \`")", Words { R"(\ `)" } },
        { "ls # list files", Words { "ls" } },
        { "a#b", Words { "a#b" } },
        { "ls #x\npwd", Words { "ls", "pwd" } },
        { "# only a comment", Words {} },
        { "''", Words { "" } },
        { "a \"\"", Words { "a", "" } },
        { "''#x", Words { "#x" } },
        { "\"open", std::nullopt },
        { "'open", std::nullopt },
        { "trailing\\", std::nullopt },
        { "\"open\\", std::nullopt },
        { "a\\\nb", Words { "a\nb" } },
        { "a\\ b", Words { "a b" } },
        { "echo $HOME | grep x; ls&&pwd", Words { "echo", "$HOME", "|", "grep", "x;", "ls&&pwd" } },
        { "'a\\b'", Words { "a\\b" } },
        { "a\tb\r\nc", Words { "a", "b", "c" } },
        // A quote carrying a combining mark is an ordinary character, not a quote.
        { "'\u0301 b", Words { "'\u0301", "b" } },
        { "caf\u00e9 \u2003 na\u0131ve", Words { "caf\u00e9", "na\u0131ve" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitShellWords(c.input), c.words) << c.input;
}

// Empty text counts as digits, so a caller that needs a number must check for emptiness itself.
TEST(ShellWords, DecimalDigitsAreASCIIOnly)
{
    const std::pair<std::string, bool> cases[] = {
        { "0123456789", true },
        { "", true },
        { "1a", false },
        { "\uff11", false }, // full-width one
        { "1\u0301", false }, // a digit with a combining mark is not a digit
        { "-1", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(isDecimalDigits(text), expected) << text;
}

} // namespace
} // namespace vorlix
