/*
 * Runs the grep tool over generated code and compares its whole answer: matching lines with
 * context, counts, reminders or error texts. Most tables go through expectResults, which also
 * requires a successful result and an unchanged snapshot; failures are checked separately. The
 * tool is built with a locale for grouping digits and a limit on matching effort, and the last two
 * tests shrink that limit to make slow patterns stop at once.
 */
#include "AI/InApp/Tools/CodeGrepTool.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

using namespace vorlix;
using namespace vorlix::test;

namespace {

// The largest value an integer option can hold. Adding any positive line number to it would
// overflow, so it tests that context and limits are clamped.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Counts are grouped for a fixed locale so the tests do not depend on the machine's.
CodeGrepTool englishTool()
{
    return CodeGrepTool("en_US", CodeGrepTool::defaultMatchTimeLimit);
}

// Calls line with numbers from 1 to count and joins the results with line feeds. There is none
// after the last line, so the text has exactly count lines and no empty one at the end.
std::string lines(int count, const std::function<std::string(int)>& line)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += (i == 1 ? "" : "\n") + line(i);
    return text;
}

struct Case {
    const char* label;
    std::string code;
    JSON input;
    std::string expected;
};

// Searching must leave the snapshot as it was, so every row compares it before and after as well
// as checking the answer.
void expectResults(const CodeGrepTool& tool, const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto snapshot = snapshotWithCode(c.code);
        const auto [result, after] = runTool(tool, c.input, snapshot);
        EXPECT_FALSE(result.isError) << result.content;
        EXPECT_EQ(result.content, c.expected);
        EXPECT_EQ(after, snapshot);
    }
}

} // namespace

TEST(CodeGrepTool, DescriptionOpensWithItsFixedLinesAndSchemaIsExact)
{
    const CodeGrepTool tool;
    EXPECT_EQ(tool.name(), "grep");
    EXPECT_TRUE(tool.description().starts_with("Greps the code using NSRegularExpression.\n\nUsage:\n- "));
    EXPECT_EQ(tool.inputSchema().dump(), fixtureJSON("grep-schema.json").dump());
}

// Without multiline, lines are searched one at a time: ^ holds at the start of each, and a
// look-behind cannot see the previous line feed. An empty match still counts, so x* selects even
// the empty line. Options of the wrong JSON kind, such as "true" or 1.5, act as if they were not
// given.
TEST(CodeGrepTool, ContentModeShowsMatchingLinesWithContextAndNumbers)
{
    const std::string fooBarFoo = "foo\nbar\nfoo";
    const std::string twelve = lines(12, [](int i) { return i == 1 || i == 10 ? fmt::format("hit {}", i) : fmt::format("l{}", i); });
    expectResults(englishTool(),
        {
            { "numbered", fooBarFoo, { { "pattern", "foo" }, { "-n", true } }, "1:foo\n3:foo" },
            { "plain", fooBarFoo, { { "pattern", "foo" } }, "foo\nfoo" },
            { "-n as text is off", fooBarFoo, { { "pattern", "foo" }, { "-n", "true" } }, "foo\nfoo" },
            { "context merges and marks context lines", fooBarFoo, { { "pattern", "foo" }, { "-C", 1 }, { "-n", true } },
                "1:foo\n2-bar\n3:foo" },
            { "separate groups get a separator", twelve, { { "pattern", "hit" }, { "-A", 1 }, { "-n", true } },
                "1:hit 1\n2-l2\n--\n10:hit 10\n11-l11" },
            { "adjacent ranges merge", lines(6, [](int i) { return i == 2 || i == 4 ? "x" : "."; }), { { "pattern", "x" }, { "-A", 1 } },
                "x\n.\nx\n." },
            { "-C wins over -A", twelve, { { "pattern", "hit 10" }, { "-C", 2 }, { "-A", 5 }, { "-n", true } },
                "8-l8\n9-l9\n10:hit 10\n11-l11\n12-l12" },
            { "-A as text is ignored", twelve, { { "pattern", "hit 10" }, { "-A", "3" } }, "hit 10" },
            { "-B as a fraction is ignored", twelve, { { "pattern", "hit 10" }, { "-B", 1.5 } }, "hit 10" },
            { "negative context is none", twelve, { { "pattern", "hit 10" }, { "-C", -3 } }, "hit 10" },
            { "largest context clamps to the code", "a\nb\nc", { { "pattern", "b" }, { "-C", int64Max }, { "-n", true } },
                "1-a\n2:b\n3-c" },
            { "head_limit counts separator lines", twelve, { { "pattern", "hit" }, { "-A", 1 }, { "head_limit", 3 } }, "hit 1\nl2\n--" },
            { "head_limit of 0 is no limit", fooBarFoo, { { "pattern", "foo" }, { "head_limit", 0 } }, "foo\nfoo" },
            { "head_limit above the output", fooBarFoo, { { "pattern", "foo" }, { "head_limit", int64Max } }, "foo\nfoo" },
            { "no match is the empty text", fooBarFoo, { { "pattern", "zzz" } }, "" },
            { "case-insensitive", "Foo\nfoo", { { "pattern", "FOO" }, { "-i", true } }, "Foo\nfoo" },
            { "case-sensitive by default", "Foo\nfoo", { { "pattern", "FOO" } }, "" },
            { "anchors hold at each line", "ab\nba", { { "pattern", "^b" } }, "ba" },
            { "look-behind does not see the previous line", "a\nb", { { "pattern", "(?<=a\\n)b" } }, "" },
            { "empty match counts without multiline", "a\n\nb", { { "pattern", "x*" }, { "-n", true } }, "1:a\n2:\n3:b" },
            { "UTF-16 offsets past astral characters", "😀x\n😀y\nz", { { "pattern", "y$" }, { "-n", true } }, "2:😀y" },
            { "fenced code is searched without its fence", "```swift\nlet a = 1\n```", { { "pattern", "`" } }, "" },
        });
}

