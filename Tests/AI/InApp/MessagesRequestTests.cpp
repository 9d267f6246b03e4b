/*
 * Checks the translation between the app's message types and the JSON of the Messages API in both
 * directions. Outgoing, a history of AIMessage values is written as a request body, parsed back
 * and compared, with cache markers for streamed requests and without them for token counts.
 * Incoming, stream payloads go through makeStreamEvent, which gives either an event for
 * StreamingMessageBuilder or nothing. The helpers build short histories and pull out the messages
 * or the marker positions, so that cases can be listed in tables.
 */
#include "AI/InApp/MessagesAPI/MessagesRequest.h"

#include "Base/Logging/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix::messagesRequestTests {

using namespace vorlix;

namespace {

using Block = AIMessage::ContentBlock;

// Every message gets the same id; the expected bodies hold no id, so it does not matter here.
AIMessage message(AIMessage::Role role, std::vector<Block> content)
{
    AIMessage m;
    m.id = "id";
    m.role = role;
    m.content = std::move(content);
    return m;
}

// "m.b" of every marked block.
std::vector<std::string> markers(const JSON& messages)
{
    // Both positions count from zero, so "2.0" is the first block of the third message. Positions
    // come out in message order, then block order, which lets a case compare the whole list.
    std::vector<std::string> out;
    for (std::size_t m = 0; m < messages.size(); ++m)
        for (std::size_t b = 0; b < messages[m]["content"].size(); ++b)
            if (messages[m]["content"][b].contains("cache_control"))
                out.push_back(std::to_string(m) + "." + std::to_string(b));
    return out;
}

// The messages of the body the agent sends for this history: marked as a streamed request
// marks them, or as a token count sends them, without markers.
JSON streamedMessages(const std::vector<AIMessage>& history)
{
    // Parsing the finished body tests what would be sent, and taking only messages leaves the
    // system text out of the comparison.
    return JSON::parse(messagesRequest::streamingRequestBody(history, AIModel::SonnetVersion::v4_6, "system", JSON::array()))["messages"];
}

JSON countedMessages(const std::vector<AIMessage>& history)
{
    return JSON::parse(messagesRequest::countTokensRequestBody(history, AIModel::SonnetVersion::v4_6, "system", JSON::array()))["messages"];
}

} // namespace

