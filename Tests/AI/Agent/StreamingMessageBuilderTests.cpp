#include "AI/Agent/StreamingMessageBuilder.h"

#include "Base/Async/Clock.h"
#include "Base/Core/UUID.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using E = StreamEvent;
using Kind = StreamEventResult::Kind;

E start(std::optional<std::string> id = "msg_1", std::int64_t input = 0, std::int64_t output = 0)
{
    return { E::MessageStart { id, "req_1", input, output, 0, 0 } };
}
E block(std::string type, std::optional<std::string> text = std::nullopt)
{
    E::ContentBlockStart b { std::move(type) };
    b.text = text;
    b.thinking = text;
    b.data = text;
    return { b };
}
E toolBlock(std::string id, std::string name)
{
    return { E::ContentBlockStart { "tool_use", id, name } };
}
E delta(std::string type, std::string piece)
{
    E::ContentBlockDelta d { std::move(type) };
    d.text = d.partialJson = d.thinking = d.signature = piece;
    return { d };
}
E stop()
{
    return { E::ContentBlockStop {} };
}
E messageStop()
{
    return { E::MessageStop {} };
}
E messageDelta(std::int64_t output)
{
    return { E::MessageDelta { output } };
}

// A compact picture of a message's blocks: "text:hi", "tool:id/name/{json}", "thinking:sig/text",
// "redacted:data", each with "+" when it has stopped.
std::vector<std::string> blocks(const AIMessage& message)
{
    std::vector<std::string> pictures;
    for (const auto& b : message.content) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, AITextBlock>)
                    pictures.push_back("text:" + v.text + (v.stopTime ? "+" : ""));
                else if constexpr (std::is_same_v<T, AIToolUseBlock>)
                    pictures.push_back("tool:" + v.id + "/" + v.name + "/" + v.input.dump() + (v.stopTime ? "+" : ""));
                else if constexpr (std::is_same_v<T, AIThinkingBlock>)
                    pictures.push_back("thinking:" + v.signature + "/" + v.thinking + (v.stopTime ? "+" : ""));
                else if constexpr (std::is_same_v<T, AIRedactedThinkingBlock>)
                    pictures.push_back("redacted:" + v.data + (v.stopTime ? "+" : ""));
                else
                    pictures.push_back("other");
            },
            b.value);
    }
    return pictures;
}

using Pictures = std::vector<std::string>;

TEST(StreamingMessageBuilder, SnapshotsOfEventSequences)
{
    struct Case {
        std::string name;
        std::vector<E> events;
        Pictures lastSnapshot;
        Pictures complete;
    };
    const Case cases[] = {
        { "text grows and stops", { start(), block("text", "He"), delta("text_delta", "llo"), stop(), messageStop() }, { "text:Hello+" },
            { "text:Hello+" } },
        { "tool input in two pieces",
            { start(), toolBlock("t1", "Write"), delta("input_json_delta", R"({"path":"a",)"), delta("input_json_delta", R"("n":1})"),
                stop(), messageStop() },
            { R"(tool:t1/Write/{"path":"a","n":1}+)" }, { R"(tool:t1/Write/{"path":"a","n":1}+)" } },
        { "tool without input", { start(), toolBlock("t2", "Read"), stop(), messageStop() }, { "tool:t2/Read/{}+" },
            { "tool:t2/Read/{}+" } },
        { "tool with malformed input", { start(), toolBlock("t3", "Read"), delta("input_json_delta", "{\"a\":}"), stop(), messageStop() },
            { "tool:t3/Read/{}+" }, { "tool:t3/Read/{}+" } },
        { "tool input not an object", { start(), toolBlock("t4", "Read"), delta("input_json_delta", "[1]"), stop(), messageStop() },
            { "tool:t4/Read/{}+" }, { "tool:t4/Read/{}+" } },
        { "tool input with trailing text", { start(), toolBlock("t5", "R"), delta("input_json_delta", "{} x"), stop(), messageStop() },
            { "tool:t5/R/{}+" }, { "tool:t5/R/{}+" } },
        { "braces inside strings", { start(), toolBlock("t6", "R"), delta("input_json_delta", R"({"a":"}\"{"})"), stop(), messageStop() },
            { R"(tool:t6/R/{"a":"}\"{"}+)" }, { R"(tool:t6/R/{"a":"}\"{"}+)" } },
        { "text delta before any block is not shown, then replaced",
            { start(), delta("text_delta", "lost"), block("text", "new"), stop(), messageStop() }, { "text:new+" }, { "text:new+" } },
        { "stop with no open block adds nothing", { start(), stop(), messageStop() }, {}, {} },
        { "message stop with a block open leaves it out", { start(), block("text", "a"), stop(), block("text", "b"), messageStop() },
            { "text:a+", "text:b" }, { "text:a+" } },
        { "thinking with its signature",
            { start(), block("thinking", "I"), delta("thinking_delta", " think"), delta("signature_delta", "sig"), stop(), messageStop() },
            { "thinking:sig/I think+" }, { "thinking:sig/I think+" } },
        { "redacted thinking", { start(), block("redacted_thinking", "opaque"), stop(), messageStop() }, { "redacted:opaque+" },
            { "redacted:opaque+" } },
        { "an unknown block hides the open one", { start(), block("text", "a"), block("server_tool_use"), stop(), messageStop() }, {}, {} },
        { "unknown delta types add nothing", { start(), block("text", "a"), delta("citations_delta", "x"), stop(), messageStop() },
            { "text:a+" }, { "text:a+" } },
    };
    for (const auto& c : cases) {
        StreamingMessageBuilder builder;
        std::optional<AIMessage> lastSnapshot;
        std::optional<AIMessage> complete;
        for (const auto& event : c.events) {
            const auto result = builder.process(event);
            const bool contentEvent = std::holds_alternative<E::ContentBlockStart>(event.value)
                || std::holds_alternative<E::ContentBlockDelta>(event.value) || std::holds_alternative<E::ContentBlockStop>(event.value);
            if (contentEvent) {
                ASSERT_EQ(result.kind, Kind::message) << c.name;
                lastSnapshot = result.message;
                EXPECT_TRUE(result.message->isStreaming);
            } else if (std::holds_alternative<E::MessageStop>(event.value)) {
                ASSERT_EQ(result.kind, Kind::complete) << c.name;
                complete = result.message;
            } else {
                EXPECT_EQ(result.kind, Kind::none) << c.name;
            }
        }
        EXPECT_EQ(lastSnapshot ? blocks(*lastSnapshot) : Pictures {}, c.lastSnapshot) << c.name;
        ASSERT_TRUE(complete) << c.name;
        EXPECT_EQ(blocks(*complete), c.complete) << c.name;
        EXPECT_FALSE(complete->isStreaming);
        EXPECT_FALSE(complete->endTurn);
        EXPECT_EQ(complete->id, "msg_1");
        EXPECT_EQ(complete->requestID, "req_1");
        EXPECT_EQ(complete->role, AIMessage::Role::assistant);
    }
}

