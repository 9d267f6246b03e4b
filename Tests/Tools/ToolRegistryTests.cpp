/*
 * Checks how the registry finds a tool by name, runs it, and turns bad arguments, unknown names
 * and failing work into error results. Most tests fill it with NamedTool, whose fixed answer shows
 * which instance ran, and go through the call helper, which waits for the task to finish. The last
 * test registers five real tools with callbacks that return empty answers, because it reads only
 * how the tools describe themselves.
 */
#include "Support/AwaitTask.h"
#include "Tools/BuildTools/BuildTools.h"
#include "Tools/IconTools/IconTools.h"
#include "Tools/Registry/VorlixMCPToolRegistry.h"

#include <gtest/gtest.h>

using namespace vorlix;
using namespace std::chrono_literals;

namespace {

// Names itself and says which instance answered.
class NamedTool : public TypedTool<NamedTool> {
public:
    // The checked form of the raw JSON. call takes this type and not the JSON, so bad input is
    // rejected in make before the tool's work begins.
    struct Arguments {
        std::string glob;
        static Arguments make(const std::optional<JSON>& arguments)
        {
            // Absent arguments and an empty object are told apart: the first stops here with
            // "Missing arguments", the second goes on to requiredString and is reported as a
            // missing 'glob'.
            if (!arguments)
                throw ToolArgumentError(ToolArgumentError::missingArguments {});
            // Only presence and type are checked, so an empty glob passes; the shared-name test
            // below relies on that.
            return { Tool::requiredString("glob", *arguments) };
        }
    };
    NamedTool(std::string name, std::string answer, bool fails = false)
        : m_name(std::move(name))
        , m_answer(std::move(answer))
        , m_fails(fails)
    { }
    std::string name() const override { return m_name; }
    std::string description() const override { return "d"; }
    JSON inputSchema() const override { return JSON { { "type", "object" } }; }
    Task<MCPCallToolResult> call(Arguments, std::stop_token) const
    {
        // The co_return below makes the whole function a coroutine, so this is thrown inside the
        // task and not at the call that creates it.
        if (m_fails)
            throw GenericError("the work failed");
        co_return MCPCallToolResult::text(m_answer);
    }

private:
    std::string m_name, m_answer;
    bool m_fails;
};

MCPCallToolResult call(const VorlixMCPToolRegistry& registry, std::string name, std::optional<JSON> arguments)
{
    // The registry is taken by reference and the wait is finished before returning, so a temporary
    // such as call(twoTools(), ...) lives long enough for the task that uses it.
    return test::awaitTask(registry.callTool(std::move(name), std::move(arguments)), 5s);
}

VorlixMCPToolRegistry twoTools()
{
    return { { std::make_shared<NamedTool>("generate_icon", "icon"), std::make_shared<NamedTool>("get_asc_auth", "asc") } };
}

} // namespace

TEST(ToolRegistry, FindsToolsByTheirNameOrFullNameExactly)
{
    const auto registry = twoTools();
    // A name matches either bare or with the complete "mcp__vorlix__" prefix. Case counts,
    // surrounding blanks are not trimmed, and half a prefix finds nothing. A null expectation
    // means that no tool may be found.
    const std::pair<std::string, const char*> cases[] = {
        { "generate_icon", "generate_icon" },
        { "mcp__vorlix__generate_icon", "generate_icon" },
        { "mcp__vorlix__get_asc_auth", "get_asc_auth" },
        { "mcp__vorlix__Generate_Icon", nullptr },
        { "vorlix__generate_icon", nullptr },
        { " generate_icon", nullptr },
        { "", nullptr },
    };
    for (const auto& [name, expected] : cases) {
        // The plain pointer does not own the tool, so the registry is kept in a local for as long
        // as the result is used.
        const Tool* tool = registry.tool(name);
        if (expected)
            EXPECT_TRUE(tool && tool->name() == expected) << name;
        else
            EXPECT_EQ(tool, nullptr) << name;
    }
}