TEST(CodeGrepTool, MultilineMarksEveryLineAMatchSpansAndIgnoresEmptyMatches)
{
    // The last row tells lines from matches: five lines of "aa" hold ten matches of "a", and the
    // count is 5.
    expectResults(englishTool(),
        {
            { "spans two lines", "a\nb", { { "pattern", "a\\nb" }, { "multiline", true }, { "-n", true } }, "1:a\n2:b" },
            { "dot crosses lines", "start\nmiddle\nend\nafter", { { "pattern", "start.*end" }, { "multiline", true } },
                "start\nmiddle\nend" },
            { "without multiline the dot stops", "start\nend", { { "pattern", "start.*end" } }, "" },
            { "match ending in a line feed stays on its line", "a\nb", { { "pattern", "a\\n" }, { "multiline", true }, { "-n", true } },
                "1:a" },
            { "empty matches mark nothing", "a\nb\nc", { { "pattern", "x*" }, { "multiline", true } }, "" },
            { "look-ahead only matches mark nothing", "a\nb", { { "pattern", "(?=b)" }, { "multiline", true } }, "" },
            { "multiline as text is off", "a\nb", { { "pattern", "a\\nb" }, { "multiline", "yes" } }, "" },
            { "many matches on many lines", lines(5, [](int) { return "aa"; }),
                { { "pattern", "a" }, { "multiline", true }, { "output_mode", "count" } }, "Found 5 matches" },
        });
}

TEST(CodeGrepTool, CountModeCountsMatchingLinesCappedByHeadLimit)
{
    // The word stands twice on each line, so a count of 5 shows that lines are counted and not
    // occurrences.
    const std::string five = lines(5, [](int i) { return fmt::format("match {} match", i); });
    expectResults(englishTool(),
        {
            { "five", five, { { "pattern", "match" }, { "output_mode", "count" } }, "Found 5 matches" },
            { "capped at three", five, { { "pattern", "match" }, { "output_mode", "count" }, { "head_limit", 3 } }, "Found 3 matches" },
            { "capped at one", five, { { "pattern", "match" }, { "output_mode", "count" }, { "head_limit", 1 } }, "Found 1 match" },
            { "head_limit 0 is no cap", five, { { "pattern", "match" }, { "output_mode", "count" }, { "head_limit", 0 } },
                "Found 5 matches" },
            { "head_limit -1 is no cap", five, { { "pattern", "match" }, { "output_mode", "count" }, { "head_limit", -1 } },
                "Found 5 matches" },
            { "context plays no part", five, { { "pattern", "match 2" }, { "output_mode", "count" }, { "-C", 3 } }, "Found 1 match" },
            { "none", five, { { "pattern", "nothing" }, { "output_mode", "count" } }, "No matches" },
            { "grouped digits", lines(1234, [](int) { return "x"; }), { { "pattern", "x" }, { "output_mode", "count" } },
                "Found 1,234 matches" },
            { "output_mode not a string means content", "x", { { "pattern", "x" }, { "output_mode", 3 } }, "x" },
        });
    // Called directly because expectResults above was given the English tool. The same 1234 lines
    // are grouped with a dot under the German locale, which shows that the constructor's locale
    // reaches the count.
    const auto [result, after] = runTool(CodeGrepTool("de_DE", CodeGrepTool::defaultMatchTimeLimit),
        { { "pattern", "x" }, { "output_mode", "count" } }, snapshotWithCode(lines(1234, [](int) { return "x"; })));
    EXPECT_EQ(result.content, "Found 1.234 matches");
}

