/*
 * Checks the words, symbols and flags that transcript cells show for tool calls, thinking and
 * compaction. Most tests describe a call as JSON messages, let rowsOf turn them into rows and
 * makeCellContent turn a row into content, and then compare the status line. Others call the
 * counting and title functions directly, or build an item by hand to set a state such as obsolete.
 * Capability names come from a resource folder whose environment variable is set during static
 * initialisation, ahead of the first lookup. MCP display names live in a shared cache, which the
 * test using them empties before and after.
 */
#include "AI/InApp/Tools/AvailableCapability.h"
#include "Service/MCP/MCPServerDisplayNameCache.h"
#include "Transcript/Cells/AppToolLines.h"
#include "Transcript/Cells/InlineMarkdown.h"
#include "Transcript/Cells/SearchToolLines.h"
#include "Transcript/Cells/ThinkingLines.h"
#include "Transcript/Cells/TitleText.h"
#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/Model/ConversationItems.h"
#include "Transcript/Model/ToolItems.h"
#include "TranscriptWidgetTestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdlib>

namespace vorlix {
namespace {

using namespace vorlix::test;
using Content = TranscriptCellContent;

// The capability catalogue the program ships, read once per process on first lookup.
const bool catalogueFolderSet = (::setenv("VORLIX_RESOURCES_DIR", VORLIX_TEST_RESOURCES_DIR, 1), true);

using ToolCellLines = TranscriptCellTest;

// One call of `tool` with `input`; its result when `result` is given.
std::vector<JSON> call(const std::string& id, const std::string& tool, const JSON& input, const std::optional<std::string>& result, bool isError = false)
{
    // The exchange is always built with a result, using an empty text as a filler when none is
    // given.
    auto messages = toolExchange(id, tool, input, result.value_or(""), isError);
    // An absent result means the call is still running, so the last message, which carries the
    // filler, is removed. An empty string is different: it is a finished call that returned
    // nothing.
    if (!result)
        messages.pop_back();
    return messages;
}

// Puts several calls one after another in a single turn. Neighbouring calls of one kind can then
// merge into one line, which is what the tests of runs look at.
std::vector<JSON> joined(std::initializer_list<std::vector<JSON>> calls)
{
    std::vector<JSON> messages;
    for (const auto& one : calls)
        messages.insert(messages.end(), one.begin(), one.end());
    return messages;
}

// The status lines of a turn after the user's message, in order.
std::vector<Content::StatusLine> linesOf(const std::vector<JSON>& messages, bool isAgentProject = false, bool hasPendingASCSetup = false)
{
    const auto rows = rowsOf(messages);
    std::vector<Content::StatusLine> lines;
    // Row 0 is the user's message, so the walk starts at 1.
    for (std::size_t i = 1; i < rows.ids.size(); ++i) {
        const auto content = makeCellContent(onlyItem(rows, i), isAgentProject, hasPendingASCSetup);
        const auto* line = content.as<Content::StatusLine>();
        // Any other kind of content would make the comparisons meaningless, so it ends the test
        // with the row's index in the message.
        if (!line)
            throw std::runtime_error("row " + std::to_string(i) + " is no status line");
        // The line is copied because `line` points into `content`, which is gone after this pass
        // of the loop.
        lines.push_back(*line);
    }
    return lines;
}

// For messages that must come out as exactly one status line. A run that fails to merge, or a call
// that makes no row, throws here, so the tests of merged runs also check the number of lines.
Content::StatusLine lineOf(const std::vector<JSON>& messages, bool isAgentProject = false, bool hasPendingASCSetup = false)
{
    const auto lines = linesOf(messages, isAgentProject, hasPendingASCSetup);
    if (lines.size() != 1)
        throw std::runtime_error(std::to_string(lines.size()) + " lines");
    return lines.front();
}

// One row of a table of cases. The flags default to a finished call outside an agent project, so a
// case names them when it differs.
struct LineCase {
    std::string name;
    std::vector<JSON> messages;
    std::string title;
    std::string symbol;
    bool isPending = false;
    bool isAgentProject = false;
};

// Checks each case in full, including that the line offers no error feedback. Kinds that do offer
// it, such as MCP calls, widgets and generated icons, need their own loops.
void expectLines(const std::vector<LineCase>& cases)
{
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto line = lineOf(test.messages, test.isAgentProject);
        EXPECT_EQ(line.title, test.title);
        EXPECT_EQ(line.systemImage, test.symbol);
        EXPECT_EQ(line.isPending, test.isPending);
        EXPECT_FALSE(line.errorFeedback);
    }
}

// The count is the number of non-empty lines, so the closing line feed in "a.swift\nb.swift\n"
// adds nothing and the result is 2. An empty result and the text "No files found" read as "No
// files", whereas a result of line feeds alone is counted and gives "Found 0 files". A failed call
// gets a fixed title, even if its text looks like a count. A pattern that is not a string is
// treated as missing.
TEST_F(ToolCellLines, GlobCountsTheNonEmptyLinesOfItsResult)
{
    const JSON swift { { "pattern", "*.swift" } };
    const std::string attempt = "arrow.trianglehead.2.clockwise.rotate.90";
    expectLines({
        { "two files, trailing line feed", call("g", "Glob", swift, "a.swift\nb.swift\n"), "Found 2 files matching \"*.swift\"", "magnifyingglass" },
        { "one file", call("g", "glob", swift, "a.swift"), "Found 1 file matching \"*.swift\"", "magnifyingglass" },
        { "empty result", call("g", "Glob", swift, ""), "No files matching \"*.swift\"", "magnifyingglass" },
        { "no files found", call("g", "Glob", swift, "No files found"), "No files matching \"*.swift\"", "magnifyingglass" },
        { "only line feeds", call("g", "Glob", swift, "\n\n\n"), "Found 0 files matching \"*.swift\"", "magnifyingglass" },
        { "grouped count", call("g", "Glob", swift, [] {
              // 1,234 lines are enough to bring in the thousands separator.
              std::string files;
              for (int i = 0; i < 1234; ++i)
                  files += "f\n";
              return files;
          }()),
            "Found 1,234 files matching \"*.swift\"", "magnifyingglass" },
        { "running", call("g", "Glob", swift, std::nullopt), "Searching for \"*.swift\"\u2026", "magnifyingglass", true },
        { "no pattern, running", call("g", "Glob", JSON { { "pattern", 3 } }, std::nullopt), "Searching files\u2026", "magnifyingglass", true },
        { "no pattern, nothing", call("g", "Glob", JSON::object(), "No files found"), "No files found", "magnifyingglass" },
        { "no pattern, one", call("g", "Glob", JSON::object(), "a"), "Found 1 file", "magnifyingglass" },
        { "no pattern, two", call("g", "Glob", JSON::object(), "a\nb"), "Found 2 files", "magnifyingglass" },
        { "failed", call("g", "Glob", swift, "Found 3 files", true), "Attempted file search.", attempt },
        { "controls in the pattern", call("g", "Glob", JSON { { "pattern", "a\u202eb\n\x01" } }, std::nullopt),
            "Searching for \"a\\u{202E}b\\n\\u{0001}\"\u2026", "magnifyingglass", true },
    });
}

// The same tool output is counted by one of two rules, chosen by the last flag of the case. With
// the flag set, the output mode and the shape of the lines decide. Without it, the "classic" cases
// apply.
TEST_F(ToolCellLines, GrepCountsMatchesByTheProjectsRule)
{
    const auto grep = [](std::optional<std::string> mode, std::optional<std::string> result, bool isError = false) {
        JSON input { { "pattern", "x" } };
        // Without a mode the key is left out altogether, so the rule has to work from the text
        // alone.
        if (mode)
            input["output_mode"] = *mode;
        return call("g", "Grep", input, result, isError);
    };
    // The header's number is used: 3, with the three file names not counted on top.
    const std::string files = "Found 3 files\na.swift\nb.swift\nc.swift\n";
    // Two of these four lines are matches. A match has its line number between colons, as in
    // ":12:"; the context line uses hyphens and "--" merely separates groups.
    const std::string content = "a.swift:12:let x\na.swift-13-context\n--\nb.swift:4:y";
    const std::string q = "\u201cx\u201d";
    const std::string m = "magnifyingglass";
    // In count mode the numbers after the colons are added, so 3 and 2 give 5, and a line without
    // a number adds nothing. "No matches found" at the start settles the result even though "1:x"
    // follows. The pagination notice ends the count, so two of the four matching lines count. In
    // the classic case with two lines, the colons give 1 + 2 = 3. Without a pattern the title
    // stays "Searching code…" after the call has finished, and the pending flag alone tells the
    // two states apart.
    expectLines({
        { "files header, files mode", grep("files_with_matches", files), "Found 3 matches for " + q, m, false, true },
        { "files header, no mode", grep(std::nullopt, files), "Found 3 matches for " + q, m, false, true },
        { "count mode sums", grep("count", "a.swift:3\nb.swift:2"), "Found 5 matches for " + q, m, false, true },
        { "count line of a bare number", grep("count", "7"), "Found 7 matches for " + q, m, false, true },
        { "count line without a number", grep("count", "a.swift:x"), "No matches for " + q, m, false, true },
        { "content lines with line numbers", grep("content", content), "Found 2 matches for " + q, m, false, true },
        { "no mode, content lines", grep(std::nullopt, "3:x\n4:y\n5-z"), "Found 2 matches for " + q, m, false, true },
        { "no matches found", grep("content", "No matches found\n1:x"), "No matches for " + q, m, false, true },
        { "one match", grep("content", "a:1:x"), "Found 1 match for " + q, m, false, true },
        { "pagination notice ends the count", grep("content", "a:1:x\nb:2:y\n[Showing results with pagination = limit: 2]\nc:3:z\nd:4:w"),
            "Found 2 matches for " + q, m, false, true },
        { "empty result", grep("files_with_matches", ""), "No matches for " + q, m, false, true },
        { "classic count mode", grep("count", "Found 4 matches"), "Found 4 matches for " + q, m },
        { "classic colons", grep("content", "3: foo\n9: bar: baz"), "Found 3 matches for " + q, m },
        { "classic, one colon", grep(std::nullopt, "a:b"), "Found 1 match for " + q, m },
        { "running", grep(std::nullopt, std::nullopt), "Searching for " + q + "\u2026", m, true, true },
        { "no pattern, finished", call("g", "Grep", JSON::object(), "a:1:x"), "Searching code\u2026", m, false, true },
        { "no pattern, running", call("g", "Grep", JSON::object(), std::nullopt), "Searching code\u2026", m, true, true },
        { "failed", grep(std::nullopt, "boom", true), "Attempted code search. Trying again.", "arrow.trianglehead.2.clockwise.rotate.90", false, true },
    });
}

TEST_F(ToolCellLines, ACountWalksAHugeResultAndNeverOverflows)
{
    // The sum stops at the largest 64-bit value instead of wrapping. The second line leaves it
    // there, and the third then takes 1 away, which gives the maximum minus 1. The limit therefore
    // applies at each addition, not once at the end.
    EXPECT_EQ(grepMatchCount("a:9223372036854775807\nb:9223372036854775807\nc:-1", std::string("count")), 9223372036854775807 - 1);
    // A number too large for 64 bits is not cut down to the maximum; its line counts as 0.
    EXPECT_EQ(grepMatchCount("a:99999999999999999999", std::string("count")), 0);
    // Signs are read: +4 and -1 make 3.
    EXPECT_EQ(grepMatchCount("a:+4\nb:-1", std::string("count")), 3);
    // Each of the 200,000 lines holds a number between colons and is not empty, so the content
    // count and the file count must both equal the number of lines.
    std::string big;
    for (int i = 0; i < 200000; ++i)
        big += "Sources/File" + std::to_string(i % 97) + ".swift:" + std::to_string(i) + ":let value = 1\n";
    EXPECT_EQ(grepMatchCount(big, std::string("content")), 200000);
    EXPECT_EQ(globFileCount(big), 200000);
}

// Compares the fast count with a plain regular expression on many texts. The expression asks for
// digits that start the line or follow a colon, and that end at a colon.
TEST_F(ToolCellLines, ContentLinesCountAsTheLineNumberPatternDoesAcrossEveryChunkBoundary)
{
    // The pattern the count stands for, line by line.
    const QRegularExpression lineNumber(QStringLiteral("(?:^|:)[0-9]+:"));
    const auto expected = [&](const std::string& text) {
        std::int64_t count = 0;
        // A line counts once, however many such fields it holds. For example, "1:2:" adds 1, not
        // 2.
        for (const auto& line : QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            count += lineNumber.match(line).hasMatch() ? 1 : 0;
        return count;
    };
    // The seed is fixed, so every run tests the same texts and a failure can be repeated. The
    // unsigned arithmetic wraps at 32 bits, which is well defined.
    std::uint32_t seed = 7;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // The alphabet is limited to characters that matter to the pattern plus a few that break it.
    // The colon is listed twice, so it is drawn about twice as often as any other character and
    // fields close more often.
    const char alphabet[] = { '1', '2', '0', ':', ':', '\n', 'a', '-', ' ' };
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const std::size_t length = next() % 400;
        // The shift drops the lowest bits, which repeat after short cycles in a generator of this
        // kind. Taking the remainder of the raw value would give less varied texts.
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(alphabet[(next() >> 8) % sizeof(alphabet)]);
        // No first line that reads as a header or "no matches".
        text.insert(0, "x\n");
        SCOPED_TRACE(text);
        // Stops at the first mismatch, with the whole text in the trace, instead of reporting up
        // to 400 failures.
        ASSERT_EQ(grepMatchCount(text, std::string("content")), expected(text));
    }
    // A field of digits that runs over a 64-byte boundary, and one that starts right after it.
    const std::string longPath(62, 'p');
    // Positions count from 0. In the first text the colon is at 62 and the digits run from 63 to
    // 69, across the boundary at 64. In the second the colon is at 63 and the 9 at 64; its next
    // line starts at 68, so the sixty sevens end at 127 and their colon opens the third block at
    // 128. In the third the digits fill the first block and the colon follows at 64. The counts
    // are 1, 2 and 1.
    for (const std::string& text : { longPath + ":1234567:x\n", std::string(63, 'p') + ":9:x\n" + std::string(60, '7') + ":y", std::string(64, '5') + ":z" })
        EXPECT_EQ(grepMatchCount(text, std::string("content")), expected(text)) << text;
}

// A full URL is cut to its host, without port, path, query or fragment. Text that is not an
// absolute URL is shown as it stands, with direction overrides escaped. A value that is not a
// string leaves the general wording, while an empty string still counts as a value and gives
// "Fetched from " with nothing after it.
TEST_F(ToolCellLines, WebFetchesShowTheirHostAndSearchesTheirQuery)
{
    const auto fetch = [](JSON url, std::optional<std::string> result) { return call("f", "WebFetch", JSON { { "url", std::move(url) } }, result); };
    const auto search = [](JSON query, std::optional<std::string> result) {
        return call("s", "WebSearch", JSON { { "query", std::move(query) } }, result);
    };
    const std::string attempt = "arrow.trianglehead.2.clockwise.rotate.90";
    expectLines({
        { "host only", fetch("https://docs.example.com:8443/a/b?q=1#top", "page"), "Fetched from docs.example.com", "globe" },
        { "running", fetch("https://example.com/x", std::nullopt), "Fetching from example.com\u2026", "globe", true },
        { "not an absolute URL", fetch("docs/page.html", "page"), "Fetched from docs/page.html", "globe" },
        { "a bare word", fetch("swift", "page"), "Fetched from swift", "globe" },
        { "empty", fetch("", "page"), "Fetched from ", "globe" },
        { "a number, running", fetch(42, std::nullopt), "Fetching web page\u2026", "globe", true },
        { "a number, finished", fetch(42, "page"), "Fetched web page", "globe" },
        { "overrides shown", fetch("gpj.\u202eexe", "page"), "Fetched from gpj.\\u{202E}exe", "globe" },
        { "search", search("swift concurrency", "results"), "Searched the web for \"swift concurrency\"", "globe" },
        { "search, running", search("swift concurrency", std::nullopt), "Searching the web for \"swift concurrency\"\u2026", "globe", true },
        { "empty query", search("", "results"), "Searched the web for \"\"", "globe" },
        { "no query", search(JSON::array(), "results"), "Searched the web", "globe" },
        { "no query, running", search(nullptr, std::nullopt), "Searching the web\u2026", "globe", true },
    });
    // One input with both keys serves both tools. A failure gets a fixed title for its tool:
    // neither the URL, the query nor the returned error text is shown.
    for (const auto& [tool, title] : { std::pair { "WebFetch", "Failed to fetch web page." }, std::pair { "WebSearch", "Web search failed." } }) {
        const auto line = lineOf(call("e", tool, JSON { { "url", "https://example.com" }, { "query", "q" } }, "<error>rate limited</error>", true));
        EXPECT_EQ(line.title, title);
        EXPECT_EQ(line.systemImage, attempt);
        EXPECT_FALSE(line.isPending);
    }
    // The item is built by hand because the helpers for messages offer no way to mark a row
    // obsolete. The last argument is that mark, and it has to reach the cell content.
    const WebFetchToolItem obsolete { MessageID::verbatim("m"), 0, WebFetchToolUse("f", toolInput({ { "url", "https://a.example" } })),
        ToolResult { "f", "page", false }, true };
    EXPECT_TRUE(makeCellContent(AnyTranscriptItem(obsolete), false).isObsolete);
}

// A run of reads or searches becomes one line that lists each title once. Pages are compared by
// title, so "/documentation/MapKit/MKMapView" and the same path with a closing slash count as one.
// Empty, missing and non-string values are left out, and if nothing remains the line loses its
// "on" or "for" part. One call without a result keeps the whole line pending.
TEST_F(ToolCellLines, DocumentationRunsListEachPageOrQueryOnce)
{
    const auto read = [](const std::string& id, JSON identifier, std::optional<std::string> result = "page", bool isError = false) {
        return call(id, "mcp__vorlix__read_docs", JSON { { "identifier", std::move(identifier) } }, result, isError);
    };
    const auto search = [](const std::string& id, JSON query) { return call(id, "mcp__vorlix__search_docs", JSON { { "query", std::move(query) } }, "hits"); };
    const std::string page = "/documentation/MapKit/MKMapView";
    expectLines({
        { "one page", read("r1", page), "Read docs on \"MKMapView\"", "text.document" },
        { "running", read("r1", page, std::nullopt), "Reading docs on \"MKMapView\"\u2026", "text.document", true },
        { "same page twice", joined({ read("r1", page), read("r2", "documentation/MapKit/MKMapView/") }), "Read docs on \"MKMapView\"", "text.document" },
        { "two pages", joined({ read("r1", page), read("r2", "/documentation/SwiftUI/View") }), "Read docs on \"MKMapView\" and \"View\"", "text.document" },
        { "only slashes", read("r1", "///"), "Read docs on \"///\"", "text.document" },
        { "empty, missing and a number", joined({ read("r1", ""), read("r2", nullptr), read("r3", 7) }), "Read docs", "text.document" },
        { "one of two without a result", joined({ read("r1", page), read("r2", "/x/Y", std::nullopt) }), "Reading docs on \"MKMapView\" and \"Y\"\u2026",
            "text.document", true },
        { "queries", joined({ search("s1", "color"), search("s2", ""), search("s3", "color") }), "Searched docs for \"color\"", "magnifyingglass" },
        { "no queries", joined({ search("s1", ""), search("s2", nullptr) }), "Searched docs", "magnifyingglass" },
    });

    // A failed read in the middle stands alone and splits the run in three.
    const auto lines = linesOf(joined({ read("r1", "/a/A"), read("r2", "/b/B", "<tool_use_error>No such page</tool_use_error>", true), read("r3", "/c/C") }));
    // The size is asserted first because the checks below index into the list.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].title, "Read docs on \"A\"");
    // The failed read shows its result text unchanged, tags included, in place of a title built
    // from the page.
    EXPECT_EQ(lines[1].title, "<tool_use_error>No such page</tool_use_error>");
    EXPECT_EQ(lines[1].systemImage, "exclamationmark.circle");
    EXPECT_FALSE(lines[1].errorFeedback);
    EXPECT_EQ(lines[2].title, "Read docs on \"C\"");

    // A pending run runs; an obsolete member makes the whole line obsolete.
    const ReadDocsToolUse use("r", toolInput({ { "identifier", page } }));
    // The pending flag decides the wording here: the one call has its result, yet the line still
    // says "Reading".
    EXPECT_EQ(readDocsToolLine({ use }, { ToolResult { "r", "page", false } }, true).title, "Reading docs on \"MKMapView\"\u2026");
    const AggregateReadDocsToolItem aggregate { MessageID::verbatim("m"), 0, { use }, { ToolResult { "r", "page", false } }, true, false };
    EXPECT_TRUE(makeCellContent(AnyTranscriptItem(aggregate), false).isObsolete);
}

// Covers how a raw tool name becomes a title, then how the title looks in a running, a finished
// and a failed call.
TEST_F(ToolCellLines, MCPCallsReadAsTheServerAndTheToolInWords)
{
    struct Case {
        std::string toolName;
        std::string title;
    };
    const auto titles = [](const std::vector<Case>& cases) {
        for (const auto& test : cases)
            EXPECT_EQ(mcpToolTitle(test.toolName), test.title) << test.toolName;
    };
    // The cache is shared by the whole process, so names left by another test could change these
    // titles.
    MCPServerDisplayNameCache::shared().setDisplayNames({});
    // The server ends at the first double underscore after the prefix: in "mcp__a__b__c" the
    // server is a and the tool is b__c, shown as "B c". Each word of a server gets a capital, but
    // only the first word of a tool does. A tool of underscores alone has no words and is shown as
    // it is, while a server of separators alone gives an empty title. The first letter is raised
    // for accented letters too, and control characters are escaped.
    titles({
        { "mcp__github__search_repositories", "Github: Search repositories" },
        { "mcp__my-server__list_all-items", "My Server: List all items" },
        { "mcp__server", "Server" },
        { "mcp__a__b__c", "A: B c" },
        { "mcp__a_____", "A: ___" },
        { "mcp____tool", ": Tool" },
        { "mcp__-_-", "" },
        { "mcp__\u00e9t\u00e9__x", "\u00c9t\u00e9: X" },
        { "mcp__evil\u202e__x\ny", "Evil\\u{202E}: X\\ny" },
    });
    MCPServerDisplayNameCache::shared().setDisplayNames({ { "github", "GitHub" } });
    // The cache is searched by exact spelling. The key "github" is found and gives "GitHub",
    // whereas the server "GitHub" is not found and is put into words as "Github".
    titles({ { "mcp__github__search_repositories", "GitHub: Search repositories" }, { "mcp__GitHub__x", "Github: X" } });

    const auto messages = [](std::optional<std::string> result, bool isError = false) {
        // Spelled with capitals on purpose. Called directly with capitals, the title function
        // misses the cached name, but a row carries its tool name in lower case, so the lines
        // below do show "GitHub".
        return call("t", "mcp__GitHub__Search_Repositories", JSON { { "query", "x" } }, result, isError);
    };
    const auto running = lineOf(messages(std::nullopt));
    EXPECT_EQ(running.title, "GitHub: Search repositories\u2026");
    EXPECT_EQ(running.systemImage, "shippingbox");
    EXPECT_TRUE(running.isPending);
    // Feedback points at the assistant message of the exchange, whose id is "a-" followed by the
    // call id. It is offered while the call runs and also after it fails.
    EXPECT_EQ(running.errorFeedback, MessageID::verbatim("a-t"));
    const auto finished = lineOf(messages("[]"));
    EXPECT_EQ(finished.title, "GitHub: Search repositories");
    EXPECT_EQ(finished.systemImage, "shippingbox");
    EXPECT_FALSE(finished.isPending);
    const auto failed = lineOf(messages("<tool_use_error>Error: rate limited</tool_use_error>", true));
    // A failed call shows the raw result text and drops the server and tool from the title.
    EXPECT_EQ(failed.title, "<tool_use_error>Error: rate limited</tool_use_error>");
    EXPECT_EQ(failed.systemImage, "exclamationmark.circle");
    EXPECT_EQ(failed.errorFeedback, MessageID::verbatim("a-t"));
    // The feedback id must also lead to a button in the layout, not merely be stored in the line.
    EXPECT_TRUE(ToolStatusItemCell::layout(failed, 400, transcriptTestFont()).feedbackButton.has_value());
    // Leaves the shared cache empty for the tests that run after this one.
    MCPServerDisplayNameCache::shared().setDisplayNames({});
}

// Both tools first try to decode the result as JSON with a known outcome, and such an outcome
// beats the error flag. They differ when that fails: a widget falls back to the error flag, while
// a build counts as failed unless its text is exactly "[]".
TEST_F(ToolCellLines, BuildAndWidgetOutcomesTrustTheDecodedResponseFirst)
{
    struct Case {
        std::string name;
        std::string tool;
        std::optional<std::string> result;
        bool isError;
        std::string title;
        std::string symbol;
        // Most cases use the secondary tint, so the table names a tint just for successful builds,
        // which are green.
        SymbolTint tint = SymbolTint::secondary;
    };
    const std::string widget = "mcp__vorlix__add_widget_to_preview";
    const std::string build = "mcp__vorlix__build_project";
    const std::string badge = "widget.small.badge.plus";
    // The cases with brackets show how strict the build fallback is: "[]" means no diagnostics and
    // success, but "[ ]" and " []" differ by one space and read as failures. The text "Build OK"
    // fails as well, because words are not interpreted. For widgets, the unknown result "maybe"
    // appears with both flags, and the flag alone changes the title.
    const std::vector<Case> cases {
        { "decoded success beats the error flag", widget, R"({"result":"success","diagnostics":[]})", true, "Added widget", badge },
        { "decoded failure", widget, R"({"result":"failure"})", false, "Failed to add widget", badge },
        { "plain text, no error", widget, "Added.", false, "Added widget", badge },
        { "plain text, error", widget, "Added.", true, "Failed to add widget", badge },
        { "unknown result, no error", widget, R"({"result":"maybe"})", false, "Added widget", badge },
        { "unknown result, error", widget, R"({"result":"maybe"})", true, "Failed to add widget", badge },
        { "widget running", widget, std::nullopt, false, "Adding widget\u2026", badge },
        { "build failure whatever the flag", build, R"({"result":"failure"})", false, "Build failed", "xmark.circle" },
        { "build success whatever the flag", build, R"({"result":"success"})", true, "Build succeeded", "checkmark.circle", SymbolTint::green },
        { "no diagnostics", build, "[]", false, "Build succeeded", "checkmark.circle", SymbolTint::green },
        { "brackets with a space", build, "[ ]", false, "Build failed", "xmark.circle" },
        { "brackets after a space", build, " []", false, "Build failed", "xmark.circle" },
        { "plain text", build, "Build OK", false, "Build failed", "xmark.circle" },
        { "unknown result", build, R"({"result":"maybe"})", false, "Build failed", "xmark.circle" },
        { "build running", build, std::nullopt, false, "Building project\u2026", "apple.terminal" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto line = lineOf(call("t", test.tool, JSON::object(), test.result, test.isError));
        EXPECT_EQ(line.title, test.title);
        EXPECT_EQ(line.systemImage, test.symbol);
        EXPECT_EQ(line.symbolColor, test.tint);
        EXPECT_EQ(line.isPending, !test.result);
        // Widget lines offer feedback in every state, including running and successful ones; build
        // lines offer none.
        EXPECT_EQ(line.errorFeedback.has_value(), test.tool == widget);
    }
}

// An icon result counts as saved when it starts with "Icon saved to", in exactly that letter case,
// whatever the error flag says. Any other text is taken as an explanation and becomes the title.
// The second half covers build logs, where successful neighbours merge and a failure stands alone.
TEST_F(ToolCellLines, IconLinesGoByTheSavedPrefixAndBuildLogRunsSplitAtAFailure)
{
    struct Case {
        std::string name;
        JSON input;
        std::optional<std::string> result;
        bool isError;
        std::string title;
        std::string symbol;
    };
    // The symbol in the line comes from the call's input, and app.dashed takes its place when the
    // input has no string there. An explanation replaces it with the warning symbol, even if the
    // input names a valid one.
    const std::vector<Case> cases {
        { "saved", { { "symbol", "star.fill" } }, "Icon saved to /p/AppIcon.png", false, "Updated icon", "star.fill" },
        { "saved despite the flag", { { "symbol", "star.fill" } }, "Icon saved to x", true, "Updated icon", "star.fill" },
        { "running", { { "symbol", "star.fill" } }, std::nullopt, false, "Updating icon\u2026", "star.fill" },
        { "a number is no symbol", { { "symbol", 5 } }, std::nullopt, false, "Updating icon\u2026", "app.dashed" },
        { "an array is no symbol", { { "symbol", JSON::array({ "a" }) } }, "Icon saved to x", false, "Updated icon", "app.dashed" },
        { "an explanation", { { "symbol", "star" } }, "No such symbol star", false, "No such symbol star", "exclamationmark.circle" },
        { "the prefix in lower case", { { "symbol", "star" } }, "icon saved to x", false, "icon saved to x", "exclamationmark.circle" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto line = lineOf(call("i", "mcp__vorlix__generate_icon", test.input, test.result, test.isError));
        EXPECT_EQ(line.title, test.title);
        EXPECT_EQ(line.systemImage, test.symbol);
        EXPECT_EQ(line.isPending, !test.result);
        // Icon lines carry the feedback id in all of these states, the successful ones included.
        EXPECT_EQ(line.errorFeedback, MessageID::verbatim("a-i"));
    }

    const auto log = [](const std::string& id, const std::string& result, bool isError = false) {
        return call(id, "mcp__vorlix__get_build_log", JSON::object(), result, isError);
    };
    // Three successful reads in a row give a single line.
    const auto merged = linesOf(joined({ log("l1", "a"), log("l2", "b"), log("l3", "c") }));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].title, "Read build logs");
    EXPECT_EQ(merged[0].systemImage, "doc.text.magnifyingglass");
    // The failure in the middle cannot join its neighbours, and they cannot join each other across
    // it, so three calls give three lines.
    const auto split = linesOf(joined({ log("l1", "a"), log("l2", "No build yet", true), log("l3", "c") }));
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[0].title, "Read build logs");
    EXPECT_EQ(split[1].title, "No build yet");
    EXPECT_EQ(split[1].systemImage, "exclamationmark.circle");
    EXPECT_EQ(split[2].title, "Read build logs");
    // With no results at all the line reads as running, even though the pending flag is false. The
    // next check has the opposite: one result is there, but the flag keeps the line pending.
    EXPECT_EQ(buildLogToolLine({}, false).title, "Reading build logs\u2026");
    EXPECT_TRUE(buildLogToolLine({ ToolResult { "l", "a", false } }, true).isPending);
}

