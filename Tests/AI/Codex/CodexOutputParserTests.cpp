/*
 * Feeds CodexOutputParser one JSON line at a time and checks what each call returns as well as
 * what the parser keeps between calls: the clock of the last event, the active messages by item
 * id, the latest usage and turn result, and the tool uses still open. Text and reasoning come as
 * partial messages and end with a complete one; a tool item gives a tool use first and a separate
 * result message later. The finished form of that tool use is not returned but fetched with
 * takeFinishedToolUses, which empties the list. Because state carries over, the order of lines
 * within a test matters.
 */
#include "AI/Codex/CodexOutputParser.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/JSON/JSONWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vorlix;

namespace {

using Result = CodexOutputParser::ParseResult;

// Needs a partial or complete result, so callers settle the kind first. The reference points into
// the result, which must therefore live as long as the message is read.
const AIMessage& messageOf(const Result& result)
{
    if (const auto* partial = result.as<Result::PartialMessage>())
        return partial->message;
    return result.as<Result::CompleteMessage>()->message;
}

// A message as a transcript holds it: its content with the blocks' times, and its own state.
std::string picture(const AIMessage& message)
{
    // Times and flags are written out beside the encoded message so that a difference in them
    // alone also fails a comparison; a missing date shows as "-".
    const auto time = [](const std::optional<Date>& date) { return date ? date->iso8601() : std::string("-"); };
    return JSONEncoder().encode(message) + " " + time(message.startTime) + " " + time(message.stopTime)
        + (message.isStreaming ? " streaming" : "") + (message.endTurn ? " end" : "");
}

// params is pasted in unescaped, so it has to be valid JSON text already.
std::string notification(const std::string& method, const std::string& params)
{
    return R"({"method":")" + method + R"(","params":)" + params + "}";
}

TEST(CodexOutputParser, LinesThatAreNotAboutItems)
{
    CodexOutputParser parser;
    EXPECT_TRUE(parser.parseNotification("not json").is<Result::None>());
    EXPECT_FALSE(parser.previousEventTime()) << "an unreadable line leaves the clock alone";

    // error outranks method here, and its empty message gives way to the one inside data. With
    // neither, as in the next check, a fixed text is used.
    const auto error
        = parser.parseNotification(R"({"id":3,"method":"thread/started","error":{"message":"","data":{"message":"bad turn"}}})");
    ASSERT_TRUE(error.is<Result::Error>());
    EXPECT_EQ(error.as<Result::Error>()->message, "bad turn");
    EXPECT_EQ(parser.parseNotification(R"({"id":1,"error":{}})").as<Result::Error>()->message, "Codex request failed");

    // The numeric id 2 marks the reply that names the session. The thread id is taken from result
    // or, in the second check, from params, even under an unrelated method name.
    const auto started = parser.parseNotification(R"({"id":2,"result":{"thread":{"id":"t-1"}}})");
    ASSERT_TRUE(started.is<Result::SessionStarted>());
    EXPECT_EQ(started.as<Result::SessionStarted>()->sessionID, "t-1");
    EXPECT_EQ(
        parser.parseNotification(R"({"id":2,"method":"x","params":{"threadId":"t-2"}})").as<Result::SessionStarted>()->sessionID, "t-2");
    // The id's type counts: the string "2" does not match, although the rest is the same reply.
    EXPECT_TRUE(parser.parseNotification(R"({"id":"2","result":{"thread":{"id":"t-1"}}})").is<Result::None>());
    EXPECT_EQ(
        parser.parseNotification(notification("thread/started", R"({"thread":{"id":"t-3"}})")).as<Result::SessionStarted>()->sessionID,
        "t-3");

    // Names are trimmed, and one left blank is passed over: name gives way to threadName, and a
    // name inside thread is found too. If nothing is left there is no title.
    const std::pair<const char*, const char*> names[] = {
        { R"({"name":"  ","threadName":"\n"})", nullptr },
        { R"({"name":"  Fix the build \n"})", "Fix the build" },
        { R"({"name":" ","threadName":"Second"})", "Second" },
        { R"({"thread":{"name":"Third"}})", "Third" },
    };
    for (const auto& [params, title] : names) {
        const auto result = parser.parseNotification(notification("thread/name/updated", params));
        if (title)
            EXPECT_EQ(result.as<Result::AITitle>()->title, title) << params;
        else
            EXPECT_TRUE(result.is<Result::None>()) << params;
    }

    // The time alone moves the clock, even on a line without an item. It comes in milliseconds:
    // 1700000000000 / 1000 = 1700000000 seconds.
    parser.parseNotification(notification("item/started", R"({"completedAtMs":1700000000000})"));
    EXPECT_EQ(parser.previousEventTime(), Date::fromUnix(1700000000));
    EXPECT_EQ(parser.previousEventTime()->iso8601(), "2023-11-14T22:13:20Z");
}

TEST(CodexOutputParser, TurnEndsCarryTheLatestUsage)
{
    CodexOutputParser parser;
    // A turn can end before any usage has arrived; the result then exists but holds only defaults.
    EXPECT_TRUE(parser.parseNotification(notification("turn/completed", R"({"turn":{"status":"completed"}})")).is<Result::TurnComplete>());
    ASSERT_TRUE(parser.latestTurnResult());
    EXPECT_EQ(*parser.latestTurnResult(), TurnResult {});

    // Usage comes on a line of its own and waits in the parser until a turn ends. Of 10 input
    // tokens 4 were cached, which leaves 6; an interrupted turn records the figures too.
    parser.parseNotification(notification("thread/tokenUsage/updated",
        R"({"tokenUsage":{"last":{"inputTokens":10,"cachedInputTokens":4,"outputTokens":3},"modelContextWindow":1000}})"));
    parser.parseNotification(notification("turn/completed", R"({"turn":{"status":"interrupted"}})"));
    const TurnResult expected { AIUsage { 6, 3, 0, 4, std::nullopt }, 1000, false, std::nullopt, std::nullopt };
    EXPECT_EQ(parser.latestTurnResult(), expected);

    const auto failed = parser.parseNotification(notification("turn/completed", R"({"turn":{"status":"failed"}})"));
    EXPECT_EQ(failed.as<Result::Error>()->message, "Codex turn failed");
    EXPECT_EQ(parser.latestTurnResult(), expected) << "a failed turn keeps the last good result";

    // A report without figures clears the stored usage instead of leaving the old one in place.
    parser.parseNotification(notification("thread/tokenUsage/updated", R"({"tokenUsage":{}})"));
    EXPECT_FALSE(parser.latestTokenUsage());
    parser.reset();
    EXPECT_FALSE(parser.latestTurnResult());
}

TEST(CodexOutputParser, AgentTextStreamsAndEndsTheTurn)
{
    CodexOutputParser parser;
    // No item/started comes first: a delta for an unknown itemId creates the message, and the next
    // one with the same id extends it.
    const auto first = parser.parseNotification(notification("item/agentMessage/delta", R"({"itemId":"m","delta":"Hel"})"));
    EXPECT_TRUE(messageOf(first).isStreaming);
    const auto second = parser.parseNotification(notification("item/agentMessage/delta", R"({"itemId":"m","delta":"lo"})"));
    ASSERT_EQ(messageOf(second).content.size(), 1u);
    EXPECT_EQ(std::get<AITextBlock>(messageOf(second).content[0].value).text, "Hello");

    const auto done = parser.parseNotification(notification("item/completed", R"({"item":{"id":"m","type":"agentMessage"}})"));
    ASSERT_TRUE(done.is<Result::CompleteMessage>());
    const auto& message = messageOf(done);
    EXPECT_EQ(std::get<AITextBlock>(message.content[0].value).text, "Hello") << "no final text keeps the streamed one";
    EXPECT_FALSE(message.isStreaming);
    EXPECT_TRUE(message.endTurn);
    EXPECT_TRUE(parser.activeMessages().empty());

    parser.parseNotification(notification("item/started", R"({"item":{"id":"n","type":"agentMessage","text":""}})"));
    const auto replaced
        = parser.parseNotification(notification("item/completed", R"({"item":{"id":"n","type":"agentMessage","text":"Final"}})"));
    EXPECT_EQ(std::get<AITextBlock>(messageOf(replaced).content[0].value).text, "Final");
}

TEST(CodexOutputParser, ReasoningStartsWhenTheLastVisibleEventEnded)
{
    CodexOutputParser parser;
    // The user message shows nothing but sets the clock: 1000000 ms is 1000 s, the start expected
    // for the reasoning that follows.
    parser.parseNotification(notification("item/completed", R"({"item":{"id":"u","type":"userMessage"},"completedAtMs":1000000})"));
    // The startedAtMs of the reasoning item, and later of its delta, is passed over: the wait
    // since the last visible event counts as thinking, so the start is 1000 and neither 5000 nor
    // 6000.
    EXPECT_TRUE(
        parser
            .parseNotification(notification("item/started", R"({"item":{"id":"r","type":"reasoning","summary":[]},"startedAtMs":5000000})"))
            .is<Result::None>());
    // A part break is kept only between texts. This one comes before any text and leaves "Plan"
    // without blank lines in front; the second, after "Plan", puts "\n\n" before "More".
    EXPECT_TRUE(parser.parseNotification(notification("item/reasoning/summaryPartAdded", R"({"itemId":"r"})")).is<Result::None>());
    const auto delta = parser.parseNotification(
        notification("item/reasoning/summaryTextDelta", R"({"itemId":"r","delta":"Plan","startedAtMs":6000000})"));
    const auto& thinking = std::get<AIThinkingBlock>(messageOf(delta).content[0].value);
    EXPECT_EQ(thinking.thinking, "Plan");
    EXPECT_EQ(thinking.startTime, Date::fromUnix(1000));
    parser.parseNotification(notification("item/reasoning/summaryPartAdded", R"({"itemId":"r"})"));
    parser.parseNotification(notification("item/reasoning/summaryTextDelta", R"({"itemId":"r","delta":"More"})"));
    EXPECT_EQ(std::get<AIThinkingBlock>(parser.activeMessages().at("r").content[0].value).thinking, "Plan\n\nMore");

    // Completion adds the stop, 9000000 ms = 9000 s, and leaves the start from the first delta
    // alone.
    const auto done = parser.parseNotification(
        notification("item/completed", R"({"item":{"id":"r","type":"reasoning","summary":["Plan","More"]},"completedAtMs":9000000})"));
    const auto& finished = std::get<AIThinkingBlock>(messageOf(done).content[0].value);
    EXPECT_EQ(finished.startTime, Date::fromUnix(1000));
    EXPECT_EQ(finished.stopTime, Date::fromUnix(9000));
    EXPECT_EQ(parser.previousEventTime(), Date::fromUnix(1000)) << "reasoning never moves the clock";

    // Reasoning with no summary that never streamed has nothing to show, so it ends without a
    // message.
    EXPECT_TRUE(parser.parseNotification(notification("item/completed", R"({"item":{"id":"q","type":"reasoning","summary":[]}})"))
                    .is<Result::None>());
    EXPECT_TRUE(parser.parseNotification(notification("item/completed", R"({"item":{"id":"u","type":"userMessage","content":[]}})"))
                    .is<Result::None>())
        << "the user's own message is no tool result";
}

TEST(CodexOutputParser, ToolItemsBecomeToolUsesAndResults)
{
    struct Case {
        const char* item;
        const char* name;
        const char* input;
    };
    // The wrapping shell call is stripped first, then the script picks the name: cat gives Read,
    // rg Grep, ls Glob, and the remaining commands here Bash. A relative path is joined to cwd
    // without doubling the slash, /p/ and a.txt giving /p/a.txt; an absolute path, or a missing
    // cwd, leaves it alone. A file change names the first path in file_path but lists each path
    // and diff. An MCP name is mcp__server__tool, with mcp and tool standing in for missing parts,
    // and arguments that are not an object become {}.
    const Case cases[] = {
        { R"({"id":"c","type":"commandExecution","command":"/bin/bash -lc 'cat a.txt'","cwd":"/p/"})", "Read",
            R"({"file_path":"/p/a.txt","command":"cat a.txt"})" },
        { R"({"id":"c","type":"commandExecution","command":"cat /etc/hosts","cwd":"/p"})", "Read",
            R"({"file_path":"/etc/hosts","command":"cat /etc/hosts"})" },
        { R"({"id":"c","type":"commandExecution","command":"cat a.txt"})", "Read", R"({"file_path":"a.txt","command":"cat a.txt"})" },
        { R"({"id":"c","type":"commandExecution","command":"rg -n foo src","description":"Find"})", "Grep",
            R"({"pattern":"foo","path":"src","command":"rg -n foo src","description":"Find"})" },
        { R"({"id":"c","type":"commandExecution","command":"ls"})", "Glob", R"({"command":"ls"})" },
        { R"({"id":"c","type":"commandExecution","command":"make 'x"})", "Bash", R"({"command":"make 'x"})" },
        // A bare script is read as the shell reads it: a redirection is no read.
        { R"({"id":"c","type":"commandExecution","command":"echo hi > a.txt && cat a.txt"})", "Bash",
            R"({"command":"echo hi > a.txt && cat a.txt"})" },
        { R"({"id":"c","type":"fileChange","changes":[{"path":"a","kind":"add","diff":"+1"},{"path":"b","diff":"-2"}]})", "Edit",
            R"({"file_path":"a","diff":"a\n+1\nb\n-2"})" },
        { R"({"id":"c","type":"mcpToolCall","server":"vorlix","tool":"build","arguments":{"x":1}})", "mcp__vorlix__build", R"({"x":1})" },
        { R"({"id":"c","type":"mcpToolCall","arguments":"[]"})", "mcp__mcp__tool", R"({})" },
    };
    // The rows reuse the id c, so each gets a parser of its own.
    for (const auto& c : cases) {
        CodexOutputParser parser;
        const auto started = parser.parseNotification(notification("item/started", std::string(R"({"item":)") + c.item + "}"));
        ASSERT_TRUE(started.is<Result::PartialMessage>()) << c.item;
        const auto& use = std::get<AIToolUseBlock>(messageOf(started).content[0].value);
        EXPECT_EQ(use.name, c.name) << c.item;
        EXPECT_EQ(use.input, JSON::parse(c.input)) << c.item;
        EXPECT_TRUE(parser.activeMessages().empty()) << "tool uses are never kept";
    }

    struct ResultCase {
        const char* item;
        const char* name;
        const char* content;
        bool isError;
    };
    // Either sign of failure is enough: exit code 1 beats status completed, and status failed
    // beats exit code 0. A file change with no changes and no status counts as failed too, with
    // empty content.
    const ResultCase results[] = {
        { R"({"id":"c","type":"commandExecution","command":"make","status":"completed","exitCode":1,"aggregatedOutput":"x"})", "Bash", "x",
            true },
        { R"({"id":"c","type":"commandExecution","command":"make","status":"failed","exitCode":0})", "Bash", "", true },
        { R"({"id":"c","type":"commandExecution","command":"make","status":"completed","exitCode":0})", "Bash", "", false },
        { R"({"id":"c","type":"fileChange","changes":[{"path":"a","kind":"add"}],"status":"completed"})", "Edit", "add: a", false },
        { R"({"id":"c","type":"fileChange","changes":[]})", "Edit", "", true },
        { R"({"id":"c","type":"mcpToolCall","server":"s","tool":"t","status":"failed","error":{"message":"no"}})", "mcp__s__t", "no",
            true },
    };
    for (const auto& c : results) {
        CodexOutputParser parser;
        const auto done = parser.parseNotification(notification("item/completed", std::string(R"({"item":)") + c.item + "}"));
        const auto& message = messageOf(done);
        // The result is a separate user message. The suffix keeps its id apart from that of the
        // tool use, while the block keeps the plain id c to tie it to the call.
        EXPECT_EQ(message.id, "c-result");
        EXPECT_EQ(message.role, AIMessage::Role::user);
        const auto& block = std::get<AIToolResultBlock>(message.content[0].value);
        EXPECT_EQ(block.id, "c");
        EXPECT_EQ(block.name, c.name) << c.item;
        EXPECT_EQ(block.content, c.content) << c.item;
        EXPECT_EQ(block.isError, c.isError) << c.item;
    }
}

// A tool use is shown running from its start; it ends as the stored conversation shows it, as a
// finished tool use beside its result, when its item completes or, failing that, with the turn.
TEST(CodexOutputParser, EveryStartedToolUseEndsFinished)
{
    const char* items[] = {
        R"({"id":"c","type":"commandExecution","command":"/bin/bash -lc 'cat a.txt'","cwd":"/p"})",
        R"({"id":"c","type":"fileChange","changes":[{"path":"a","kind":"add","diff":"+1"}]})",
        R"({"id":"c","type":"mcpToolCall","server":"vorlix","tool":"build","arguments":{"x":1}})",
    };
    // The first two end the item by its own item/completed; the other two leave it running, so
    // that the end of the turn has to close it.
    enum class End { completed, failed, turnCompleted, turnFailed };
    // These are the startedAtMs and completedAtMs of the lines below in seconds, so change both
    // together.
    const Date start = Date::fromUnix(1700000000);
    const Date end = Date::fromUnix(1700000005);
    for (const char* itemText : items) {
        for (const End how : { End::completed, End::failed, End::turnCompleted, End::turnFailed }) {
            SCOPED_TRACE(std::string(itemText) + " end " + std::to_string(static_cast<int>(how)));
            JSON item = JSON::parse(itemText);
            CodexOutputParser parser;
            const auto started = parser.parseNotification(
                notification("item/started", writeJSON(JSON { { "item", item }, { "startedAtMs", 1700000000000 } })));
            ASSERT_TRUE(started.is<Result::PartialMessage>());
            EXPECT_TRUE(messageOf(started).isStreaming);
            EXPECT_TRUE(parser.takeFinishedToolUses().empty()) << "nothing ends as it starts";

            // What the item is once done: the started one with its outcome, as the program reports it.
            if (item["type"] == "fileChange")
                item["changes"].push_back(JSON { { "path", "b" }, { "kind", "update" }, { "diff", "-2" } });
            // In the two turn endings this completed form is not sent until after the use was
            // closed, so the parser still holds the item as it started.
            item["status"] = how == End::failed ? "failed" : "completed";
            Result ending;
            if (how == End::completed || how == End::failed) {
                ending = parser.parseNotification(
                    notification("item/completed", writeJSON(JSON { { "item", item }, { "completedAtMs", 1700000005000 } })));
                ASSERT_TRUE(ending.is<Result::CompleteMessage>());
                EXPECT_EQ(messageOf(ending).id, "c-result");
                EXPECT_EQ(std::get<AIToolResultBlock>(messageOf(ending).content[0].value).isError, how == End::failed);
            } else {
                const std::string status = how == End::turnFailed ? "failed" : "completed";
                // The turn's time becomes the stop time of the tool use, which has none of its own
                // here; a failed turn closes it as well, though it returns Error.
                ending = parser.parseNotification(
                    notification("turn/completed", R"({"turn":{"status":")" + status + R"("},"completedAtMs":1700000005000})"));
                EXPECT_TRUE(how == End::turnFailed ? ending.is<Result::Error>() : ending.is<Result::TurnComplete>());
            }

            const auto finished = parser.takeFinishedToolUses();
            ASSERT_EQ(finished.size(), 1u);
            // The stored conversation's form of the item the line knew last, with the live start.
            const bool itemCompleted = how == End::completed || how == End::failed;
            // A completed file change must show the second change, path b, that came with its
            // completion; after a turn ending only the first is known, hence the parse of
            // itemText.
            auto expected = *CodexOutputParser::startedItemMessage(itemCompleted ? item : JSON::parse(itemText), false, end);
            expected.startTime = start;
            std::get<AIToolUseBlock>(expected.content[0].value).startTime = start;
            EXPECT_EQ(picture(finished[0]), picture(expected));
            EXPECT_FALSE(finished[0].isStreaming);
            EXPECT_EQ(std::get<AIToolUseBlock>(finished[0].content[0].value).stopTime, end);
            EXPECT_TRUE(parser.takeFinishedToolUses().empty()) << "each is handed over once";

            // A completion after the turn ended, or a second one, closes nothing again.
            parser.parseNotification(notification("item/completed", writeJSON(JSON { { "item", item } })));
            parser.parseNotification(notification("turn/completed", R"({"turn":{"status":"completed"}})"));
            EXPECT_TRUE(parser.takeFinishedToolUses().empty());
        }
    }

    // Items that show no tool use, and tool items never started, leave nothing to close.
    CodexOutputParser parser;
    parser.parseNotification(notification("item/started", R"({"item":{"id":"m","type":"agentMessage","text":""}})"));
    parser.parseNotification(notification("item/started", R"({"item":{"id":"w","type":"webSearch","query":"x"}})"));
    parser.parseNotification(notification("item/completed", R"({"item":{"id":"w","type":"webSearch","query":"x"}})"));
    parser.parseNotification(notification("item/completed", R"({"item":{"id":"m","type":"agentMessage","text":"Hi"}})"));
    parser.parseNotification(
        notification("item/completed", R"({"item":{"id":"x","type":"commandExecution","command":"ls","status":"completed"}})"));
    parser.parseNotification(notification("turn/completed", R"({"turn":{"status":"completed"}})"));
    EXPECT_TRUE(parser.takeFinishedToolUses().empty());

    // Two left running end with the turn in the order they started; a reset drops what is open.
    parser.parseNotification(
        notification("item/started", R"({"item":{"id":"b","type":"commandExecution","command":"ls"},"startedAtMs":2000})"));
    parser.parseNotification(
        notification("item/started", R"({"item":{"id":"a","type":"commandExecution","command":"ls"},"startedAtMs":3000})"));
    parser.parseNotification(notification("turn/completed", R"({"turn":{"status":"interrupted"}})"));
    // b started before a, so a list sorted by id would come out the wrong way round here.
    const auto both = parser.takeFinishedToolUses();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].id, "b");
    EXPECT_EQ(both[1].id, "a");
    parser.parseNotification(notification("item/started", R"({"item":{"id":"d","type":"commandExecution","command":"ls"}})"));
    // d is still open at this point; without the reset the turn end below would close it and hand
    // it over.
    parser.reset();
    parser.parseNotification(notification("turn/completed", R"({"turn":{"status":"completed"}})"));
    EXPECT_TRUE(parser.takeFinishedToolUses().empty());
}