TEST(ToolRegistry, UnknownToolIsAnErrorResultWithTheNameAsReceived)
{
    // An unknown name yields a result the caller can pass on, not an exception, and the name is
    // quoted as it was received.
    const auto result = call(twoTools(), "nope", JSON::object());
    EXPECT_EQ(result, MCPCallToolResult::text("Unknown tool: nope", true));
    // Fixes the encoded form to the character: the order of the keys, and no key for structured
    // content when there is none.
    EXPECT_EQ(JSONEncoder().encode(result), R"({"content":[{"type":"text","text":"Unknown tool: nope"}],"isError":true})");
}

TEST(ToolRegistry, ArgumentFailuresAndToolFailuresBecomeErrorResults)
{
    // The tool "t" works once its arguments are valid, while "bad" accepts its arguments and then
    // fails in its work, so the two kinds of failure are tested apart.
    VorlixMCPToolRegistry registry { { std::make_shared<NamedTool>("t", "ok"), std::make_shared<NamedTool>("bad", "", true) } };
    // The message shows the value as the JSON had it: 5 and 5.0 stay distinct and 0.1 gains no
    // extra digits. A null counts as a value of the wrong type, not as a missing key, and prints
    // as nothing, so that text ends in a blank after "got".
    const std::pair<std::optional<JSON>, std::string> cases[] = {
        { std::nullopt, "Missing arguments" },
        { JSON::object(), "Missing required argument 'glob'" },
        { JSON { { "glob", 5 } }, "Invalid argument 'glob': expected String, got 5" },
        { JSON { { "glob", 5.0 } }, "Invalid argument 'glob': expected String, got 5.0" },
        { JSON { { "glob", 0.1 } }, "Invalid argument 'glob': expected String, got 0.1" },
        { JSON { { "glob", true } }, "Invalid argument 'glob': expected String, got true" },
        { JSON { { "glob", nullptr } }, "Invalid argument 'glob': expected String, got " },
    };
    for (const auto& [arguments, text] : cases)
        EXPECT_EQ(call(registry, "t", arguments), MCPCallToolResult::text(text, true)) << text;
    // The thrown error's text becomes the whole answer, with nothing added in front.
    EXPECT_EQ(call(registry, "bad", JSON { { "glob", "x" } }), MCPCallToolResult::text("the work failed", true));
    EXPECT_EQ(call(registry, "t", JSON { { "glob", "x" } }), MCPCallToolResult::text("ok"));
}

TEST(ToolRegistry, NonEmptyStringsAreCheckedTrimmedButKeptAsGiven)
{
    // Trimming serves only the emptiness check. The value " kind " comes back with both blanks, so
    // a caller that wants it trimmed has to do that itself.
    EXPECT_EQ(Tool::requiredNonEmptyString("widget_identifier", JSON { { "widget_identifier", " kind " } }), " kind ");
    // Caught by hand because the error's text is checked too; FAIL covers the case where nothing
    // is thrown.
    try {
        Tool::requiredNonEmptyString("widget_identifier", JSON { { "widget_identifier", "  \n" } });
        FAIL();
    } catch (const ToolArgumentError& error) {
        EXPECT_EQ(error.description(), "Invalid argument 'widget_identifier': must not be empty");
    }
}

TEST(ToolRegistry, ASharedNameIsListedTwiceAndTheFirstAnswers)
{
    // Duplicate names are accepted. Lookup goes by registration order, so the second tool is
    // listed but cannot be reached by its name.
    VorlixMCPToolRegistry registry { { std::make_shared<NamedTool>("t", "first"), std::make_shared<NamedTool>("t", "second") } };
    EXPECT_EQ(registry.mcpTools().size(), 2u);
    EXPECT_EQ(call(registry, "t", JSON { { "glob", "" } }).firstText(), "first");
}

