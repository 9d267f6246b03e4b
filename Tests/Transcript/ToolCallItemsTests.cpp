/*
 * Turns small JSON conversations into transcript rows and checks which kind of row a tool call
 * makes, which input values survive, and which result it gets. The helper builds a prompt with id
 * u, an assistant message with id a and, when there are results, a message with id r, then passes
 * them to makeMessageItems. Rows are compared as text, such as "BashToolItem a#0", or fetched by
 * message id and block index to look at their fields.
 */
#include "Base/Logging/Console.h"
#include "Transcript/Model/MakeMessageItems.h"
#include "Transcript/Model/ToolItems.h"
#include "TranscriptTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace test;
using ID = TranscriptItemID;

// A prompt, then one assistant message calling `uses`, then one user message with `results`.
TranscriptItems toolTurn(JSON uses, JSON results = JSON::array())
{
    // A braced single block reads as the block itself.
    if (!uses.is_array())
        uses = JSON::array({ uses });
    if (!results.is_array())
        results = JSON::array({ results });
    // The ids u and a are fixed because the expected row names and callRow depend on them.
    JSON messages = JSON::array({ { { "id", "u" }, { "blocks", { textBlock("go") } } }, { { "id", "a" }, { "role", "assistant" }, { "blocks", uses } } });
    // With no results the conversation ends at the assistant message, so the calls stay open.
    if (!results.empty())
        messages.push_back({ { "id", "r" }, { "blocks", results } });
    const HistoryEntry entry = agentEntry(transcriptMessages(messages));
    // The turn the agent works on: a call without its result yet is running, not cut off.
    return makeMessageItems(entry, *entry.messages(), true, true, TranscriptProjectContext(ProjectSource::agent), std::nullopt);
}

// Gives the id of the row made from block `index` of the assistant message. For an aggregate, this
// is the index of the first call still in it, not of every call it holds.
ID callRow(int index)
{
    return ID::contentBlock(MessageID::verbatim("a"), index);
}

// Goes from the tool name in the JSON to the row type. The spellings vary on purpose: "eDiT" and
// "READ" must land on the same types as "Edit" and "Read". A name with the mcp__ prefix that has
// no type of its own, such as mcp__Other__Thing, falls back to MCPToolItem.
TEST(ToolCallItems, NamesPickTheirKindInAnyCase)
{
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        { "Edit", "AggregateEditToolItem" },
        { "eDiT", "AggregateEditToolItem" },
        { "Write", "AggregateWriteToolItem" },
        { "READ", "AggregateReadToolItem" },
        { "Grep", "GrepToolItem" },
        { "Glob", "GlobToolItem" },
        { "WebSearch", "WebSearchToolItem" },
        { "WebFetch", "WebFetchToolItem" },
        { "icon", "IconToolItem" },
        { "name", "NameToolItem" },
        { "capability", "AggregateCapabilityToolItem" },
        { "compaction", "CompactionItem" },
        { "mcp__vorlix__build_project", "BuildProjectToolItem" },
        { "mcp__vorlix__add_widget_to_preview", "AddWidgetToPreviewToolItem" },
        { "mcp__vorlix__get_asc_auth", "GetASCAuthToolItem" },
        { "mcp__vorlix__generate_icon", "GenerateIconToolItem" },
        { "mcp__vorlix__get_build_log", "AggregateGetBuildLogToolItem" },
        { "mcp__vorlix__search_docs", "AggregateSearchDocsToolItem" },
        { "mcp__vorlix__read_docs", "AggregateReadDocsToolItem" },
        { "Bash", "BashToolItem" },
        { "AskUserQuestion", "AskToolItem" },
        { "mcp__Other__Thing", "MCPToolItem" },
    };
    for (const auto& c : cases) {
        const auto rows = toolTurn({ toolUseBlock("t1", c.name) });
        // The prompt's own row comes first, so each case expects exactly two rows.
        EXPECT_EQ(rowLines(rows), (std::vector<std::string> { "UserTextItem u#0", c.expected + " a#0" })) << c.name;
    }
    // The row stores the tool name in lower case, not as the call spelled it.
    EXPECT_EQ(itemAt<MCPToolItem>(toolTurn({ toolUseBlock("t1", "mcp__Other__Thing") }), callRow(0)).toolUse.toolName, "mcp__other__thing");
}

