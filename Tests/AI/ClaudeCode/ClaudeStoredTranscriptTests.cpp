#include "AI/ClaudeCode/ClaudeOutputParser.h"
#include "Base/Async/Clock.h"
#include "Base/JSON/JSONCodec.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

std::string assistant(const std::string& id, const std::string& blocks, int outputTokens = 1)
{
    return R"({"type":"assistant","message":{"id":")" + id + R"(","type":"message","model":"m","role":"assistant","content":)" + blocks
        + R"(,"usage":{"input_tokens":1,"output_tokens":)" + std::to_string(outputTokens) + "}}}";
}

std::string prompt(const std::string& text)
{
    return R"({"type":"user","message":{"role":"user","content":")" + text + R"("}})";
}

std::string toolResult(const std::string& id)
{
    return R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":")" + id + R"(","content":"ok"}]}})";
}

const std::string result
    = R"({"type":"result","is_error":false,"usage":{"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}})";

std::vector<bool> endTurns(const StoredConversationLoadResult& loaded)
{
    std::vector<bool> marks;
    for (const auto& message : loaded.messages)
        marks.push_back(message.endTurn);
    return marks;
}

} // namespace

TEST(ClaudeStoredTranscript, RecordsAreSplitAtEveryLineBreakAndRejoined)
{
    EXPECT_EQ(ClaudeOutputParser::storedRecords("{\"a\":1,\n\"b\":2}\nnoise\r\n{\"c\":3}\u2028{\"d\":4}"),
        (std::vector<std::string> { "{\"a\":1,\"b\":2}", "{\"c\":3}", "{\"d\":4}" }));
    EXPECT_EQ(ClaudeOutputParser::storedRecords("lead\n{\"a\":1}\r\n"), (std::vector<std::string> { "{\"a\":1}" }));
    EXPECT_TRUE(ClaudeOutputParser::storedRecords("").empty());
    const auto empty = ClaudeOutputParser::loadStoredConversation("no records");
    EXPECT_TRUE(empty.messages.empty());
    EXPECT_FALSE(empty.latestTurnResult);
}

TEST(ClaudeStoredTranscript, RecordsOfOneMessageAreFolded)
{
    const std::string text = assistant("m", R"([{"type":"thinking","thinking":"hmm"}])", 1) + "\n"
        + assistant("m", R"([{"type":"text","text":"hi"}])", 2) + "\n"
        + assistant("m", R"([{"type":"tool_use","id":"t1","name":"Bash","input":{}}])", 3) + "\n"
        + assistant("m", R"([{"type":"text","text":"hi"}])", 9) + "\n";
    const auto loaded = ClaudeOutputParser::loadStoredConversation(text);
    ASSERT_EQ(loaded.messages.size(), 1u);
    ASSERT_EQ(loaded.messages[0].content.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<AIThinkingBlock>(loaded.messages[0].content[0].value));
    EXPECT_TRUE(std::holds_alternative<AIToolUseBlock>(loaded.messages[0].content[2].value));
    EXPECT_EQ(loaded.messages[0].usage->outputTokens, 3);

    const auto replaced = ClaudeOutputParser::loadStoredConversation(assistant("m", R"([{"type":"text","text":"a"}])") + "\n"
        + assistant("m", R"([{"type":"text","text":"a"},{"type":"text","text":"b"}])", 5));
    ASSERT_EQ(replaced.messages.size(), 1u);
    EXPECT_EQ(replaced.messages[0].content.size(), 2u);
    EXPECT_EQ(replaced.messages[0].usage->outputTokens, 5);
}

TEST(ClaudeStoredTranscript, ToolResultsBeforeTheirCallAreNamed)
{
    const auto loaded = ClaudeOutputParser::loadStoredConversation(
        toolResult("t1") + "\n" + assistant("m", R"([{"type":"tool_use","id":"t1","name":"Read","input":{}}])"));
    EXPECT_EQ(std::get<AIToolResultBlock>(loaded.messages.at(0).content.at(0).value).name, "Read");
}

