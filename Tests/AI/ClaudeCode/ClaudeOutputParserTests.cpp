#include "AI/ClaudeCode/ClaudeOutputParser.h"
#include "Base/Logging/Logger.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace vorlix;
using Result = ClaudeOutputParser::ParseResult;

namespace {

const char* assistantLine(const char* id, const char* content, const char* usage = R"({"input_tokens":3,"output_tokens":4})",
    const char* model = "claude-sonnet-4-6")
{
    static thread_local std::string line;
    line = std::string(R"({"type":"assistant","message":{"id":")") + id + R"(","type":"message","model":")" + model
        + R"(","role":"assistant","content":)" + content + R"(,"usage":)" + usage + "}}";
    return line.c_str();
}

std::string resultLine(const std::string& members)
{
    return R"({"type":"result","subtype":"success",)" + members + "}";
}

const std::string goodUsage = R"("usage":{"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":0,"cache_read_input_tokens":0})";

} // namespace

TEST(ClaudeOutputParser, LinesThatGiveNothingAreLoggedOnlyWhenUnreadable)
{
    struct Case {
        const char* line;
        bool logged;
    };
    const Case cases[] = {
        { "", false },
        { "   ", true },
        { R"({"type":"rate_limit_event"})", false },
        { R"({"type":"stream_event","event":{"type":"ping"}})", false },
        { R"({"type":"stream_event"})", true },
        { R"({"type":"system","subtype":"hook_started"})", false },
        { R"({"type":"ai-title","aiTitle":"   \n "})", false },
        { R"({"type":"ai-title"})", true },
        { R"({"type":"control_request","request_id":"r","request":{"subtype":"interrupt"}})", false },
    };
    for (const Case& c : cases) {
        Logger::Capture capture;
        ClaudeOutputParser parser;
        EXPECT_TRUE(parser.parse(c.line).is<Result::None>()) << c.line;
        EXPECT_EQ(!capture.records().empty(), c.logged) << c.line;
    }
}

TEST(ClaudeOutputParser, UndecodableLinesAreLoggedWithoutTheirText)
{
    Logger::Capture capture;
    ClaudeOutputParser parser;
    const std::string secret = "sk-ant-secret-token";
    EXPECT_TRUE(parser.parse(R"({"type":"stream_event","token":")" + secret + "\"}").is<Result::None>());
    EXPECT_TRUE(parser.parse("not json " + secret).is<Result::None>());
    EXPECT_EQ(capture.records().size(), 2u);
    EXPECT_FALSE(capture.contains(secret));
}

TEST(ClaudeOutputParser, InitLinesStartTheSessionAndSetTheModelAcrossResets)
{
    ClaudeOutputParser parser;
    const auto started = parser.parse(R"({"type":"system","subtype":"init","session_id":"s1","model":"m1"})");
    ASSERT_TRUE(started.is<Result::SessionStarted>());
    EXPECT_EQ(started.as<Result::SessionStarted>()->sessionID, "s1");
    parser.reset();
    EXPECT_EQ(parser.currentModel(), "m1");
    parser.parse(R"({"type":"result",)" + goodUsage + R"(,"modelUsage":{"other":{"contextWindow":1},"m1":{"contextWindow":200000}}})");
    EXPECT_EQ(parser.latestTurnResult()->contextWindow, 200000);
    parser.parse(R"({"type":"system","subtype":"init","session_id":"s2"})");
    EXPECT_EQ(parser.currentModel(), std::nullopt);
    EXPECT_TRUE(parser.parse(R"({"type":"system","subtype":"init"})").is<Result::None>());
}

TEST(ClaudeOutputParser, ResultLinesGiveTheTurnOutcome)
{
    struct Case {
        std::string line;
        bool isError;
        std::string message;
        std::optional<std::string> errorType;
        std::optional<std::int64_t> contextWindow;
    };
    const Case cases[] = {
        { resultLine(
              R"("is_error":true,"result":"API Error: 529 {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}",)"
              + goodUsage),
            true, "Overloaded", "overloaded_error", std::nullopt },
        { resultLine(R"("is_error":true,"result":"plain failure",)" + goodUsage), true, "plain failure", std::nullopt, std::nullopt },
        { resultLine(R"("is_error":true,)" + goodUsage), true, "Unknown error", std::nullopt, std::nullopt },
        // Undecodable metadata: the turn still completes, even though it said is_error.
        { resultLine(R"("is_error":true,"usage":{"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":0})"), false, "",
            std::nullopt, std::nullopt },
        { resultLine(R"("is_error":false,"result":"Done",)" + goodUsage + R"(,"modelUsage":{"a":{},"b":{"contextWindow":5}})"), false, "",
            std::nullopt, 5 },
    };
    for (const Case& c : cases) {
        ClaudeOutputParser parser;
        const auto result = parser.parse(c.line);
        ASSERT_TRUE(parser.latestTurnResult()) << c.line;
        EXPECT_EQ(parser.latestTurnResult()->isError, c.isError) << c.line;
        EXPECT_EQ(parser.latestTurnResult()->contextWindow, c.contextWindow) << c.line;
        if (c.isError) {
            ASSERT_TRUE(result.is<Result::Error>()) << c.line;
            EXPECT_EQ(result.as<Result::Error>()->message, c.message);
            EXPECT_EQ(result.as<Result::Error>()->errorType, c.errorType);
        } else {
            EXPECT_TRUE(result.is<Result::TurnComplete>()) << c.line;
        }
    }
}