TEST(ToolCallItems, AnUnknownToolIsPrintedInLowerCaseAndMakesNothing)
{
    // The capture has to exist before the rows are made, because the error is printed while they
    // are being made.
    Console::Capture capture;
    const auto rows = toolTurn({ toolUseBlock("t1", "TodoWrite") }, { toolResultBlock("t1", "TodoWrite") });
    // Neither the call nor its result leaves a row; only the prompt remains.
    EXPECT_EQ(rowLines(rows), std::vector<std::string> { "UserTextItem u#0" });
    EXPECT_EQ(capture.lines(), std::vector<std::string> { "Error: unknown tool todowrite" });
}

// A value of the wrong JSON type is treated as absent and is not converted. The rest of the same
// input is still read.
TEST(ToolCallItems, InputsKeepTheirStrictJSONKinds)
{
    const auto read = [](JSON input) {
        return itemAt<AggregateReadToolItem>(toolTurn({ toolUseBlock("t1", "Read", std::move(input)) }), callRow(0)).toolUses.at(0);
    };
    // The offset 2.0 is a floating-point number, so it is dropped, while the integer 5 is kept as
    // the limit. The next check swaps the roles: offset 2 stays, and the limit "5" and the path 3
    // are dropped.
    EXPECT_EQ(read({ { "file_path", "/a" }, { "offset", 2.0 }, { "limit", 5 } }), ReadToolUse("t1", std::nullopt, 5, "/a"));
    EXPECT_EQ(read({ { "file_path", 3 }, { "offset", 2 }, { "limit", "5" } }), ReadToolUse("t1", 2, std::nullopt, std::nullopt));

    const auto icon = [](JSON input) {
        return itemAt<IconToolItem>(toolTurn({ toolUseBlock("t1", "icon", std::move(input)) }), callRow(0)).toolUse.symbol;
    };
    // A symbol that is present but not a string blocks the fallback to icon_name. The fallback
    // applies when symbol is missing, and a string symbol wins over icon_name.
    EXPECT_EQ(icon({ { "symbol", 7 }, { "icon_name", "star" } }), std::nullopt);
    EXPECT_EQ(icon({ { "icon_name", "star" } }), "star");
    EXPECT_EQ(icon({ { "symbol", "leaf" }, { "icon_name", "star" } }), "leaf");

    const auto edit = itemAt<AggregateEditToolItem>(
        toolTurn({ toolUseBlock("t1", "Edit", { { "file_path", "/a" }, { "old_string", "x" }, { "new_string", nullptr } }) }), callRow(0));
    // The null new_string becomes no value, which differs from an empty string.
    EXPECT_EQ(edit.toolUses.at(0), EditToolUse("t1", "x", std::nullopt, "/a"));

    const auto docs = itemAt<AggregateReadDocsToolItem>(
        toolTurn({ toolUseBlock("t1", "mcp__vorlix__read_docs", { { "identifier", "/documentation/MapKit/MKMapView/" } }) }), callRow(0));
    // The title is the last path component, with the closing slash ignored. An identifier made of
    // slashes alone has no component and is shown whole, and an empty one has no title.
    EXPECT_EQ(docs.toolUses.at(0).requestedTitle, "MKMapView");
    EXPECT_EQ(ReadDocsToolUse::title("///"), "///");
    EXPECT_EQ(ReadDocsToolUse::title("MapKit"), "MapKit");
    EXPECT_EQ(ReadDocsToolUse::title(""), std::nullopt);

    const auto ask = [](JSON input) {
        return itemAt<AskToolItem>(toolTurn({ toolUseBlock("t1", "AskUserQuestion", std::move(input)) }), callRow(0)).toolUse.questions;
    };
    // Missing questions and questions that are not an array both give an empty list, not an error.
    EXPECT_TRUE(ask(JSON::object()).empty());
    EXPECT_TRUE(ask({ { "questions", "which?" } }).empty());
    // A question needs a string for both question and header, so two of the six entries survive.
    // An option needs a label, and a missing description becomes an empty text. In the last entry
    // the string "true" does not count as multiSelect, and the string "none" gives no options.
    const JSON questions = JSON::array({
        { { "question", "Colour?" }, { "header", "Theme" }, { "multiSelect", true },
            { "options", JSON::array({ { { "label", "Blue" }, { "description", "calm" } }, { { "label", "Red" } }, { { "description", "no label" } }, "x", JSON::object() }) } },
        { { "question", "No header?" } },
        { { "question", 3 }, { "header", "Number" } },
        JSON::object(),
        "text",
        { { "question", "Size?" }, { "header", "Layout" }, { "multiSelect", "true" }, { "options", "none" } },
    });
    const std::vector<AskQuestion> expected {
        { "Colour?", "Theme", { { "Blue", "calm" }, { "Red", "" } }, true },
        { "Size?", "Layout", {}, false },
    };
    EXPECT_EQ(ask({ { "questions", questions } }), expected);
    EXPECT_EQ(parseQuestions(questions), expected);
    EXPECT_TRUE(parseQuestions(JSON { { "question", "x" } }).empty());
}