TEST(ClaudeStoredTranscript, TurnEndsAreMarked)
{
    struct Case {
        std::vector<std::string> records;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        // Two turns with results: the last assistant message before each result.
        { { prompt("a"), assistant("1", R"([{"type":"tool_use","id":"t","name":"X","input":{}}])"), toolResult("t"),
              assistant("2", R"([{"type":"text","text":"x"}])"), result, prompt("b"), assistant("3", R"([{"type":"text","text":"y"}])"),
              result },
            { false, false, false, true, false, true } },
        // No results: assistants followed by a real prompt or ending the file.
        { { prompt("a"), assistant("1", R"([{"type":"text","text":"x"}])"), prompt("b"),
              assistant("2", R"([{"type":"text","text":"y"}])") },
            { false, true, false, true } },
        // An unanswered prompt ends a turn too.
        { { prompt("a"), assistant("1", R"([{"type":"text","text":"x"}])"), result, prompt("b") }, { false, true, true } },
    };
    for (const Case& c : cases) {
        std::string text;
        for (const auto& record : c.records)
            text += record + "\n";
        EXPECT_EQ(endTurns(ClaudeOutputParser::loadStoredConversation(text)), c.expected) << text;
    }
}

TEST(ClaudeStoredTranscript, OutcomeAndTitleComeFromTheLastRecords)
{
    const auto withoutResult = ClaudeOutputParser::loadStoredConversation(assistant("1", R"([{"type":"text","text":"x"}])", 42)
        + "\n{\"type\":\"ai-title\",\"aiTitle\":\"One\"}\n{\"type\":\"ai-title\",\"aiTitle\":\"Two\"}");
    ASSERT_TRUE(withoutResult.latestTurnResult);
    EXPECT_EQ(withoutResult.latestTurnResult->usage->outputTokens, 42);
    EXPECT_FALSE(withoutResult.latestTurnResult->isError);
    EXPECT_EQ(withoutResult.latestTitle, "Two");
}

namespace {

// Everything of a loaded tail that the transcript shows or keeps, as one text per message.
std::vector<std::string> pictureOf(const StoredConversationLoadResult& loaded)
{
    std::vector<std::string> picture;
    for (auto message : loaded.messages) {
        // A user message without an identifier of its own gets a fresh one at every reading.
        if (message.role == AIMessage::Role::user)
            message.id.clear();
        picture.push_back(JSONEncoder().encode(message) + (message.endTurn ? " end" : "") + (message.isStreaming ? " streaming" : "")
            + (message.usage ? " usage " + JSONEncoder().encode(*message.usage) : ""));
    }
    if (loaded.latestTurnResult)
        picture.push_back("result " + (loaded.latestTurnResult->usage ? JSONEncoder().encode(*loaded.latestTurnResult->usage) : "-")
            + " " + std::to_string(loaded.latestTurnResult->contextWindow.value_or(-1)) + (loaded.latestTurnResult->isError ? " error" : ""));
    picture.push_back("title " + loaded.latestTitle.value_or("-"));
    return picture;
}

std::string turns(int count, const std::string& tag)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        const auto n = tag + std::to_string(i);
        text += prompt("ask " + n + " \u00e9\U0001F600") + "\n" + assistant("a" + n, R"([{"type":"tool_use","id":"t)" + n + R"(","name":"Bash","input":{}}])")
            + "\n" + toolResult("t" + n) + "\n" + assistant("b" + n, R"([{"type":"text","text":"done )" + n + R"("}])", i + 1) + "\n";
    }
    return text;
}

} // namespace

