/*
 * Checks the removal of the Swift code fence and the read tool, which prints numbered lines of the
 * code after that removal. The inputs and the expected output come from two matching generators,
 * so large ranges can be compared in full. Beyond ordinary ranges, the tables concentrate on
 * offsets and limits that are out of range, of the wrong JSON kind or at the ends of the 64-bit
 * range.
 */
#include "AI/InApp/Tools/CodeReadTool.h"
#include "AI/InApp/Tools/SwiftCodeFence.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

namespace vorlix::codeReadToolTests {

using namespace vorlix;
using namespace vorlix::test;

namespace {

std::string numberedCode(int lines)
{
    std::string code;
    for (int i = 1; i <= lines; ++i)
        code += fmt::format("{}line {}", i == 1 ? "" : "\n", i);
    return code;
}

// The output expected for numberedCode, with both ends of the range included: the number
// right-aligned in six columns, a tab, then the line.
std::string numberedRead(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += fmt::format("{}{:>6}\tline {}", i == from ? "" : "\n", i, i);
    return text;
}

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
// Subtracting 1 from this to get a zero-based index would overflow, so the tool has to raise low
// offsets to the first line beforehand.
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

} // namespace

TEST(SwiftCodeFence, TrimsThenRemovesOneFenceAndKeepsWhatIsInside)
{
    // Whitespace is trimmed first, Unicode spaces included, then the opening and closing markers
    // are removed independently, so one may be absent. The opening counts only as lower-case swift
    // followed directly by a line feed. The closing needs a line feed before it: in
    // "```swift\n```" the opening takes the only one, so "```" remains. Spaces and blank lines
    // inside the fence stay.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "  let a = 1\n\n", "let a = 1" },
        { "```swift\nlet a = 1\n```", "let a = 1" },
        { "\n ```swift\nlet a = 1\n```  \n", "let a = 1" },
        { "```swift\n  let a = 1  \n```", "  let a = 1  " },
        { "```swift\n\nlet a = 1\n\n```", "\nlet a = 1\n" },
        { "```swift let a = 1\n```", "```swift let a = 1" },
        { "```Swift\nlet a = 1\n```", "```Swift\nlet a = 1" },
        { "```swift\nlet a = 1", "let a = 1" },
        { "let a = 1\n```", "let a = 1" },
        { "```swift\n```", "```" },
        { "\u3000\u00a0x\u2028", "x" },
        { "", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(stripSwiftCodeFence(input), expected) << input;
}

TEST(CodeReadTool, DescriptionOpensWithItsFixedLinesAndSchemaIsExact)
{
    const CodeReadTool tool;
    EXPECT_EQ(tool.name(), "read");
    EXPECT_TRUE(tool.description().starts_with("Reads the code.\n\nUsage:\n- ")) << tool.description();
    EXPECT_EQ(tool.inputSchema().dump(), fixtureJSON("read-schema.json").dump());
}

TEST(CodeReadTool, ReadsNumberedLinesWithinOffsetAndLimit)
{
    const std::string reminder2500 = "<system-reminder>Warning: the code is shorter than the provided offset (3000). "
                                     "The code has 2500 lines.</system-reminder>";
    const std::string empty = "<system-reminder>Warning: the code is empty.</system-reminder>";
    struct Case {
        const char* label;
        std::string code;
        JSON input;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "first 2000 by default", numberedCode(2500), JSON::object(), numberedRead(1, 2000) },
        { "from an offset to the end", numberedCode(2500), { { "offset", 2001 } }, numberedRead(2001, 2500) },
        { "offset beyond the end", numberedCode(2500), { { "offset", 3000 } }, reminder2500 },
        { "offset as text is ignored", numberedCode(20), { { "offset", "10" } }, numberedRead(1, 20) },
        { "offset as a fraction is ignored", numberedCode(20), { { "offset", 10.5 } }, numberedRead(1, 20) },
        { "offset 0 starts at line 1", numberedCode(3), { { "offset", 0 } }, numberedRead(1, 3) },
        { "negative offset starts at line 1", numberedCode(3), { { "offset", -4 } }, numberedRead(1, 3) },
        { "smallest offset", numberedCode(3), { { "offset", int64Min } }, numberedRead(1, 3) },
        { "offset and limit", numberedCode(20), { { "offset", 5 }, { "limit", 3 } }, numberedRead(5, 7) },
        { "limit as a fraction is ignored", numberedCode(5), { { "limit", 2.0 } }, numberedRead(1, 5) },
        { "largest limit", numberedCode(5), { { "offset", 2 }, { "limit", int64Max } }, numberedRead(2, 5) },
        { "largest offset and limit", numberedCode(5), { { "offset", int64Max }, { "limit", int64Max } },
            fmt::format("<system-reminder>Warning: the code is shorter than the provided offset ({}). The code has 5 "
                        "lines.</system-reminder>",
                int64Max) },
        { "whole number beyond 64 bits is not an integer", numberedCode(3), { { "offset", std::uint64_t(int64Max) + 1 } },
            numberedRead(1, 3) },
        { "zero limit", numberedCode(5), { { "limit", 0 } },
            "<system-reminder>Warning: the code is shorter than the provided offset (1). The code has 5 lines.</system-reminder>" },
        { "negative limit", numberedCode(5), { { "offset", 3 }, { "limit", -1 } },
            "<system-reminder>Warning: the code is shorter than the provided offset (3). The code has 5 lines.</system-reminder>" },
        { "fenced code reads without its fence", "```swift\nlet a = 1\n```", JSON::object(), "     1\tlet a = 1" },
        { "whitespace only is empty", "  \n \n\t ", JSON::object(), empty },
        { "empty", "", { { "offset", 5 } }, empty },
        { "empty lines are kept", "a\n\n\nb", JSON::object(), "     1\ta\n     2\t\n     3\t\n     4\tb" },
    };
    const CodeReadTool tool;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto snapshot = snapshotWithCode(c.code);
        const auto [result, after] = runTool(tool, c.input, snapshot);
        EXPECT_FALSE(result.isError);
        EXPECT_EQ(result.content, c.expected);
        // Reading must not alter the snapshot, whichever reminder or range it answers with.
        EXPECT_EQ(after, snapshot);
    }
}

TEST(CodeReadTool, NumbersAreSixWideAndWiderNumbersTakeTheirWidth)
{
    std::string code;
    // The last line is number 1234567, one digit wider than the six columns, which shows that the
    // width is a minimum: the number is neither cut nor separated differently from its text.
    for (int i = 1; i <= 1234567; ++i)
        code += i == 1 ? "x" : "\nx";
    const CodeReadTool tool;
    // The text is over two million bytes, so it is moved instead of copied, and one snapshot
    // serves all three reads. The variable code must not be relied on after this line.
    const auto snapshot = snapshotWithCode(std::move(code));
    const std::vector<std::pair<std::int64_t, std::string>> cases {
        { 7, "     7\tx" },
        { 123456, "123456\tx" },
        { 1234567, "1234567\tx" },
    };
    for (const auto& [line, expected] : cases) {
        // A limit of 1 keeps the answer to a single line, so the padding can be compared exactly.
        const auto [result, after] = runTool(tool, { { "offset", line }, { "limit", 1 } }, snapshot);
        EXPECT_EQ(result.content, expected);
    }
}

} // namespace vorlix::codeReadToolTests