TEST(ToolCallItems, ResultsAttachToTheCallOfTheirKind)
{
    // Another spelling of the name; the later of two results; a result before its call.
    const auto rows = toolTurn({ toolUseBlock("t1", "Bash"), toolUseBlock("t2", "Grep") },
        { toolResultBlock("t1", "BASH", "first"), toolResultBlock("t1", "bash", "second"), toolResultBlock("t2", "Glob", "wrong kind") });
    EXPECT_EQ(itemAt<BashToolItem>(rows, callRow(0)).toolResult, (ToolResult { "t1", "second", false }));
    // The id t2 matches, but the result names Glob and the call is Grep, so the result is not
    // attached. Both id and kind must agree.
    EXPECT_EQ(itemAt<GrepToolItem>(rows, callRow(1)).toolResult, std::nullopt);

    // Here the result sits in the prompt, ahead of the assistant message with its call, so
    // attaching cannot rely on the order of messages.
    JSON messages = JSON::array({ { { "id", "u" }, { "blocks", { textBlock("go"), toolResultBlock("t1", "Bash", "early") } } },
        { { "id", "a" }, { "role", "assistant" }, { "blocks", { toolUseBlock("t1", "Bash") } } } });
    const HistoryEntry entry = agentEntry(transcriptMessages(messages));
    const auto early = makeMessageItems(entry, *entry.messages(), false, false, TranscriptProjectContext(ProjectSource::agent), std::nullopt);
    EXPECT_EQ(itemAt<BashToolItem>(early, callRow(0)).toolResult, (ToolResult { "t1", "early", false }));

    // Flag-only kinds keep the error, not the text.
    const auto flagged = toolTurn({ toolUseBlock("t1", "capability"), toolUseBlock("t2", "name") },
        { toolResultBlock("t1", "capability", "denied", true), toolResultBlock("t2", "name", "ok") });
    // A failed capability call stays in its aggregate.
    EXPECT_EQ(itemAt<AggregateCapabilityToolItem>(flagged, callRow(0)).toolUses.size(), 1u);
    EXPECT_FALSE(itemAt<NameToolItem>(flagged, callRow(1)).isError);
    const auto failedName = toolTurn({ toolUseBlock("t2", "name") }, { toolResultBlock("t2", "name", "taken", true) });
    EXPECT_TRUE(itemAt<NameToolItem>(failedName, callRow(0)).isError);
}

TEST(ToolCallItems, AReadOfAnEmptyFileVanishes)
{
    struct Case {
        std::string content;
        std::vector<std::string> expected;
    };
    // A line number and tab with no text after it, or this reminder, counts as an empty file. The
    // first read then goes, and the row takes the index of the second: a#1 instead of a#0.
    const Case cases[] = {
        { "     1\t", { "UserTextItem u#0", "AggregateReadToolItem a#1" } },
        { "<system-reminder>Warning: the code is empty.</system-reminder>", { "UserTextItem u#0", "AggregateReadToolItem a#1" } },
        { "     1\tlet x = 1", { "UserTextItem u#0", "AggregateReadToolItem a#0" } },
    };
    for (const auto& c : cases) {
        // Two reads in a row: the empty one leaves the run too.
        const auto rows = toolTurn({ toolUseBlock("t1", "Read"), toolUseBlock("t2", "Read") }, { toolResultBlock("t1", "Read", c.content), toolResultBlock("t2", "Read") });
        EXPECT_EQ(rowLines(rows), c.expected) << c.content;
        // The id is taken from the rows because the aggregate's index depends on whether the first
        // read stayed.
        const auto& aggregate = itemAt<AggregateReadToolItem>(rows, rows.ids.back());
        // A row at a#0 still starts with the first read and so holds both; a row at a#1 holds the
        // second alone.
        EXPECT_EQ(aggregate.toolUses.size(), c.expected.back().ends_with("a#0") ? 2u : 1u) << c.content;
    }
}

} // namespace
} // namespace vorlix
