// read_docs and search_docs as an agent reaches them: JSON-RPC lines to the real vorlix-mcp,
// relayed over the command socket to a registry that holds them, over the fixture index.
#include "AgentTool/AgentToolHarness.h"
#include "Support/DocumentationIndexFixture.h"
#include "Tools/DocsTools/DocumentationTools.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace vorlix;
using namespace vorlix::test;

namespace {

// Set by hand so that the tools search the fixture index whatever machine the tests run on.
const DocumentationPlatform appleSiliconOn26 { DocumentationPlatform::Processor::appleSilicon, 26 };

// No provider of the application offers these tools yet; this one does, for the test.
FakeApp::Tools documentationTools(DocumentationPlatform platform)
{
    // The platform is captured by value, because the returned function outlives this call. What
    // the application has seen is of no use to these tools and is ignored.
    return [platform](std::shared_ptr<FakeApp::Seen>) -> std::vector<std::shared_ptr<const Tool>> {
        return { std::make_shared<ReadDocsTool>(platform), std::make_shared<SearchDocsTool>(platform) };
    };
}

// One tools/call request as a line. The id is how the test finds the answer again, so it must
// differ within a conversation and must not be 0, which the handshake uses.
std::string call(int id, const std::string& tool, const JSON& arguments)
{
    return writeJSON(JSON { { "jsonrpc", "2.0" }, { "id", id }, { "method", "tools/call" },
               { "params", { { "name", tool }, { "arguments", arguments } } } })
        + "\n";
}

// The relay's answers by id, after an MCP handshake and the given requests.
std::map<int, JSON> converse(const FakeApp& app, const std::string& requests)
{
    // All lines are handed over at once, handshake first. The initialize request has id 0 and gets
    // an answer of its own; the notification has no id and gets none. The map therefore holds one
    // entry more than the requests passed in.
    const std::string input
        = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"agent","version":"1"}}})"
          "\n"
          R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
          "\n"
        + requests;
    const auto run = runAgentTool({ agentToolPath() }, app.environment("docs-project"), input);
    // The relay must end by itself with status 0 after its input is used up; what it wrote to
    // standard error is shown if it does not.
    EXPECT_EQ(run.status, Process::ExitStatus::exited(0)) << run.standardError;
    std::map<int, JSON> answers;
    std::istringstream lines(run.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        const auto answer = JSON::parse(line);
        // Keyed by id, so the answers may come back in any order. An answer without a numeric id
        // makes get<int>() throw and fails the test.
        answers[answer["id"].get<int>()] = answer;
    }
    return answers;
}

// Adds nothing to the fixture; it gives this suite its own name.
class DocumentationToolsEndToEnd : public DocumentationIndexFixture { };

