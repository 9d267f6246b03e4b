#include "StandIns/XcodeTools/SwiftSourceCheck.h"

#include <gtest/gtest.h>

namespace vorlix::standin {
namespace {

using Finding = SwiftSourceCheck::Finding;
using Severity = Finding::Severity;

std::vector<std::string> described(const std::vector<Finding>& findings)
{
    std::vector<std::string> lines;
    for (const auto& finding : findings)
        lines.push_back(std::string(finding.severity == Severity::error ? "error " : "warning ") + std::to_string(finding.line) + ":"
            + std::to_string(finding.column) + " " + finding.message);
    return lines;
}

TEST(SwiftSourceCheck, FindsDirectivesAndSyntaxErrorsAtTheirPlaces)
{
    struct Case {
        std::string name;
        std::string source;
        std::vector<Finding> expected;
    };
    const std::vector<Case> cases {
        { "valid code", "import SwiftUI\n\nstruct A: View {\n    var body: some View { Text(\"a\") }\n}\n", {} },
        { "an empty file", "", {} },
        { "directives with escapes, indented by a tab",
            "#warning(\"say \\\"when\\\"\")\nfunc f() {\n\t#error(\"no \\u{1F44B} yet\")\n}\n",
            { { Severity::warning, 1, 1, "say \"when\"" }, { Severity::error, 3, 2, "no \xF0\x9F\x91\x8B yet" } } },
        { "directives among a type's members",
            "struct A {\n    #warning(\"later\")\n    let a = 1\n    #error(\"never\")\n}\n",
            { { Severity::warning, 2, 5, "later" }, { Severity::error, 4, 5, "never" } } },
        { "a directive whose message is no literal", "let a = 1\n  #error(a)\n", { { Severity::error, 2, 3, "expected string literal in #error directive" } } },
        { "a closing brace too many", "let a = 1\n}\n", { { Severity::error, 2, 1, "unexpected code '}'" } } },
        { "a brace never closed", "struct A {\n    let a = 1\n", { { Severity::error, 3, 1, "expected '}'" } } },
        { "a parenthesis never closed", "func f() {\n    let x = (1 + 2\n}\n", { { Severity::error, 2, 19, "expected ')'" } } },
        // A directive inside a comment or a string is text, not a directive.
        { "directives that are not", "// #error(\"no\")\nlet s = \"#error(\\\"no\\\")\"\n/* #warning(\"no\") */\n", {} },
    };
    for (const auto& [name, source, expected] : cases) {
        SCOPED_TRACE(name);
        const auto check = SwiftSourceCheck::check(source);
        EXPECT_EQ(described(check.findings), described(expected));
        EXPECT_EQ(check.hasErrors(), std::any_of(expected.begin(), expected.end(), [](const Finding& f) { return f.severity == Severity::error; }));
    }
}

TEST(SwiftSourceCheck, TakesTheAppsTextsFromLiteralCallsInSourceOrder)
{
    const auto check = SwiftSourceCheck::check(R"(import SwiftUI

struct ContentView: View {
    let name = "x"
    var body: some View {
        VStack {
            Text("Hello, \(name)!")
            Text(name)
            Text("Tab\there")
        }
        .onAppear {
            print("appeared", 2)
            print(name)
            fatalError("first")
            fatalError("second")
        }
    }
}

func later() {
    print("""
        multi
          line
        """)
}
)");
    EXPECT_TRUE(check.findings.empty());
    EXPECT_EQ(check.content.screenTexts, (std::vector<std::string> { "Hello, \\(name)!", "Tab\there" }));
    EXPECT_EQ(check.content.consoleLines, (std::vector<std::string> { "appeared", "multi\n  line" }));
    EXPECT_EQ(check.content.fatalError, "first");
}

TEST(SwiftSourceCheck, ASourceTheGrammarCannotReadInTimeIsOneErrorAtItsStart)
{
    // A few hundred bytes on which the grammar's error recovery runs for minutes.
    const std::string source = std::string("Text(\"cval   u)") + std::string(17, '\xff') + "L#\xff\xff\xff\twarning(\"say \\\"when\\\"\")\n"
        + "func f() {\n\t#error(\"" + std::string(14, '\0') + "no\x1bL" + std::string(14, '\x1b')
        + "import SwiftUI\n {\n       \x01 W*indowGroup { Tvalue_argc f() {\n\t#error(\"no\x1bL#\xff\xff\xff\xff''\").";
    const auto check = SwiftSourceCheck::check(source + "\n" + source);
    EXPECT_EQ(described(check.findings), (std::vector<std::string> { "error 1:1 the source could not be read as Swift in time" }));
    EXPECT_TRUE(check.hasErrors());
}

} // namespace
} // namespace vorlix::standin