TEST(ToolRegistry, TheToolsDescribeThemselvesExactly)
{
    // The return type is written out because a coroutine's cannot be deduced.
    auto noBuild = [](std::stop_token) -> Task<std::vector<Diagnostic>> { co_return std::vector<Diagnostic> {}; };
    auto noLog = [](std::stop_token) -> Task<std::vector<std::string>> { co_return std::vector<std::string> {}; };
    auto noWidget = [](std::string, std::string, std::string, std::stop_token) -> Task<std::vector<Diagnostic>> {
        co_return std::vector<Diagnostic> {};
    };
    auto noAuth = [](std::stop_token) -> Task<GetASCAuthTool::ASCAuthResult> {
        co_return GetASCAuthTool::ASCAuthResult { GetASCAuthTool::notConfigured {} };
    };
    // The listing keeps this order, and the checks below depend on it: expected[i] is compared
    // with tools[i], and the long descriptions are read at 0, 1 and 4. A new tool placed in the
    // middle shifts them.
    VorlixMCPToolRegistry registry { {
        std::make_shared<GenerateIconTool>("/", GenerateIconTool::Drawing {}),
        std::make_shared<GetASCAuthTool>(noAuth),
        std::make_shared<BuildProjectTool>(noBuild),
        std::make_shared<GetBuildLogTool>(noLog),
        std::make_shared<AddWidgetToPreviewTool>(noWidget),
    } };
    const auto tools = registry.mcpTools();
    ASSERT_EQ(tools.size(), 5u);
    // The raw strings use the delimiter j because the texts contain a closing bracket followed by
    // a quote, as after star.fill, which would end a plain raw string too early.
    const char* expected[] = {
        R"j({"name":"generate_icon","inputSchema":{"type":"object","properties":{"symbol":{"type":"string","description":"The SF Symbol name (e.g., \"star.fill\")"},"output":{"type":"string","description":"The absolute path to the PNG to write"},"foreground":{"type":"string","description":"The foreground symbol color (defaults to \"white\")"},"background":{"type":"string","description":"The background gradient color (defaults to a random palette color)"}},"required":["symbol","output"],"additionalProperties":false}})j",
        R"j({"name":"get_asc_auth","inputSchema":{"type":"object","properties":{},"additionalProperties":false}})j",
        R"j({"name":"build_project","description":"Builds an Xcode project and waits until the build completes.","inputSchema":{"type":"object","properties":{},"additionalProperties":false}})j",
        R"j({"name":"get_build_log","description":"Gets the log of the current or most recently finished build.","inputSchema":{"type":"object","properties":{"glob":{"type":"string","description":"Glob to filter returned build log entries."},"pattern":{"type":"string","description":"Regex to filter returned build log entries."}},"additionalProperties":false}})j",
        R"j({"name":"add_widget_to_preview","inputSchema":{"type":"object","properties":{"extension_bundle_identifier":{"type":"string","description":"The bundle identifier of the WidgetKit extension target."},"container_bundle_identifier":{"type":"string","description":"The bundle identifier of the app that contains the widget extension."},"widget_identifier":{"type":"string","description":"The WidgetKit kind string from the widget configuration."}},"required":["extension_bundle_identifier","container_bundle_identifier","widget_identifier"],"additionalProperties":false}})j",
    };
    for (std::size_t i = 0; i < tools.size(); ++i) {
        JSON expectedTool = JSON::parse(expected[i]);
        // The expectations for the icon, authentication and widget tools leave the description
        // out. Copying in the tool's own text makes that key equal, so the comparison below still
        // covers everything else.
        if (!expectedTool.contains("description"))
            expectedTool["description"] = tools[i]["description"]; // long texts checked below
        // Both sides are written out and read back as nlohmann::json, which keeps object keys
        // sorted, so key order does not matter here. The order inside arrays such as "required"
        // still does.
        EXPECT_EQ(nlohmann::json::parse(tools[i].dump()), nlohmann::json::parse(expectedTool.dump())) << i;
    }
    const std::string icon = tools[0]["description"];
    EXPECT_TRUE(icon.starts_with("Generates a PNG app icon from an SF Symbol.\n\nUsage:\n- You should use"));
    EXPECT_TRUE(icon.ends_with("or a hex string (e.g., `#FF0000`)"));
    const std::string asc = tools[1]["description"];
    // The three hex bytes are an em dash in UTF-8.
    EXPECT_NE(asc.find("automatically \xE2\x80\x94 credentials"), std::string::npos);
    EXPECT_NE(asc.find("\n\nReturns one of three statuses:\n- \"not_configured\""), std::string::npos);
    EXPECT_TRUE(asc.ends_with("run: asc <subcommand> [flags]"));
    const std::string widget = tools[4]["description"];
    // Four line breaks mean five lines, with none after the last.
    EXPECT_EQ(std::count(widget.begin(), widget.end(), '\n'), 4);
    EXPECT_TRUE(widget.ends_with("- the user asks to see the widget"));
}