TEST_F(DocumentationToolsEndToEnd, AnAgentListsSearchesAndReadsThroughVorlixMcp)
{
    FakeApp app { documentationTools(appleSiliconOn26) };
    // Six requests in one conversation: a listing, a search, a read under the prefixed name, a
    // filtered search, and two that must fail.
    const auto answers = converse(app,
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
        "\n" + call(2, "search_docs", { { "query", "stacks line up views" } })
            + call(3, "mcp__vorlix__read_docs", { { "identifier", kDocument } })
            + call(4, "search_docs", { { "query", "views" }, { "frameworks", { " MapKit " } }, { "limit", 3 } })
            + call(5, "read_docs", { { "identifier", "SwiftUI/Nope' OR '1'='1" } }) + call(6, "search_docs", { { "limit", 2 } }));
    // The six requests and the handshake.
    ASSERT_EQ(answers.size(), 7u);

    std::vector<std::string> listed;
    for (const auto& tool : answers.at(1)["result"]["tools"])
        listed.push_back(tool["name"]);
    EXPECT_EQ(listed, (std::vector<std::string> { "read_docs", "search_docs" }));
    // Index 1 is search_docs, as the order checked above shows. The schema has to come through the
    // socket and the relay unchanged.
    EXPECT_EQ(answers.at(1)["result"]["tools"][1]["inputSchema"], SearchDocsTool().inputSchema());

    // A search: the text is the compact JSON of the structured content, and no entry has text.
    const JSON& searched = answers.at(2)["result"];
    EXPECT_FALSE(searched.contains("isError"));
    ASSERT_EQ(searched["content"].size(), 1u);
    EXPECT_EQ(searched["content"][0]["text"].get<std::string>(), writeJSON(searched["structuredContent"]));
    // The slash appears as \/ because the text is searched as it was written, before any JSON
    // parsing.
    EXPECT_NE(searched["content"][0]["text"].get<std::string>().find(R"("id":"SwiftUI\/Stacks")"), std::string::npos);
    // A set, so the ranking is left open and just the pages found are checked.
    std::set<std::string> found;
    for (const auto& result : searched["structuredContent"]["results"]) {
        EXPECT_TRUE(result["score"].is_number());
        EXPECT_FALSE(result["entry"].contains("content")) << result;
        found.insert(result["entry"]["id"].get<std::string>());
    }
    EXPECT_EQ(found, (std::set<std::string> { "MapKit/Maps", "SwiftUI/Color", "SwiftUI/Stacks" }));

    // A read: the whole page, its sections appended.
    const JSON& read = answers.at(3)["result"];
    EXPECT_FALSE(read.contains("isError"));
    // Compared as a whole, so a member too many would fail as well as a missing one.
    EXPECT_EQ(read["structuredContent"],
        (JSON { { "id", kDocument }, { "framework", "SwiftUI" }, { "kind", "article" }, { "title", "Stacks" },
            { "content", mergedContent() } }));
    EXPECT_EQ(read["content"][0]["text"].get<std::string>(), writeJSON(read["structuredContent"]));

    // Frameworks are trimmed before they filter.
    const auto& maps = answers.at(4)["result"]["structuredContent"]["results"];
    // The filter was given as " MapKit ", and one match shows that the spaces were removed;
    // compared as it stands, it would match no framework.
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["entry"], JSON::parse(R"({"id":"MapKit/Maps","framework":"MapKit","kind":"article","title":"Displaying maps"})"));

    // Failures come back as tool results, the identifier taken as data.
    EXPECT_EQ(answers.at(5)["result"],
        JSON::parse(
            R"({"content":[{"type":"text","text":"[assetNotFound] No documentation entry was found for SwiftUI/Nope' OR '1'='1"}],"isError":true})"));
    // This request also had a limit of 2, below the minimum, but the missing query is reported
    // first.
    EXPECT_EQ(
        answers.at(6)["result"], JSON::parse(R"({"content":[{"type":"text","text":"Missing required argument 'query'"}],"isError":true})"));
}

TEST_F(DocumentationToolsEndToEnd, ThisBuildOnLinuxAnswersWithItsPlatformsText)
{
    // Here the platform is the one the tests were built for, so no index is consulted.
    FakeApp app { documentationTools(DocumentationPlatform::current()) };
    const auto answers
        = converse(app, call(1, "search_docs", { { "query", "stacks" } }) + call(2, "read_docs", { { "identifier", kDocument } }));
    // Two requests and the handshake.
    ASSERT_EQ(answers.size(), 3u);
#if defined(__aarch64__)
    // An ARM build passes as Apple silicon, but its system version counts as 0, so the version is
    // what it lacks.
    const std::string needs = "macOS 26 or newer.";
#else
    // Any other build already fails on the processor, which is checked before the version.
    const std::string needs = "Apple silicon.";
#endif
    EXPECT_EQ(answers.at(1)["result"]["content"][0]["text"], "Apple Developer Documentation search requires " + needs);
    EXPECT_EQ(answers.at(2)["result"]["content"][0]["text"], "Apple Developer Documentation lookup requires " + needs);
    EXPECT_EQ(answers.at(2)["result"]["isError"], true);
}

TEST_F(DocumentationToolsEndToEnd, WithoutTheAssetEveryCallSaysSo)
{
    // Done before the application starts, so the tools find no index from the first call on.
    std::filesystem::remove_all(DocumentationAssetLocator::defaultAssetRootURL());
    // The platform must be a supported one; otherwise the platform's refusal would come first and
    // hide the missing asset.
    FakeApp app { documentationTools(appleSiliconOn26) };
    const auto answers
        = converse(app, call(1, "search_docs", { { "query", "stacks" } }) + call(2, "read_docs", { { "identifier", kDocument } }));
    ASSERT_EQ(answers.size(), 3u);
    for (int id : { 1, 2 }) {
        EXPECT_EQ(answers.at(id)["result"]["isError"], true);
        // Matched in part, since the message goes on after these words.
        EXPECT_NE(
            answers.at(id)["result"]["content"][0]["text"].get<std::string>().find("[assetNotFound] Documentation asset root is missing"),
            std::string::npos)
            << answers.at(id);
    }
}

} // namespace