// A stream that broke off is retried by the program ("Reconnecting... 1/5", willRetry) under new
// item ids: what it was saying is given up, and the retried answer takes its place, so the
// conversation keeps one answer. An error the program does not retry changes nothing.
TEST(CodexOutputParser, ARetriedStreamReplacesWhatWasGivenUp)
{
    CodexOutputParser parser;
    std::vector<AIMessage> conversation;
    // Plays the caller's part: a message whose id is known replaces the old entry, a new id adds
    // one. The ids alone thus decide how many answers the conversation shows. Results without a
    // message return early, since messageOf cannot read them.
    auto feed = [&](const std::string& method, const std::string& params) {
        const Result result = parser.parseNotification(notification(method, params));
        if (!result.is<Result::PartialMessage>() && !result.is<Result::CompleteMessage>())
            return;
        const AIMessage& message = messageOf(result);
        auto same = std::find_if(conversation.begin(), conversation.end(), [&](const AIMessage& m) { return m.id == message.id; });
        if (same == conversation.end())
            conversation.push_back(message);
        else
            *same = message;
    };
    const std::string retry
        = R"({"error":{"message":"Reconnecting... 1/5","additionalDetails":"stream disconnected before completion"},"willRetry":true})";

    feed("item/started", R"({"item":{"id":"msg_a","type":"agentMessage","text":""},"startedAtMs":1700000000000})");
    feed("item/agentMessage/delta", R"({"itemId":"msg_a","delta":"Hello th"})");
    // For the half-written text to vanish, this line has to return msg_a itself with no content;
    // feed passes over results that hold no message. The entry stays in the conversation as a
    // place for the retry to fill.
    feed("error", retry);
    ASSERT_EQ(conversation.size(), 1u);
    EXPECT_TRUE(conversation[0].content.empty()) << "the broken answer is not shown";
    EXPECT_TRUE(parser.activeMessages().empty());

    // A line of the retry that shows nothing takes nothing over.
    feed("item/started", R"({"item":{"id":"u1","type":"userMessage"}})");
    // The first message shown after the break goes out under the id msg_a and so lands in the
    // emptied entry. Under its own id it would be added behind it, and the size below would be 2.
    feed("item/started", R"({"item":{"id":"msg_b","type":"agentMessage","text":""}})");
    // The deltas still name msg_b, so the parser looks messages up by item id while handing them
    // out under the older id.
    feed("item/agentMessage/delta", R"({"itemId":"msg_b","delta":"The whole"})");
    feed("item/agentMessage/delta", R"({"itemId":"msg_b","delta":" answer."})");
    feed("item/completed", R"({"item":{"id":"msg_b","type":"agentMessage","text":"The whole answer."}})");
    ASSERT_EQ(conversation.size(), 1u);
    EXPECT_EQ(conversation[0].id, "msg_a");
    EXPECT_EQ(std::get<AITextBlock>(conversation[0].content[0].value).text, "The whole answer.");
    EXPECT_FALSE(conversation[0].isStreaming);

    // Later items keep their own ids; an error without a retry gives up nothing.
    feed("item/agentMessage/delta", R"({"itemId":"msg_c","delta":"More"})");
    // msg_c is half streamed when this error comes. It is not given up, so its completion updates
    // the same entry and the count ends at 2, msg_a and msg_c.
    feed("error", R"({"error":{"message":"Stream failed"},"willRetry":false})");
    feed("item/completed", R"({"item":{"id":"msg_c","type":"agentMessage","text":"More."}})");
    ASSERT_EQ(conversation.size(), 2u);
    EXPECT_EQ(conversation[1].id, "msg_c");
    EXPECT_EQ(std::get<AITextBlock>(conversation[1].content[0].value).text, "More.");
}

} // namespace
