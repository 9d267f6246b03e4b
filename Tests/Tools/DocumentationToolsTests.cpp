/*
 * Checks the two documentation tools directly, with no index: their published descriptions, how
 * they decode arguments and what they answer on a platform that lacks the index. The tests rest on
 * one order of steps: arguments are decoded first, then the platform is checked, and an index is
 * looked for last. On an unsupported platform the fixed refusal therefore shows that the arguments
 * were accepted, while an argument error shows up whatever the platform.
 */
#include "Support/AwaitTask.h"
#include "Tools/DocsTools/DocumentationTools.h"

#include <gtest/gtest.h>

namespace vorlix::documentationToolsTests {

using namespace vorlix;
using namespace std::chrono_literals;

namespace {

using Processor = DocumentationPlatform::Processor;
// The system is recent enough, so the processor alone is the reason for refusal.
const DocumentationPlatform intel { Processor::intel, 26 };
// The reverse: the right processor on a system below 26.
const DocumentationPlatform olderSystem { Processor::appleSilicon, 15 };
// Passes both platform checks, so a call with valid arguments would go on to the index.
const DocumentationPlatform full { Processor::appleSilicon, 26 };

// Goes through the Tool interface, so the decoding of raw JSON is tested along with the call. No
// value means that the caller sent no arguments.
MCPCallToolResult invoke(const Tool& tool, std::optional<JSON> arguments)
{
    return test::awaitTask(tool.invoke(std::move(arguments)), 5s);
}

TEST(DocumentationTools, NamesDescriptionsAndSchemasAreExact)
{
    const ReadDocsTool read;
    const SearchDocsTool search;
    // The whole description is compared, so a change of wording that agents would see fails here.
    EXPECT_EQ(read.mcpToolDescription(),
        JSON::parse(
            R"({"name":"read_docs","description":"Reads an Apple developer documentation page. Specify the documentation page to read with an identifier returned by the `search_docs` tool (e.g., \"/documentation/SwiftUI/Color\").","inputSchema":{"type":"object","properties":{"identifier":{"type":"string","description":"The identifier of the documentation page to read"}},"required":["identifier"],"additionalProperties":false}})"));
    EXPECT_EQ(search.mcpToolDescription(),
        JSON::parse(
            R"({"name":"search_docs","description":"Searches Apple Developer Documentation using semantic matching.","inputSchema":{"type":"object","properties":{"query":{"type":"string","description":"The search query"},"frameworks":{"type":"array","description":"Framework(s) to search in. Searches all frameworks if not specified.","items":{"type":"string"}},"limit":{"type":"integer","description":"Maximum number of results to return. Defaults to 10.","minimum":3,"maximum":20}},"required":["query"],"additionalProperties":false}})"));
    // Member order is part of what the agents see.
    std::vector<std::string> order;
    // Kept in a named variable because the loop walks a part of it; taken from a temporary, that
    // part could be gone before the first turn.
    const JSON schema = search.inputSchema();
    for (const auto& [key, value] : schema["properties"].items())
        order.push_back(key);
    EXPECT_EQ(order, (std::vector<std::string> { "query", "frameworks", "limit" }));
}

TEST(DocumentationTools, SearchArgumentsAreDecodedAlikeOnEveryPlatform)
{
    // The intel tool's answer once its arguments have been accepted, used below as the sign of
    // success.
    const std::string refused = "Apple Developer Documentation search requires Apple silicon.";
    struct Case {
        std::optional<JSON> arguments;
        std::string text; // the refusal when the arguments are accepted
    };
    // The limits 3 and 20 are accepted and 2 and 21 are not, so both ends are included. A whole
    // number too large for a signed 64-bit integer is still reported as out of range, while 7.5,
    // "5" and null are of the wrong type. A null prints as nothing, hence the message that ends
    // after "got ". An empty frameworks list is valid.
    const std::vector<Case> cases {
        { JSON::parse(R"({"query":"navigation stack"})"), refused },
        { JSON::parse(R"({"query":"q","limit":3})"), refused },
        { JSON::parse(R"({"query":"q","limit":20})"), refused },
        { JSON::parse(R"({"query":"q","frameworks":[]})"), refused },
        { JSON::parse(R"({"query":"q","frameworks":["MapKit","SwiftUI"]})"), refused },
        { JSON::parse(R"({"query":"q","limit":2})"), "Invalid argument 'limit': must be between 3 and 20" },
        { JSON::parse(R"({"query":"q","limit":21})"), "Invalid argument 'limit': must be between 3 and 20" },
        { JSON::parse(R"({"query":"q","limit":-4})"), "Invalid argument 'limit': must be between 3 and 20" },
        { JSON::parse(R"({"query":"q","limit":18446744073709551615})"), "Invalid argument 'limit': must be between 3 and 20" },
        { JSON::parse(R"({"query":"q","limit":7.5})"), "Invalid argument 'limit': expected Int, got 7.5" },
        { JSON::parse(R"({"query":"q","limit":"5"})"), "Invalid argument 'limit': expected Int, got 5" },
        { JSON::parse(R"({"query":"q","limit":null})"), "Invalid argument 'limit': expected Int, got " },
        { JSON::parse(R"({"query":"q","frameworks":"MapKit"})"), "Invalid argument 'frameworks': expected [String], got MapKit" },
        { JSON::parse(R"({"query":"q","frameworks":["MapKit",1]})"),
            "Invalid argument 'frameworks': expected [String], got " + toolValueText(JSON::parse(R"(["MapKit",1])")) },
        { JSON::parse(R"({"query":5})"), "Invalid argument 'query': expected String, got 5" },
        { JSON::parse(R"({"frameworks":["MapKit"]})"), "Missing required argument 'query'" },
        { std::nullopt, "Missing required argument 'query'" },
        // The first failing member is the one reported.
        { JSON::parse(R"({"frameworks":"MapKit","limit":1})"), "Missing required argument 'query'" },
        { JSON::parse(R"({"query":"q","frameworks":"MapKit","limit":1})"), "Invalid argument 'frameworks': expected [String], got MapKit" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments ? c.arguments->dump() : "absent");
        // On intel both kinds of case end in an error result, so isError below holds for accepted
        // arguments too and the text tells them apart.
        const auto result = invoke(SearchDocsTool(intel), c.arguments);
        EXPECT_EQ(result.firstText(), c.text);
        EXPECT_EQ(result.isError, true);
        EXPECT_EQ(result.structuredContent, std::nullopt);
        // An argument error reads the same on every platform, before any index is looked for.
        if (c.text != refused) {
            // The full platform would go on to the index, so getting the same text there shows
            // that decoding comes first.
            for (const auto& platform : { olderSystem, full })
                EXPECT_EQ(invoke(SearchDocsTool(platform), c.arguments).firstText(), c.text);
        }
    }
}

TEST(DocumentationTools, APlatformWithoutTheIndexAnswersItsFixedText)
{
    struct Case {
        DocumentationPlatform platform;
        std::string read;
        std::string search;
    };
    // Version 25 is the last one refused. Intel is refused for its processor even at version 0,
    // which shows that the processor is checked before the system.
    const std::vector<Case> cases {
        { { Processor::intel, 26 }, "Apple Developer Documentation lookup requires Apple silicon.",
            "Apple Developer Documentation search requires Apple silicon." },
        { { Processor::intel, 0 }, "Apple Developer Documentation lookup requires Apple silicon.",
            "Apple Developer Documentation search requires Apple silicon." },
        { { Processor::appleSilicon, 25 }, "Apple Developer Documentation lookup requires macOS 26 or newer.",
            "Apple Developer Documentation search requires macOS 26 or newer." },
        { { Processor::appleSilicon, 0 }, "Apple Developer Documentation lookup requires macOS 26 or newer.",
            "Apple Developer Documentation search requires macOS 26 or newer." },
    };
    for (const auto& c : cases) {
        // The arguments are valid, so the platform is all that can be refused. The complete result
        // is compared, including the error mark set by the second argument of text().
        EXPECT_EQ(invoke(ReadDocsTool(c.platform), JSON { { "identifier", "SwiftUI/Color" } }), MCPCallToolResult::text(c.read, true));
        EXPECT_EQ(invoke(SearchDocsTool(c.platform), JSON { { "query", "color" } }), MCPCallToolResult::text(c.search, true));
    }
    // Without arguments, the missing member is named, not the missing arguments.
    EXPECT_EQ(invoke(ReadDocsTool(intel), std::nullopt).firstText(), "Missing required argument 'identifier'");
    // Even on intel the wrong type is reported and not the platform, because decoding comes first.
    EXPECT_EQ(
        invoke(ReadDocsTool(intel), JSON { { "identifier", 7 } }).firstText(), "Invalid argument 'identifier': expected String, got 7");

    // This build counts as what it was built for, on a system older than macOS 26.
    const auto here = DocumentationPlatform::current();
    // Zero lies below 26, so a build for ARM is refused for its system and not for its processor.
    EXPECT_EQ(here.systemMajorVersion, 0);
#if defined(__aarch64__)
    EXPECT_EQ(here.processor, Processor::appleSilicon);
#else
    EXPECT_EQ(here.processor, Processor::intel);
#endif
}

} // namespace

} // namespace vorlix::documentationToolsTests
