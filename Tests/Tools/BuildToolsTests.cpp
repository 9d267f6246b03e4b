/*
 * Checks the build, build log and widget preview tools through their public call: each is built on
 * a coroutine that stands in for the real work, invoked with JSON arguments, and judged by the
 * answer it gives. Failures are expected as answers marked as errors, with an exact text or
 * prefix, and not as exceptions that reach the test.
 */
#include "Support/AwaitTask.h"
#include "Tools/BuildTools/BuildTools.h"

#include <gtest/gtest.h>

using namespace vorlix;
using namespace std::chrono_literals;

namespace {

MCPCallToolResult invoke(const Tool& tool, std::optional<JSON> arguments)
{
    return test::awaitTask(tool.invoke(std::move(arguments)), 5s);
}

// The captured entries live in the lambda, not in the coroutine's frame, so the tool must outlive
// its task. A temporary tool does, since invoke() waits for the task within the same expression.
GetBuildLogTool logTool(std::vector<std::string> entries)
{
    return GetBuildLogTool([entries](std::stop_token) -> Task<std::vector<std::string>> { co_return std::vector<std::string>(entries); });
}

BuildProjectTool buildTool(std::vector<Diagnostic> diagnostics, bool fails = false)
{
    return BuildProjectTool([diagnostics, fails](std::stop_token) -> Task<std::vector<Diagnostic>> {
        if (fails)
            throw GenericError("Build is not available");
        co_return std::vector<Diagnostic>(diagnostics);
    });
}

} // namespace

TEST(BuildTools, ABuildAnswersItsOutcomeAsTextAndStructuredContent)
{
    const auto success = invoke(buildTool({}), std::nullopt);
    EXPECT_EQ(success.firstText(), R"({"result":"success","diagnostics":[]})");
    EXPECT_EQ(success.structuredContent, JSON::parse(R"({"result":"success","diagnostics":[]})"));
    EXPECT_EQ(success.isError, false);

    // One diagnostic classified as an error turns the result into a failure. Its two empty
    // optionals are left out of the JSON, and an argument the tool does not know is ignored.
    const auto failure = invoke(
        buildTool({ Diagnostic { Diagnostic::Classification::error, std::nullopt, std::nullopt, "boom" } }), JSON { { "ignored", 1 } });
    EXPECT_EQ(failure.firstText(), R"({"result":"failure","diagnostics":[{"classification":"error","message":"boom"}]})");
    EXPECT_EQ(failure.isError, true);

    EXPECT_EQ(invoke(buildTool({}, true), JSON::object()), MCPCallToolResult::text("Build is not available", true));
}

TEST(BuildTools, BuildLogFilters)
{
    // The near misses matter: "b.swift.txt" must not pass "*.swift", "buildlog" has no character
    // for the "?" of "build?log", and "x" would match "[x]" if brackets formed a set.
    const std::vector<std::string> log
        = { "a.swift", "b.swift.txt", "build log", "build-log", "buildlog", "[x]", "x", "error: one", "/tmp/a" };
    struct Case {
        JSON arguments;
        std::string text;
    };
    // When both filters are given, a line must pass both: "*o*" keeps the three build lines and
    // "error: one", then "^b" drops the last.
    const Case cases[] = {
        { JSON::object(), R"(["a.swift","b.swift.txt","build log","build-log","buildlog","[x]","x","error: one","\/tmp\/a"])" },
        { JSON { { "glob", "*.swift" } }, R"(["a.swift"])" },
        { JSON { { "glob", "build?log" } }, R"(["build log","build-log"])" },
        { JSON { { "glob", "[x]" } }, R"(["[x]"])" },
        { JSON { { "pattern", "error:" } }, R"(["error: one"])" },
        { JSON { { "glob", "*o*" }, { "pattern", "^b" } }, R"(["build log","build-log","buildlog"])" },
        { JSON { { "glob", "nothing" } }, "[]" },
    };
    for (const auto& c : cases) {
        const auto result = invoke(logTool(log), c.arguments);
        EXPECT_EQ(result, MCPCallToolResult::text(c.text)) << c.arguments.dump();
    }
}

TEST(BuildTools, BuildLogFailures)
{
    // An empty log is reported before the pattern is looked at; the same bad pattern gets the
    // regex error once there is a line.
    EXPECT_EQ(invoke(logTool({}), JSON { { "pattern", "(" } }), MCPCallToolResult::text("Build log is unavailable.", true));
    const auto badPattern = invoke(logTool({ "x" }), JSON { { "pattern", "(" } });
    // Only the prefix is compared, as the rest may be worded by the regex library.
    EXPECT_TRUE(badPattern.firstText()->starts_with("Invalid regex pattern: "));
    EXPECT_EQ(badPattern.isError, true);
    EXPECT_EQ(
        invoke(logTool({ "x" }), JSON { { "glob", 3 } }), MCPCallToolResult::text("Invalid argument 'glob': expected String, got 3", true));
    EXPECT_EQ(invoke(logTool({ "x" }), JSON { { "pattern", false } }),
        MCPCallToolResult::text("Invalid argument 'pattern': expected String, got false", true));
}

TEST(BuildTools, GlobsBecomeAnchoredExpressionsWithOnlyTwoWildcards)
{
    EXPECT_EQ(GetBuildLogTool::globRegularExpression("*.swift"), "^.*\\.swift$");
    EXPECT_EQ(GetBuildLogTool::globRegularExpression("a?(b)[c]{d}|e+^$\\"), "^a.\\(b\\)\\[c\\]\\{d\\}\\|e\\+\\^\\$\\\\$");
}

TEST(BuildTools, WidgetArgumentsAreReadInOrderAndMustNotBeBlank)
{
    std::vector<std::string> received;
    AddWidgetToPreviewTool tool([&received](std::string e, std::string c, std::string w, std::stop_token) -> Task<std::vector<Diagnostic>> {
        received = { e, c, w };
        co_return std::vector<Diagnostic> {};
    });
    // The third case has a wrong container and no widget at all; the answer names the container,
    // which shows the order of reading.
    const std::pair<std::optional<JSON>, std::string> failures[] = {
        { std::nullopt, "Missing arguments" },
        { JSON::object(), "Missing required argument 'extension_bundle_identifier'" },
        { JSON { { "extension_bundle_identifier", "e" }, { "container_bundle_identifier", 1 } },
            "Invalid argument 'container_bundle_identifier': expected String, got 1" },
        { JSON { { "extension_bundle_identifier", "e" }, { "container_bundle_identifier", "c" }, { "widget_identifier", "   " } },
            "Invalid argument 'widget_identifier': must not be empty" },
    };
    for (const auto& [arguments, text] : failures)
        EXPECT_EQ(invoke(tool, arguments), MCPCallToolResult::text(text, true));
    EXPECT_TRUE(received.empty());
    // Blank means spaces only: " k " is accepted and arrives untrimmed.
    const auto ok = invoke(
        tool, JSON { { "extension_bundle_identifier", "e" }, { "container_bundle_identifier", "c" }, { "widget_identifier", " k " } });
    EXPECT_EQ(ok.isError, false);
    EXPECT_EQ(received, (std::vector<std::string> { "e", "c", " k " }));
}