TEST(ClaudeOutputParser, TurnUsageIsTheLastAssistantMessagesUntilAResult)
{
    ClaudeOutputParser parser;
    parser.parse(assistantLine("m1", R"([{"type":"text","text":"a"}])", R"({"input_tokens":1,"output_tokens":1})"));
    parser.parse(assistantLine("m2", R"([{"type":"text","text":"b"}])", R"({"input_tokens":7,"output_tokens":9})"));
    parser.parse(assistantLine("m3", R"([{"type":"text","text":"c"}])", R"({"output_tokens":100})", "<synthetic>"));
    parser.parse(resultLine(goodUsage));
    EXPECT_EQ(parser.latestTurnResult()->usage->inputTokens, 7);
    EXPECT_EQ(parser.latestTurnResult()->usage->outputTokens, 9);
    parser.parse(resultLine(goodUsage));
    EXPECT_EQ(parser.latestTurnResult()->usage->outputTokens, 2);
}

TEST(ClaudeOutputParser, AssistantLinesBecomeMessagesAndNameLaterToolResults)
{
    ClaudeOutputParser parser;
    const auto assistant = parser.parse(assistantLine("msg_1",
        R"([{"type":"redacted_thinking","data":"x"},{"type":"text","text":"Hi"},{"type":"tool_use","id":"toolu_1","name":"Write","input":{"file_path":"/p/a"}}])"));
    ASSERT_TRUE(assistant.is<Result::CompleteMessage>());
    const AIMessage& message = assistant.as<Result::CompleteMessage>()->message;
    EXPECT_EQ(message.id, "msg_1");
    ASSERT_EQ(message.content.size(), 2u);
    EXPECT_EQ(std::get<AITextBlock>(message.content[0].value).text, "Hi");
    EXPECT_EQ(std::get<AIToolUseBlock>(message.content[1].value).input["file_path"], "/p/a");

    const auto user = parser.parse(
        R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_1","type":"tool_result","content":"ok"},{"type":"tool_result","tool_use_id":"toolu_9","content":"?"}]},"uuid":"u-1"})");
    ASSERT_TRUE(user.is<Result::CompleteMessage>());
    const AIMessage& results = user.as<Result::CompleteMessage>()->message;
    EXPECT_EQ(results.id, "u-1");
    EXPECT_EQ(std::get<AIToolResultBlock>(results.content[0].value).name, "Write");
    EXPECT_EQ(std::get<AIToolResultBlock>(results.content[1].value).name, "");

    EXPECT_TRUE(parser.parse(assistantLine("m", R"([{"type":"server_tool_use","id":"x"}])")).is<Result::None>());
}

TEST(ClaudeOutputParser, FlaggedUserLinesAreSkipped)
{
    for (const char* flag : { "isMeta", "isSynthetic", "isCompactSummary", "is_meta" }) {
        ClaudeOutputParser parser;
        const std::string line = std::string(R"({"type":"user","message":{"role":"user","content":"x"},")") + flag + "\":true}";
        EXPECT_TRUE(parser.parse(line).is<Result::None>()) << flag;
    }
}

TEST(ClaudeOutputParser, CompactionShowsAsOneToolCallAndDropsTheNextUserLine)
{
    ClaudeOutputParser parser;
    const auto running = parser.parse(R"({"type":"system","subtype":"status","status":"compacting"})");
    ASSERT_TRUE(running.is<Result::PartialMessage>());
    const std::string id = running.as<Result::PartialMessage>()->message.id;
    const auto done = parser.parse(R"({"type":"system","subtype":"compact_boundary","uuid":"own"})");
    ASSERT_TRUE(done.is<Result::CompleteMessage>());
    EXPECT_EQ(done.as<Result::CompleteMessage>()->message.id, id);
    EXPECT_EQ(std::get<AIToolUseBlock>(done.as<Result::CompleteMessage>()->message.content.at(0).value).name, "Compaction");
    const std::string user = R"({"type":"user","message":{"role":"user","content":"summary"}})";
    EXPECT_TRUE(parser.parse(user).is<Result::None>());
    EXPECT_TRUE(parser.parse(user).is<Result::CompleteMessage>());
}

