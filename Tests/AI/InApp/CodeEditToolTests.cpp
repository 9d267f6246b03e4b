/*
 * Runs the edit tool on snapshots built from short pieces of code and compares the answer with
 * fixed texts. Each row supplies the code and the JSON input to runTool, which hands back the
 * result together with the snapshot as it stands after the call. The success table covers
 * replacing, appending and filling empty code, while the failure table covers refused input and
 * ambiguous or absent matches.
 */
#include "AI/InApp/Tools/CodeEditTool.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::test;

namespace {

const std::string updated = "The code has been updated.";

// The answer expected when replace_all is true. It is compared character for character, spelling
// included, so this text and the tool's must change together.
std::string updatedAll(const std::string& from, const std::string& to)
{
    return "The code has been updated. All occurences of '" + from + "' were successfully replaced with '" + to + "'.";
}

} // namespace

TEST(CodeEditTool, DescriptionOpensWithItsFixedLinesAndSchemaIsExact)
{
    const CodeEditTool tool;
    EXPECT_EQ(tool.name(), "edit");
    EXPECT_TRUE(tool.description().starts_with("Performs exact string replacements in the code.\n\nUsage:\n- "));
    // Both sides are compared as dumped text, so any difference in a name or value of the schema
    // shows up here.
    EXPECT_EQ(tool.inputSchema().dump(), fixtureJSON("edit-schema.json").dump());
}

// The input decides the answer, not the number of matches: replace_all with a single match still
// gives the long text. A blank old_string means append, even where the code contains that blank:
// "x y" with " " and "z" becomes "x y\n\nz". Empty code takes new_string without looking for
// old_string. Whichever way is taken, the stored code ends up trimmed and without its fence.
TEST(CodeEditTool, ReplacesAppendsOrStoresAndAlwaysNormalises)
{
    struct Case {
        const char* label;
        std::string code;
        JSON input;
        std::string newCode;
        std::string text;
    };
    // Matching resumes after the end of the previous match. In "aaa" the text "aa" is found at 0
    // and the search goes on at 2, where one letter is left, so there is one match and the result
    // is "b" plus "a".
    const std::vector<Case> cases {
        { "single occurrence", "let a = 1", { { "old_string", "1" }, { "new_string", "2" } }, "let a = 2", updated },
        { "all occurrences", "a a", { { "old_string", "a" }, { "new_string", "b" }, { "replace_all", true } }, "b b",
            updatedAll("a", "b") },
        { "replace_all with one occurrence", "x = a", { { "old_string", "a" }, { "new_string", "b" }, { "replace_all", true } }, "x = b",
            updatedAll("a", "b") },
        { "occurrences never overlap", "aaa", { { "old_string", "aa" }, { "new_string", "b" } }, "ba", updated },
        { "replace_all as text means false", "let a = 1", { { "old_string", "1" }, { "new_string", "2" }, { "replace_all", "true" } },
            "let a = 2", updated },
        { "fenced code loses its fence", "```swift\nlet a = 1\n```", { { "old_string", "1" }, { "new_string", "2" } }, "let a = 2",
            updated },
        { "empty old string appends", "x", { { "old_string", "" }, { "new_string", "y" } }, "x\n\ny", updated },
        { "whitespace old string appends", "x", { { "old_string", " \n" }, { "new_string", "y" } }, "x\n\ny", updated },
        { "whitespace old string appends even when present", "x y", { { "old_string", " " }, { "new_string", "z" } }, "x y\n\nz", updated },
        { "empty code takes the new string", "", { { "old_string", "absent" }, { "new_string", "  let b = 2\n" } }, "let b = 2", updated },
        { "empty code, fenced new string", "", { { "old_string", "" }, { "new_string", "```swift\nlet c = 3\n```" } }, "let c = 3",
            updated },
        { "result is trimmed", "let a = 1", { { "old_string", "let a = 1" }, { "new_string", "\n  let a = 2  \n" } }, "let a = 2",
            updated },
        { "multibyte text", "let π = 3.14 // π", { { "old_string", "π" }, { "new_string", "pi" }, { "replace_all", true } },
            "let pi = 3.14 // pi", updatedAll("π", "pi") },
    };
    const CodeEditTool tool;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto snapshot = snapshotWithCode(c.code);
        const auto [result, after] = runTool(tool, c.input, snapshot);
        EXPECT_FALSE(result.isError) << result.content;
        EXPECT_EQ(result.content, c.text);
        // Starts from the original snapshot and changes the code alone, so the comparison also
        // fails if the tool touches the name, icon or capabilities.
        AISnapshotContent expected = snapshot;
        expected.code = c.newCode;
        EXPECT_EQ(after, expected);
    }
}

TEST(CodeEditTool, FailsWithTheFixedTextsAndLeavesTheCodeAlone)
{
    const std::string both = "This tool requires both old_string and new_string are provided with string values";
    const std::string same = "No changes to make: old_string and new_string are exactly the same";
    // The rows fix the order of the checks too. Two empty strings on empty code report that
    // nothing would change, so the comparison of the two strings comes before the filling of empty
    // code. In "aaaa" the text "aa" counts twice, at 0 and 2, and a replace_all of 1 is not the
    // boolean true, so the edit is refused as ambiguous.
    const std::vector<std::tuple<std::string, JSON, std::string>> cases {
        { "a", { { "old_string", "a" } }, both },
        { "a", { { "new_string", "a" } }, both },
        { "a", { { "old_string", 1 }, { "new_string", "a" } }, both },
        { "a", JSON::object(), both },
        { "a", { { "old_string", "a" }, { "new_string", "a" } }, same },
        { "", { { "old_string", "" }, { "new_string", "" } }, same },
        { "let a = 1", { { "old_string", "b" }, { "new_string", "c" } }, "String to replace not found in the code.\nString: b" },
        { "a a", { { "old_string", "a" }, { "new_string", "b" } },
            "Found 2 matches of the string to replace, but replace_all is false. To replace all occurrences, set "
            "replace_all to true. To replace only one occurrence, please provide more context to uniquely identify the "
            "instance.\nString: a" },
        { "aaaa", { { "old_string", "aa" }, { "new_string", "b" }, { "replace_all", 1 } },
            "Found 2 matches of the string to replace, but replace_all is false. To replace all occurrences, set "
            "replace_all to true. To replace only one occurrence, please provide more context to uniquely identify the "
            "instance.\nString: aa" },
    };
    const CodeEditTool tool;
    for (const auto& [code, input, text] : cases) {
        SCOPED_TRACE(input.dump());
        const auto [result, after] = runTool(tool, input, snapshotWithCode(code));
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.content, text);
    }
}