// Without a result, the pending set-up flag chooses between waiting for the user and running. With
// a result, the error flag is looked at first and the decoded status after it.
TEST_F(ToolCellLines, AppStoreConnectSetUpFollowsTheErrorFlagThenTheStatus)
{
    struct Case {
        std::string name;
        std::optional<std::string> result;
        bool isError;
        bool hasPendingSetup;
        std::string title;
        bool isPending;
    };
    // Waiting for the user does not count as pending, although there is no result yet. In the case
    // with an app, the set-up flag is still true but no longer matters, because a result has
    // arrived. The bare text "configured" is not a JSON object with a status, so it reads as not
    // configured, the same as an unknown status.
    const std::vector<Case> cases {
        { "waiting for the user", std::nullopt, false, true, "App Store Connect is not set up", false },
        { "running", std::nullopt, false, false, "Setting up App Store Connect\u2026", true },
        { "error flag with configured", R"({"status":"configured"})", true, false, "App Store Connect setup failed", false },
        { "configured", R"({"status":"configured"})", false, false, "App Store Connect ready", false },
        { "configured with app", R"({"status":"configured_with_app","app":{"id":"1"}})", false, true, "App Store Connect ready", false },
        { "not configured", R"({"status":"not_configured"})", false, false, "App Store Connect not configured", false },
        { "unknown status", R"({"status":"pending"})", false, false, "App Store Connect not configured", false },
        { "plain text", "configured", false, false, "App Store Connect not configured", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto line = lineOf(call("a", "mcp__vorlix__get_asc_auth", JSON::object(), test.result, test.isError), true, test.hasPendingSetup);
        EXPECT_EQ(line.title, test.title);
        EXPECT_EQ(line.systemImage, "person.badge.key");
        EXPECT_EQ(line.isPending, test.isPending);
        EXPECT_FALSE(line.errorFeedback);
    }
}

TEST_F(ToolCellLines, CapabilityRunsNameTheKnownCapabilitiesOnce)
{
    // The names and symbols expected below come from the catalogue. If it cannot be found, the
    // test stops here with the folder in the message, instead of failing in many cases further
    // down.
    ASSERT_TRUE(AvailableCapability::lookup("camera")) << "no capability catalogue in " << VORLIX_TEST_RESOURCES_DIR;
    const auto capability = [](const std::string& id, JSON input, bool isError = false) {
        return call(id, "capability", std::move(input), "done", isError);
    };
    const JSON setCamera { { "key", "camera" }, { "mode", "set" } };
    // One mode across the run gives its own verb, such as "Enabled" for set; mixed or unknown
    // modes give "Updated". One capability shows its own symbol, several share the puzzle piece.
    // An unknown key adds no name, which is why the expected "Read  capabilities" has two spaces.
    // A call with no mode yet makes the whole run pending. Name and icon lines go by their input
    // instead of their result: a name without a result is already "Updated", while an icon without
    // a usable symbol stays pending although its result is there.
    expectLines({
        { "one known key", capability("c1", setCamera), "Enabled Camera capability", "camera.fill" },
        { "set and remove merged", joined({ capability("c1", setCamera), capability("c2", { { "key", "microphone" }, { "mode", "remove" } }) }),
            "Updated Camera and Microphone capabilities", "puzzlepiece.extension" },
        { "the same key twice", joined({ capability("c1", setCamera), capability("c2", setCamera) }), "Enabled Camera capability", "camera.fill" },
        { "an unknown key read", capability("c1", { { "key", "teleport" }, { "mode", "read" } }), "Read  capabilities", "puzzlepiece.extension" },
        { "an unknown mode", capability("c1", { { "key", "camera" }, { "mode", "toggle" } }), "Updated Camera capability", "camera.fill" },
        { "a mode still streaming", joined({ capability("c1", setCamera), capability("c2", { { "key", "microphone" } }) }), "Updating capability\u2026",
            "puzzlepiece.extension", true },
        { "a failed call looks the same", capability("c1", setCamera, true), "Enabled Camera capability", "camera.fill" },
        { "name", call("n", "name", { { "name", "Tides" } }, "ok"), "Updated project name to Tides", "character.cursor.ibeam" },
        { "empty name", call("n", "Name", { { "name", "" } }, std::nullopt), "Updated project name to ", "character.cursor.ibeam" },
        { "name streaming", call("n", "name", JSON::object(), std::nullopt), "Updating project name\u2026", "character.cursor.ibeam", true },
        { "icon by its other name", call("i", "icon", { { "icon_name", "leaf" } }, "ok"), "Updated icon", "leaf" },
        { "a symbol that is a number", call("i", "icon", { { "symbol", 5 }, { "icon_name", "leaf" } }, "ok"), "Updating icon\u2026", "app.dashed", true },
    });
}

// The header tells the time and the detail holds the text. A streaming item shows neither a time
// nor a past tense, even when a duration is set.
TEST_F(ToolCellLines, ThinkingTellsHowLongAndOpensToItsText)
{
    struct Case {
        std::string name;
        bool isStreaming;
        std::optional<std::string> thinking;
        std::optional<double> duration;
        std::string header;
        std::optional<std::string> detail;
    };
    // Times are rounded to the nearest whole unit: 90 seconds are 1.5 minutes and become 2, while
    // 89 seconds are about 1.48 and become 1. Without a duration the header is just "Thought".
    // Redacted thinking has no text and so no detail, but blank text trims to an empty detail, and
    // the line can still be opened. Trimming touches the two ends only, so the indentation before
    // "step two" stays.
    const std::vector<Case> cases {
        { "streaming ignores the duration", true, "hm", 12, "Thinking\u2026", "hm" },
        { "a minute and a half", false, "hm", 90, "Thought for 2 minutes", "hm" },
        { "just under", false, "hm", 89, "Thought for 1 minute", "hm" },
        { "12.4 seconds", false, "hm", 12.4, "Thought for 12 seconds", "hm" },
        { "one second", false, "hm", 1, "Thought for 1 second", "hm" },
        { "an hour", false, "hm", 3600, "Thought for 1 hour", "hm" },
        { "no start", false, "hm", std::nullopt, "Thought", "hm" },
        { "redacted", false, std::nullopt, 3, "Thought for 3 seconds", std::nullopt },
        { "blank text", false, " \n\t\n ", 3, "Thought for 3 seconds", "" },
        { "trimmed", false, "\n  step one\n  step two \n", 3, "Thought for 3 seconds", "step one\n  step two" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const ThinkingItem item { MessageID::verbatim("m"), 0, test.isStreaming, false, test.thinking, test.duration };
        const auto content = makeCellContent(AnyTranscriptItem(item), false);
        const auto* line = content.as<Content::Expandable>();
        // Asserted, not merely expected, because the checks below follow the pointer.
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->header, test.header);
        EXPECT_EQ(line->detail, test.detail);
        EXPECT_EQ(line->isExpandable, test.detail.has_value());
        EXPECT_EQ(line->isPulsing, test.isStreaming);
        EXPECT_EQ(line->systemImage, "brain");
        EXPECT_EQ(line->expandAccessibilityLabel, "Show thinking");
        EXPECT_EQ(line->collapseAccessibilityLabel, "Hide thinking");
    }
    EXPECT_EQ(thinkingDurationText(45), "45 seconds");
    // 5,400 seconds are 1.5 hours, which round up to 2 by the same rule as minutes.
    EXPECT_EQ(thinkingDurationText(5400), "2 hours");
    EXPECT_TRUE(makeCellContent(AnyTranscriptItem(ThinkingItem { MessageID::verbatim("m"), 0, false, true, "x", 1 }), false).isObsolete);
}

// Follows one thinking item from its content through a real cell, which is opened by a click, to
// the parsed Markdown of its detail.
TEST_F(ToolCellLines, ThinkingKeepsFencesAsTypedAndRendersInlineMarkdown)
{
    const ThinkingItem item { MessageID::verbatim("m"), 0, false, false, "Try *this* with `code`:\n```swift\nlet x = 1\n```", 2 };
    const auto content = makeCellContent(AnyTranscriptItem(item), false);
    const auto* line = content.as<Content::Expandable>();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->detailIsMarkdown);
    auto cell = TranscriptCell::make(content.kind());
    auto environment = cellEnvironment();
    // The cell gets an item store and the id of this item as its context before the content is
    // set.
    environment.cellContext = TranscriptCellContext { std::make_shared<TranscriptItemStore>(), item.id() };
    cell->setContent(content, environment);
    // The cell is given the height it asks for at this width, so it is laid out before the click.
    cell->resize(400, cell->heightForWidth(400));
    auto* header = cell->findChild<QAbstractButton*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->accessibleName(), QStringLiteral("Show thinking"));
    // The closed height has to be measured before the click, since the check after it compares the
    // open height with this one.
    const int closed = cell->heightForWidth(400);
    header->click();
    EXPECT_EQ(header->accessibleName(), QStringLiteral("Hide thinking"));
    EXPECT_GT(cell->heightForWidth(400), closed);
    const auto markdown = InlineMarkdown::parse(*line->detail);
    // The markers of emphasis and inline code are removed, while the fence keeps its backticks,
    // its language word and its line breaks.
    EXPECT_EQ(markdown.text, QStringLiteral("Try this with code:\n```swift\nlet x = 1\n```"));
    // Finds the style at a position in the parsed text. A span covers its start but not its end,
    // so with start 4 and length 4 it holds positions 4 to 7. Text outside every span is plain.
    const auto styleAt = [&](int position) {
        for (const auto& span : markdown.spans) {
            if (position >= span.start && position < span.start + span.length)
                return span.style;
        }
        return unsigned(InlineMarkdown::plain);
    };
    // The positions are looked up in the parsed text, not the source, because removing the markers
    // shifts everything after them.
    EXPECT_EQ(styleAt(int(markdown.text.indexOf(QStringLiteral("this")))), unsigned(InlineMarkdown::italic));
    EXPECT_EQ(styleAt(int(markdown.text.indexOf(QStringLiteral("code")))), unsigned(InlineMarkdown::code));
    EXPECT_EQ(styleAt(int(markdown.text.indexOf(QStringLiteral("let")))), unsigned(InlineMarkdown::plain));
}