TEST(MessagesRequest, BlocksBecomeTheAPIsBlocks)
{
    const JSON input { { "path", "a" }, { "n", 2 } };
    struct Case {
        const char* name;
        Block block;
        JSON expected;
        bool marked; // alone in a user message of a streamed request
    };
    // Some members appear only when they say something: is_error is there for a failed result and
    // absent for a good one, and the times of text, tool use and thinking blocks are left out.
    // Tool use and both thinking kinds are not marked, even as the only block.
    const std::vector<Case> cases {
        { "text without its times", AITextBlock { "hi", Date(1), Date(2) }, JSON { { "type", "text" }, { "text", "hi" } }, true },
        { "tool use", AIToolUseBlock { "t1", "edit", input, Date(1), {} },
            JSON { { "type", "tool_use" }, { "id", "t1" }, { "name", "edit" }, { "input", input } }, false },
        { "tool result", AIToolResultBlock { "t1", "edit", "fine", false },
            JSON { { "type", "tool_result" }, { "tool_use_id", "t1" }, { "content", "fine" } }, true },
        { "failed tool result", AIToolResultBlock { "t1", "edit", "bad", true },
            JSON { { "type", "tool_result" }, { "tool_use_id", "t1" }, { "content", "bad" }, { "is_error", true } }, true },
        { "base64 image", Block::image(AIImageBlock::Source::Base64::MediaType::webp, "UklG"),
            JSON { { "type", "image" }, { "source", JSON { { "type", "base64" }, { "media_type", "image/webp" }, { "data", "UklG" } } } }, true },
        { "URL image", AIImageBlock { AIImageBlock::Source::URL { "https://example.com/a.png" } },
            JSON { { "type", "image" }, { "source", JSON { { "type", "url" }, { "url", "https://example.com/a.png" } } } }, true },
        { "thinking", AIThinkingBlock { "sig", "hmm", Date(1), Date(2) },
            JSON { { "type", "thinking" }, { "thinking", "hmm" }, { "signature", "sig" } }, false },
        { "redacted thinking", AIRedactedThinkingBlock { "opaque", {}, {} }, JSON { { "type", "redacted_thinking" }, { "data", "opaque" } },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<AIMessage> history { message(AIMessage::Role::user, { c.block }) };
        // Comparing the whole array also proves that a counted message has just role and content
        // and carries no marker.
        EXPECT_EQ(countedMessages(history), (JSON::array({ JSON { { "role", "user" }, { "content", JSON::array({ c.expected }) } } })));
        JSON marked = c.expected;
        if (c.marked)
            marked["cache_control"] = JSON { { "type", "ephemeral" } };
        EXPECT_EQ(streamedMessages(history)[0]["content"][0], marked);
    }
}

// User messages are counted from the end, and in each the last text, image or tool result block is
// marked. With user messages at 0, 2 and 4, where 4 holds text and then thinking, the markers are
// 4.0, because thinking is passed over, and 2.0; message 0 gets none. A user message holding only
// tool use and thinking does not use up one of the two places, so the two before it are marked.
TEST(MessagesRequest, CacheMarkersGoOnTheLastEligibleBlockOfTheLastTwoUserMessages)
{
    const Block text = Block::text("t");
    const Block use = AIToolUseBlock { "1", "edit", JSON::object(), {}, {} };
    const Block result = AIToolResultBlock { "1", "edit", "ok", false };
    const Block thinking = AIThinkingBlock { "s", "t", {}, {} };
    const Block image = Block::image(AIImageBlock::Source::Base64::MediaType::png, "AA");
    using R = AIMessage::Role;
    struct Case {
        const char* name;
        std::vector<AIMessage> history;
        std::vector<std::string> marked;
    };
    const std::vector<Case> cases {
        { "empty", {}, {} },
        { "one prompt", { message(R::user, { text, image }) }, { "0.1" } },
        { "prompt, tool use, results", { message(R::user, { image, text }), message(R::assistant, { text, use }), message(R::user, { result }) },
            { "0.1", "2.0" } },
        { "only the last two user messages",
            { message(R::user, { text }), message(R::assistant, { text }), message(R::user, { text }), message(R::assistant, { text }),
                message(R::user, { text, thinking }) },
            { "2.0", "4.0" } },
        { "a user message without an eligible block gets none and is not counted",
            { message(R::user, { text }), message(R::user, { text }), message(R::user, { use, thinking }) }, { "0.0", "1.0" } },
        { "assistant messages are never marked", { message(R::assistant, { text }), message(R::assistant, { text }) }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markers(streamedMessages(c.history)), c.marked);
        EXPECT_TRUE(markers(countedMessages(c.history)).empty());
    }
}

TEST(MessagesRequest, StreamEventsBecomeTheBuildersEvents)
{
    using E = StreamEvent;
    // The payloads do not carry this; it is passed in next to them and has to arrive in the
    // message start event.
    const std::optional<std::string> requestID = "req_9";
    struct Case {
        const char* name;
        JSON payload;
        // The optional is handed over whole so that a case can expect nothing. Where an event is
        // expected, value() throws on an empty optional and std::get on another event kind, and
        // either fails the test.
        std::function<void(const std::optional<E>&)> check;
    };
    const std::vector<Case> cases {
        { "message start, with thinking tokens counted as output",
            JSON { { "type", "message_start" },
                { "message",
                    JSON { { "id", "msg_api" },
                        { "usage",
                            JSON { { "input_tokens", 10 }, { "output_tokens", 2 }, { "thinking_tokens", 5 }, { "cache_read_input_tokens", 7 } } } } } },
            [&](const std::optional<E>& e) {
                const auto& start = std::get<E::MessageStart>(e.value().value);
                // The API's message id is not taken over: the event has an id of its own.
                EXPECT_NE(start.messageID, std::optional<std::string>("msg_api"));
                EXPECT_EQ(start.messageID->size(), 36u);
                EXPECT_EQ(start.requestID, requestID);
                EXPECT_EQ(start.inputTokens, 10);
                // Thinking tokens are added to the output: 2 + 5 = 7. The 7 cache-read tokens are
                // a separate number that happens to be equal.
                EXPECT_EQ(start.outputTokens, 7);
                EXPECT_EQ(start.cacheReadInputTokens, 7);
                // A count missing from usage becomes 0.
                EXPECT_EQ(start.cacheCreationInputTokens, 0);
            } },
        { "block start",
            JSON { { "type", "content_block_start" }, { "content_block", JSON { { "type", "tool_use" }, { "id", "t" }, { "name", "edit" } } } },
            [](const std::optional<E>& e) {
                const auto& start = std::get<E::ContentBlockStart>(e.value().value);
                EXPECT_EQ(start.type, "tool_use");
                EXPECT_EQ(start.id, std::optional<std::string>("t"));
                EXPECT_EQ(start.name, std::optional<std::string>("edit"));
                // A member missing from the block stays unset rather than becoming an empty
                // string.
                EXPECT_FALSE(start.text.has_value());
            } },
        { "signature delta",
            JSON { { "type", "content_block_delta" }, { "delta", JSON { { "type", "signature_delta" }, { "signature", "abc" } } } },
            [](const std::optional<E>& e) {
                const auto& delta = std::get<E::ContentBlockDelta>(e.value().value);
                EXPECT_EQ(delta.type, "signature_delta");
                EXPECT_EQ(delta.signature, std::optional<std::string>("abc"));
            } },
        { "a delta without a type", JSON { { "type", "content_block_delta" }, { "delta", JSON { { "partial_json", "{" } } } },
            [](const std::optional<E>& e) {
                const auto& delta = std::get<E::ContentBlockDelta>(e.value().value);
                // Here the missing type does become an empty string, and the fragment is passed on
                // as it came, though "{" alone is not valid JSON.
                EXPECT_EQ(delta.type, "");
                EXPECT_EQ(delta.partialJson, std::optional<std::string>("{"));
            } },
        { "citation delta: nothing",
            JSON { { "type", "content_block_delta" }, { "delta", JSON { { "type", "citation_delta" }, { "citation", JSON { { "cited_text", "x" } } } } } },
            [](const std::optional<E>& e) { EXPECT_FALSE(e.has_value()); } },
        { "block stop", JSON { { "type", "content_block_stop" }, { "index", 0 } },
            [](const std::optional<E>& e) { EXPECT_TRUE(std::holds_alternative<E::ContentBlockStop>(e.value().value)); } },
        { "message delta", JSON { { "type", "message_delta" }, { "usage", JSON { { "output_tokens", 30 }, { "thinking_tokens", 4 } } } },
            [](const std::optional<E>& e) { EXPECT_EQ(std::get<E::MessageDelta>(e.value().value).outputTokens, 34); } },
        { "message delta without usage: nothing", JSON { { "type", "message_delta" } }, [](const std::optional<E>& e) { EXPECT_FALSE(e.has_value()); } },
        { "message stop", JSON { { "type", "message_stop" } },
            [](const std::optional<E>& e) { EXPECT_TRUE(std::holds_alternative<E::MessageStop>(e.value().value)); } },
        { "ping: nothing", JSON { { "type", "ping" } }, [](const std::optional<E>& e) { EXPECT_FALSE(e.has_value()); } },
        { "error: nothing", JSON { { "type", "error" }, { "error", JSON { { "type", "overloaded_error" } } } },
            [](const std::optional<E>& e) { EXPECT_FALSE(e.has_value()); } },
        { "block start without a block: nothing", JSON { { "type", "content_block_start" } },
            [](const std::optional<E>& e) { EXPECT_FALSE(e.has_value()); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(messagesRequest::makeStreamEvent({ c.payload["type"].get<std::string>(), c.payload }, requestID));
    }
}

TEST(MessagesRequest, ACitationChangesNothingInTheMessageBeingBuilt)
{
    StreamingMessageBuilder builder;
    const std::optional<std::string> none;
    // A payload that gives no event never reaches the builder, which is how a citation can leave
    // the message as it was.
    auto feed = [&](const JSON& payload) {
        if (auto event = messagesRequest::makeStreamEvent({ payload["type"].get<std::string>(), payload }, none))
            builder.process(*event);
    };
    // The order matters: message start, block start, then delta, so that the delta has an open
    // block to add to.
    feed(JSON { { "type", "message_start" }, { "message", JSON { { "usage", JSON::object() } } } });
    feed(JSON { { "type", "content_block_start" }, { "content_block", JSON { { "type", "text" }, { "text", "" } } } });
    feed(JSON { { "type", "content_block_delta" }, { "delta", JSON { { "type", "text_delta" }, { "text", "Cited." } } } });
    // Taken by value, so what the builder does later cannot change the message it is compared
    // with.
    const AIMessage before = builder.currentMessage();
    feed(JSON { { "type", "content_block_delta" }, { "delta", JSON { { "type", "citation_delta" }, { "citation", JSON { { "cited_text", "zz" } } } } } });
    const AIMessage after = builder.currentMessage();
    ASSERT_EQ(after.content.size(), 1u);
    EXPECT_EQ(std::get<AITextBlock>(after.content[0].value).text, "Cited.");
    EXPECT_EQ(after.firstTokenTime, before.firstTokenTime);
}

// The same awkward text is placed in a prompt, a thinking block, a tool result and the system
// text, so that every one of these paths has to escape and repair it alike.
TEST(MessagesRequest, TheBodyIsTheJSONLibrarysOwnTextOfIt)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expectedText; // as the API reads it
    };
    // In these cases each byte that is not valid UTF-8 becomes U+FFFD, written EF BF BD: the 4
    // bytes a, FF, b, C3 give a, one replacement, b, one replacement, and the three bytes of an
    // encoded surrogate give three. The literals are split before b because b is a hex digit and
    // would otherwise be read as part of the escape.
    const std::vector<Case> cases {
        { "plain", "let x = 1", "let x = 1" },
        { "quotes, backslashes and slashes", R"(say "hi" \ then / stop)", R"(say "hi" \ then / stop)" },
        { "control characters", std::string("a\tb\nc\r\x01\x1f\b\f", 10), std::string("a\tb\nc\r\x01\x1f\b\f", 10) },
        { "UTF-8 kept", "héllo 👋🏽 — ok", "héllo 👋🏽 — ok" },
        { "invalid UTF-8 replaced", std::string("a\xff" "b\xc3", 4), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" },
        { "a surrogate encoded in UTF-8 is invalid", std::string("\xed\xa0\x80", 3), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AIMessage prompt = message(AIMessage::Role::user, { Block::text(c.text) });
        AIMessage answer = message(AIMessage::Role::assistant,
            { AIToolUseBlock { "t", "edit", JSON { { "old_string", "x" } }, {}, {} }, AIThinkingBlock { "s", c.text, {}, {} } });
        AIMessage results = message(AIMessage::Role::user, { AIToolResultBlock { "t", "edit", c.text, true } });
        for (const AIModel model : { AIModel(AIModel::OpusVersion::v4_7), AIModel(AIModel::HaikuVersion::v3_5) }) {
            const std::string body = messagesRequest::streamingRequestBody({ prompt, answer, results }, model, c.text, JSON::array());
            const JSON parsed = JSON::parse(body);
            // Writing the parsed body again has to give the same bytes, so spacing or escapes that
            // the library would not produce itself show up here.
            EXPECT_EQ(parsed.dump(), body);
            EXPECT_EQ(parsed["messages"][0]["content"][0]["text"], c.expectedText);
            EXPECT_EQ(parsed["messages"][1]["content"][1]["thinking"], c.expectedText);
            EXPECT_EQ(parsed["messages"][2]["content"][0]["content"], c.expectedText);
            EXPECT_EQ(parsed["system"][0]["text"], c.expectedText);
        }
    }
}

} // namespace vorlix::messagesRequestTests