TEST(StreamingMessageBuilder, ToolInputStaysEmptyUntilItParses)
{
    StreamingMessageBuilder builder;
    builder.process(start());
    builder.process(toolBlock("t", "Write"));
    const auto first = builder.process(delta("input_json_delta", R"({"content":"ab)"));
    EXPECT_EQ(blocks(*first.message), Pictures { "tool:t/Write/{}" });
    const auto second = builder.process(delta("input_json_delta", R"(c"})"));
    EXPECT_EQ(blocks(*second.message), Pictures { R"(tool:t/Write/{"content":"abc"})" });
    const auto stopped = builder.process(stop());
    EXPECT_EQ(blocks(*stopped.message), Pictures { R"(tool:t/Write/{"content":"abc"}+)" });
}

TEST(StreamingMessageBuilder, IdentifiersUsageAndTimes)
{
    ManualClock clock(Date { 1000 });
    Clock::Override useClock(clock);

    StreamingMessageBuilder builder;
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(builder.process(start("msg_9", 10, 1)).kind, Kind::none);
    clock.advance(std::chrono::seconds(1));
    builder.process(block("text", "a")); // 1002
    clock.advance(std::chrono::seconds(1));
    builder.process(delta("text_delta", "b")); // first token at 1003
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(builder.process(messageDelta(25)).kind, Kind::none);
    const auto stopped = builder.process(stop()); // 1004
    clock.advance(std::chrono::seconds(1));
    const auto complete = builder.process(messageStop()); // 1005

    const auto& text = std::get<AITextBlock>(stopped.message->content.at(0).value);
    EXPECT_EQ(text.startTime, Date { 1002 });
    EXPECT_EQ(text.stopTime, Date { 1004 });
    const AIMessage& message = *complete.message;
    EXPECT_EQ(message.usage->inputTokens, 10);
    EXPECT_EQ(message.usage->outputTokens, 26);
    EXPECT_EQ(message.usage->model, std::nullopt);
    EXPECT_EQ(message.startTime, Date { 1000 });
    EXPECT_EQ(message.firstTokenTime, Date { 1003 });
    EXPECT_EQ(message.stopTime, Date { 1005 });
    EXPECT_EQ(stopped.message->stopTime, std::nullopt);
    EXPECT_EQ(message.id, "msg_9");

    // A message start without an identifier gets one upper-case UUID that stays.
    StreamingMessageBuilder unnamed;
    unnamed.process(start(std::nullopt));
    const auto a = unnamed.process(block("text", "x")).message->id;
    const auto b = unnamed.process(stop()).message->id;
    EXPECT_EQ(a, b);
    ASSERT_TRUE(UUID::fromString(a));
    EXPECT_EQ(UUID::fromString(a)->uuidString(), a);

    // Without any message start, every snapshot gets a new identifier.
    StreamingMessageBuilder anonymous;
    const auto first = anonymous.process(block("text", "x")).message->id;
    const auto second = anonymous.process(stop()).message->id;
    EXPECT_NE(first, second);
    EXPECT_NE(anonymous.completeMessage().id, anonymous.completeMessage().id);
}

TEST(StreamingMessageBuilder, ParseToolInput)
{
    EXPECT_EQ(StreamingMessageBuilder::parseToolInput(""), JSON::object());
    EXPECT_EQ(StreamingMessageBuilder::parseToolInput(R"({"a":[1,2.5,true,null,{"b":"c"}]})"),
        JSON::parse(R"({"a":[1,2.5,true,null,{"b":"c"}]})"));
    for (const char* bad : { "{", "{\"a\":", "[]", "\"x\"", "1", "{} {}", "nonsense" })
        EXPECT_EQ(StreamingMessageBuilder::parseToolInput(bad), JSON::object()) << bad;
    // Nesting past the decoder's limit is refused rather than risking the stack.
    EXPECT_EQ(
        StreamingMessageBuilder::parseToolInput("{\"a\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}"), JSON::object());
}

} // namespace
} // namespace vorlix