// The tool name in capitals must still give a compaction row, even though the call has no result.
// The second part builds items by hand to cover the running and the finished wording.
TEST_F(ToolCellLines, CompactionIsMarkedInAnyLetterCase)
{
    const auto rows = rowsOf({ { { "id", "a" }, { "role", "assistant" }, { "blocks", { toolUseBlock("c", "COMPACTION") } } } });
    // The compaction is the second row, so the size is asserted before index 1 is used.
    ASSERT_EQ(rows.ids.size(), 2u);
    EXPECT_EQ(kindName(onlyItem(rows, 1)), "CompactionItem");
    const auto line = [](bool isStreaming, bool isObsolete) {
        return makeCellContent(AnyTranscriptItem(CompactionItem { MessageID::verbatim("m"), 0, isStreaming, isObsolete }), false);
    };
    const auto running = line(true, false);
    EXPECT_EQ(running.as<Content::StatusLine>()->title, "Compacting\u2026");
    EXPECT_EQ(running.as<Content::StatusLine>()->systemImage, "rectangle.compress.vertical");
    EXPECT_TRUE(running.as<Content::StatusLine>()->isPending);
    // An obsolete compaction keeps its finished title; the mark is passed on separately in the
    // content.
    const auto done = line(false, true);
    EXPECT_EQ(done.as<Content::StatusLine>()->title, "Compacted conversation");
    EXPECT_FALSE(done.as<Content::StatusLine>()->isPending);
    EXPECT_TRUE(done.isObsolete);
}

// Characters that are invisible or change the reading direction are written out, so that a title
// cannot look different from what it contains. Ordinary text in other scripts passes through
// unchanged.
TEST_F(ToolCellLines, TitlesShowControlsAndDirectionOverridesAsEscapes)
{
    EXPECT_EQ(visibleText("plain caf\u00e9 \u65e5\u672c"), "plain caf\u00e9 \u65e5\u672c");
    EXPECT_EQ(visibleText("a\tb\r\nc"), "a\\tb\\r\\nc");
    EXPECT_EQ(visibleText("\x7f\u0085\u061c\u200e\u200f\u202a\u202e\u2066\u2069"),
        "\\u{007F}\\u{0085}\\u{061C}\\u{200E}\\u{200F}\\u{202A}\\u{202E}\\u{2066}\\u{2069}");
    // Other characters of the same lead bytes stay.
    EXPECT_EQ(visibleText("\u00a9\u2014\u0627"), "\u00a9\u2014\u0627");
}

} // namespace
} // namespace vorlix