TEST(ClaudeStoredTranscript, TheTailOfATranscriptIsWhatTheWholeFileGivesCutToItsLastTurns)
{
    ManualClock clock(Date { 1000 });
    Clock::Override useClock(clock);
    const std::string title = R"({"type":"ai-title","aiTitle":"Greetings"})";
    const std::string summary = R"({"type":"summary","summary":"earlier"})";
    struct Case {
        const char* name;
        std::string text;
        bool fastPath = false;
    };
    const std::vector<Case> cases {
        { "turns with tool results", turns(6, "x"), true },
        { "a record before the first turn", summary + "\n" + turns(3, "x"), true },
        { "a trailing partial line", turns(3, "x") + R"({"type":"user","mess)" },
        { "a last line without a break", turns(3, "x") + prompt("last") },
        { "a record over two lines", turns(2, "x") + "{\"type\":\"user\",\n\"message\":{\"role\":\"user\",\"content\":\"split\"}}\n" + turns(2, "y") },
        { "other line breaks", turns(2, "x") + prompt("crlf") + "\r\n" + prompt("ls") + "\u2028" + assistant("z", R"([{"type":"text","text":"z"}])") },
        { "a title before the last turns", title + "\n" + turns(4, "x") },
        { "a title among the last turns", turns(4, "x") + title + "\n" + turns(1, "y") },
        { "words that name the records read in order", turns(2, "x") + prompt("compacting: init, stream_event, a result \\\"result\\\"") + "\n" + turns(2, "y"), true },
        { "a record over many reads", turns(2, "x") + prompt(std::string(5000, 'w')) + "\n" + turns(1, "y"), true },
        { "turn outcomes", turns(2, "x") + result + "\n" + turns(2, "y") + result + "\n" },
        { "an outcome before the tail's first reply", turns(2, "x") + prompt("fails") + "\n" + result + "\n" + turns(1, "y") },
        { "a tool result whose call came in an earlier turn", turns(2, "x") + prompt("late") + "\n" + toolResult("tx0") + "\n" },
        { "a compaction", turns(2, "x") + R"({"type":"system","subtype":"compact_boundary","uuid":"u1"})" "\n" + prompt("dropped") + "\n" + turns(2, "y") },
        { "only a prompt at the end", turns(3, "x") + prompt("unanswered") + "\n" },
        // Read whole, the later records fold into the message before the prompt.
        { "a message whose records a prompt divides",
            turns(1, "x") + assistant("m", R"([{"type":"tool_use","id":"t1","name":"Read","input":{}}])") + "\n" + prompt("next") + "\n"
                + assistant("m", R"([{"type":"text","text":"more"}])") + "\n" + prompt("again") + "\n" },
        { "no turns", summary + "\n" + title + "\n" },
        { "empty", "" },
    };
    const std::vector<std::size_t> chunkSizes { 1, 2, 3, 7, 64, 1000, 1u << 20 };
    for (const auto& c : cases) {
        const auto whole = ClaudeOutputParser::loadStoredConversation(c.text);
        for (const std::int64_t limit : { 0, 1, 2, 3, 5, 40 }) {
            // The cut as the transcript window makes it.
            std::size_t first = limit < 1 ? whole.messages.size() : 0;
            bool more = limit < 1 && !whole.messages.empty();
            std::int64_t seen = 0;
            for (std::size_t i = whole.messages.size(); limit >= 1 && i-- > 0;) {
                if (whole.messages[i].isUserPrompt() && ++seen == limit) {
                    first = i;
                    more = i > 0;
                    break;
                }
            }
            auto expected = whole;
            expected.messages.erase(expected.messages.begin(), expected.messages.begin() + static_cast<std::ptrdiff_t>(first));
            for (const auto chunkSize : chunkSizes) {
                SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit) + ", chunks of " + std::to_string(chunkSize));
                std::size_t longestRead = 0;
                const auto read = [&](std::uint64_t offset, std::size_t length) -> std::optional<std::string> {
                    longestRead = std::max(longestRead, length);
                    return c.text.substr(static_cast<std::size_t>(offset), length);
                };
                const auto tail = ClaudeOutputParser::loadStoredConversationTail(read, c.text.size(), limit, chunkSize);
                ASSERT_TRUE(tail);
                EXPECT_EQ(pictureOf(tail->loaded), pictureOf(expected));
                EXPECT_EQ(tail->hasMoreHistory, more);
                // Plain turns are read in chunks, never as a whole file.
                if (c.fastPath && limit >= 1) {
                    EXPECT_LE(longestRead, chunkSize);
                }
            }
        }
    }
}

TEST(ClaudeStoredTranscript, ATailIsNotGivenForAFileThatIsNotUTF8OrCannotBeRead)
{
    const auto text = turns(3, "x");
    const auto read = [](std::string bytes) {
        return [bytes](std::uint64_t offset, std::size_t length) -> std::optional<std::string> {
            return bytes.substr(static_cast<std::size_t>(offset), length);
        };
    };
    // Anywhere in the file, the tail's turns or before them, and in every size of read.
    for (const std::string& bad : { std::string("\xC3("), std::string("\xED\xA0\x80"), std::string("\xF0\x9F"), std::string("\x80") }) {
        for (const std::size_t at : { std::size_t { 0 }, text.size() / 2, text.size() - 3 }) {
            auto broken = text;
            broken.insert(at, bad);
            for (const std::size_t chunkSize : { 1, 5, 4096 }) {
                EXPECT_FALSE(ClaudeOutputParser::loadStoredConversationTail(read(broken), broken.size(), 1, chunkSize)) << at;
            }
        }
    }
    // A character cut off by the end of a file still being written is no fault.
    EXPECT_TRUE(ClaudeOutputParser::loadStoredConversationTail(read(text + "\xF0\x9F"), text.size() + 2, 1, 3));
    const auto failing = [](std::uint64_t, std::size_t) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_FALSE(ClaudeOutputParser::loadStoredConversationTail(failing, text.size(), 1, 64));
}