TEST(CodeGrepTool, ContentBeyond2000LinesEndsWithTheTruncationNote)
{
    // 500 lines more than the 2000 that are shown, which is the number the note has to report.
    const std::string code = lines(2500, [](int i) { return fmt::format("row {}", i); });
    const auto [result, after] = runTool(englishTool(), { { "pattern", "row" } }, snapshotWithCode(code));
    EXPECT_FALSE(result.isError);
    const std::string first2000 = lines(2000, [](int i) { return fmt::format("row {}", i); });
    EXPECT_EQ(result.content, first2000 + "\n\n... [500 lines truncated] ...");

    // head_limit applies before the cut at 2000: it leaves 2001 lines, of which one is dropped, so
    // the note reports 1 and not 500. The note keeps the plural even for a single line.
    const auto limited = runTool(englishTool(), { { "pattern", "row" }, { "head_limit", 2001 } }, snapshotWithCode(code));
    EXPECT_EQ(limited.first.content, first2000 + "\n\n... [1 lines truncated] ...");
}

TEST(CodeGrepTool, FailuresAreResultsWithTheirTexts)
{
    struct Failure {
        const char* label;
        std::string code;
        JSON input;
        // Only the start of the answer is compared, which leaves room for further detail after the
        // error name.
        std::string prefix;
    };
    // The second row breaks three things at once: an unknown mode, empty code and a pattern that
    // does not compile. The mode is what gets reported, so it is checked before the other two.
    const std::vector<Failure> cases {
        { "unknown output mode", "x", { { "pattern", "x" }, { "output_mode", "lines" } }, "Invalid output_mode: lines" },
        { "unknown output mode over empty code", "", { { "pattern", "(" }, { "output_mode", "lines" } }, "Invalid output_mode: lines" },
        { "invalid pattern", "x", { { "pattern", "(" } }, "NSRegularExpression error: U_REGEX_MISMATCHED_PAREN" },
        { "missing pattern", "x", JSON::object(), "This tool requires a string value for pattern" },
        { "pattern of the wrong kind", "x", { { "pattern", 3 } }, "This tool requires a string value for pattern" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto [result, after] = runTool(englishTool(), c.input, snapshotWithCode(c.code));
        EXPECT_TRUE(result.isError);
        EXPECT_TRUE(result.content.starts_with(c.prefix)) << result.content;
    }
}

TEST(CodeGrepTool, EmptyCodeAnswersTheReminderWithoutCompilingThePattern)
{
    // The pattern "(" is an error on any other code, so a successful answer shows that the check
    // for empty code comes before compiling. Code made up of whitespace alone counts as empty.
    for (const std::string code : { "", " \n\t", "\n\n" }) {
        const auto [result, after] = runTool(englishTool(), { { "pattern", "(" } }, snapshotWithCode(code));
        EXPECT_FALSE(result.isError);
        EXPECT_EQ(result.content, "<system-reminder>Warning: the code is empty.</system-reminder>");
    }
}

TEST(CodeGrepTool, CatastrophicBacktrackingEndsAsAPatternErrorInsteadOfHanging)
{
    // A one-step limit makes the engine give up on the first slow match at once.
    const CodeGrepTool tool("en_US", 1);
    // The nested repeat can divide forty letters in 2^39 ways, and none of them is followed by the
    // b that the pattern needs. Without a limit a backtracking engine could try them for a very
    // long time.
    const std::string code = std::string(40, 'a') + "!";
    // Searching line by line and searching the whole text must both respect the limit and report
    // it in the same way.
    for (const bool multiline : { false, true }) {
        const auto [result, after] = runTool(tool, { { "pattern", "(a+)+b" }, { "multiline", multiline } }, snapshotWithCode(code));
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.content, "NSRegularExpression error: U_REGEX_TIME_OUT");
    }
}

TEST(CodeGrepTool, TheTimeLimitCoversTheWholeSearchNotEachLine)
{
    // Each of these lines costs the engine a dozen steps, well within a 50-step limit alone.
    const CodeGrepTool tool("en_US", 50);
    const std::string slowLine = std::string(15, 'a') + "!";
    const auto one = runTool(tool, { { "pattern", "(a+)+b" } }, snapshotWithCode(slowLine));
    // Running to the end without a match is a success with empty text, which is distinct from
    // giving up.
    EXPECT_FALSE(one.first.isError) << one.first.content;
    EXPECT_EQ(one.first.content, "");

    // Ten lines at about a dozen steps each need some 120 steps, above the limit of 50, though
    // each would fit alone. A limit that started afresh on every line would let this search
    // finish.
    const std::string tenLines = lines(10, [&](int) { return slowLine; });
    const auto ten = runTool(tool, { { "pattern", "(a+)+b" } }, snapshotWithCode(tenLines));
    EXPECT_TRUE(ten.first.isError);
    EXPECT_EQ(ten.first.content, "NSRegularExpression error: U_REGEX_TIME_OUT");
}