TEST(ClaudeOutputParser, StreamEventsBuildTheMessageAndNameItsToolCalls)
{
    ClaudeOutputParser parser;
    const char* lines[] = {
        R"({"type":"stream_event","event":{"type":"message_start","message":{"id":"msg_s","type":"message","role":"assistant","model":"m","content":[],"usage":{"input_tokens":10,"output_tokens":5,"thinking_tokens":7}}}})",
        R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_s","name":"Bash","input":{}}}})",
        R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"command\":\"ls\"}"}}})",
        R"({"type":"stream_event","event":{"type":"content_block_stop","index":0}})",
        R"({"type":"stream_event","event":{"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":20}}})",
    };
    for (const char* line : lines)
        EXPECT_FALSE(parser.parse(line).is<Result::CompleteMessage>()) << line;
    const auto complete = parser.parse(R"({"type":"stream_event","event":{"type":"message_stop"}})");
    ASSERT_TRUE(complete.is<Result::CompleteMessage>());
    EXPECT_EQ(complete.as<Result::CompleteMessage>()->message.id, "msg_s");
    EXPECT_EQ(std::get<AIToolUseBlock>(complete.as<Result::CompleteMessage>()->message.content.at(0).value).input["command"], "ls");
    const auto user = parser.parse(
        R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_s","content":"x"}]}})");
    EXPECT_EQ(std::get<AIToolResultBlock>(user.as<Result::CompleteMessage>()->message.content.at(0).value).name, "Bash");

    const auto error
        = parser.parse(R"({"type":"stream_event","event":{"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}})");
    ASSERT_TRUE(error.is<Result::Error>());
    EXPECT_EQ(error.as<Result::Error>()->message, "Overloaded");
    EXPECT_EQ(error.as<Result::Error>()->errorType, std::nullopt);
}

TEST(ClaudeOutputParser, MessageStartCountsThinkingTokensAsOutput)
{
    ClaudeOutputParser parser;
    parser.parse(
        R"({"type":"stream_event","event":{"type":"message_start","message":{"id":"a","type":"message","role":"assistant","model":"m","content":[],"usage":{"output_tokens":5,"thinking_tokens":7}}}})");
    parser.parse(R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"text","text":""}}})");
    parser.parse(R"({"type":"stream_event","event":{"type":"content_block_stop"}})");
    const auto complete = parser.parse(R"({"type":"stream_event","event":{"type":"message_stop"}})");
    ASSERT_TRUE(complete.is<Result::CompleteMessage>());
    EXPECT_EQ(complete.as<Result::CompleteMessage>()->message.usage->outputTokens, 12);
}

TEST(ClaudeOutputParser, TitlesAreTrimmedAndUserPromptsConverted)
{
    ClaudeOutputParser parser;
    const auto title = parser.parse(R"({"type":"ai-title","aiTitle":"  Fix the build \n"})");
    ASSERT_TRUE(title.is<Result::AITitle>());
    EXPECT_EQ(title.as<Result::AITitle>()->title, "Fix the build");

    const AIMessage prompt = ClaudeOutputParser::userMessage({ ContentPart::text("hi"), ContentPart::ToolResult { "t", "c", false } });
    EXPECT_EQ(prompt.role, AIMessage::Role::user);
    EXPECT_EQ(prompt.id.size(), 36u);
    EXPECT_EQ(std::get<AIToolResultBlock>(prompt.content.at(1).value).name, "");
}

namespace {

// A stream_event line of this event, with other members beside it.
std::string streamLine(const std::string& event, const std::string& extra = "")
{
    return R"({"type":"stream_event","event":)" + event + extra + "}";
}

std::string messageStart(const std::string& id)
{
    return streamLine(R"({"type":"message_start","message":{"id":")" + id
        + R"(","type":"message","role":"assistant","model":"claude-sonnet-4-6","content":[],"usage":{"input_tokens":12,"output_tokens":1}}})");
}

std::string textBlock(int index, const std::string& text)
{
    return streamLine(R"({"type":"content_block_start","index":)" + std::to_string(index) + R"(,"content_block":{"type":"text","text":""}})")
        + "\n" + streamLine(R"({"type":"content_block_delta","index":)" + std::to_string(index)
            + R"(,"delta":{"type":"text_delta","text":")" + text + R"("}})");
}

std::string blockStop(int index)
{
    return streamLine(R"({"type":"content_block_stop","index":)" + std::to_string(index) + "}");
}

