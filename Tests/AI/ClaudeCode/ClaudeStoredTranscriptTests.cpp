#include "AI/ClaudeCode/ClaudeOutputParser.h"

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