std::string abandonedStop(const std::string& id, int fromBlock)
{
    return streamLine(R"({"type":"message_stop"})",
        R"(,"abandoned_blocks":{"api_message_id":")" + id + R"(","from_block_index":)" + std::to_string(fromBlock) + "}");
}

// Every message the lines give, put in place of the earlier one with its id, as the project
// server keeps the conversation.
std::vector<AIMessage> conversationOf(ClaudeOutputParser& parser, const std::string& lines)
{
    std::vector<AIMessage> messages;
    std::istringstream stream(lines);
    for (std::string line; std::getline(stream, line);) {
        const Result result = parser.parse(line);
        const AIMessage* message = nullptr;
        if (const auto* partial = result.as<Result::PartialMessage>())
            message = &partial->message;
        else if (const auto* complete = result.as<Result::CompleteMessage>())
            message = &complete->message;
        if (!message)
            continue;
        auto same = std::find_if(messages.begin(), messages.end(), [&](const AIMessage& m) { return m.id == message->id; });
        if (same == messages.end())
            messages.push_back(*message);
        else
            *same = *message;
    }
    return messages;
}

std::vector<std::string> texts(const AIMessage& message)
{
    std::vector<std::string> found;
    for (const auto& block : message.content)
        if (const auto* text = std::get_if<AITextBlock>(&block.value))
            found.push_back(text->text);
    return found;
}

} // namespace

// A stream that broke off is closed by Claude Code with a stop naming the first block it gave
// up, and the request is retried under a new message id: given up whole, the attempt is
// replaced by its retry; given up in part (an interrupt), it keeps the blocks before.
TEST(ClaudeOutputParser, AnAttemptGivenUpLeavesOnlyWhatItKeeps)
{
    ClaudeOutputParser parser;
    const std::string cutAndRetried = messageStart("msg_1") + "\n" + textBlock(0, "Hello th") + "\n" + blockStop(0) + "\n"
        + abandonedStop("msg_1", 0) + "\n" + R"({"type":"system","subtype":"api_retry","attempt":1})" + "\n" + messageStart("msg_2")
        + "\n" + textBlock(0, "The whole answer.") + "\n" + assistantLine("msg_2", R"([{"type":"text","text":"The whole answer."}])")
        + "\n" + blockStop(0) + "\n" + streamLine(R"({"type":"message_stop"})");
    auto messages = conversationOf(parser, cutAndRetried);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, "msg_1");
    EXPECT_EQ(texts(messages[0]), (std::vector<std::string> { "The whole answer." }));
    EXPECT_FALSE(messages[0].isStreaming);

    // Cut twice: the second retry still answers in the first attempt's place.
    parser.reset();
    const std::string cutTwice = messageStart("msg_1") + "\n" + textBlock(0, "Hel") + "\n" + abandonedStop("msg_1", 0) + "\n"
        + messageStart("msg_2") + "\n" + textBlock(0, "Hello th") + "\n" + abandonedStop("msg_2", 0) + "\n" + messageStart("msg_3")
        + "\n" + textBlock(0, "Hello there.") + "\n" + blockStop(0) + "\n" + streamLine(R"({"type":"message_stop"})");
    messages = conversationOf(parser, cutTwice);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(texts(messages[0]), (std::vector<std::string> { "Hello there." }));

    // Given up after its first block: the first block stays, the cut one goes, and what
    // follows is a message of its own.
    parser.reset();
    const std::string cutAfterABlock = messageStart("msg_1") + "\n" + textBlock(0, "First block.") + "\n" + blockStop(0) + "\n"
        + textBlock(1, "Hello th") + "\n" + blockStop(1) + "\n" + abandonedStop("msg_1", 1) + "\n" + messageStart("msg_2") + "\n"
        + textBlock(0, "ere.") + "\n" + blockStop(0) + "\n" + streamLine(R"({"type":"message_stop"})");
    messages = conversationOf(parser, cutAfterABlock);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(texts(messages[0]), (std::vector<std::string> { "First block." }));
    EXPECT_FALSE(messages[0].isStreaming);
    EXPECT_EQ(messages[1].id, "msg_2");
    EXPECT_EQ(texts(messages[1]), (std::vector<std::string> { "ere." }));

    // An interrupted answer keeps what it said.
    parser.reset();
    messages = conversationOf(parser,
        messageStart("msg_1") + "\n" + textBlock(0, "Thinking ab") + "\n" + blockStop(0) + "\n" + abandonedStop("msg_1", 1));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(texts(messages[0]), (std::vector<std::string> { "Thinking ab" }));
    EXPECT_FALSE(messages[0].isStreaming);
}
