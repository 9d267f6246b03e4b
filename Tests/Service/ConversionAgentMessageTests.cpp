#include "Service/Conversion/AgentMessageConversion.h"

#include "Base/Logging/Logger.h"

#include <gtest/gtest.h>

namespace vorlix::conversionAgentMessageTests {

using namespace vorlix;

namespace {

const ProjectReference project { ClassicProjectID("P1") };

// Every node of the tree with its kind, members sorted by name (a tool input has no order), so
// that an integer turned double, which nlohmann would still call equal, shows up.
std::string kinds(const nlohmann::json& value)
{
    std::string text = std::to_string(static_cast<int>(value.type()));
    if (value.is_structured()) {
        for (const auto& [key, member] : value.items())
            text += "(" + key + ":" + kinds(member) + ")";
    }
    return text;
}

} // namespace

TEST(AgentMessageConversion, ToolInputsSurviveTheRoundTripWithTheirKinds)
{
    const JSON inputs[] = {
        JSON::parse(R"({"path":"a.swift","line":42,"ratio":0.5,"big":-9223372036854775808,"flag":false,"none":null})"),
        JSON::parse(R"({"grid":[[1,"two",3.5],[true,null,[]],[{"k":[0]}]],"empty":{}})"),
        JSON::parse(R"({"a":{"b":{"c":{"d":"deep","n":7}}}})"),
        JSON::parse(R"({"text":"12","whole":2.0e0})"),
        JSON::object(),
    };
    for (const JSON& input : inputs) {
        SCOPED_TRACE(input.dump());
        const auto back = nlohmann::json::parse(toolInput(makeJSONObject(input)).dump());
        const auto original = nlohmann::json::parse(input.dump());
        EXPECT_EQ(back, original);
        EXPECT_EQ(kinds(back), kinds(original));
    }
}

TEST(AgentMessageConversion, ToolInputValuesMapOneToOne)
{
    const JSONObject object
        = makeJSONObject(JSON::parse(R"({"s":"1","i":1,"d":1.0,"b":true,"n":null,"o":{"x":1},"a":[1,2.5],"u":18446744073709551615})"));
    using Value = JSONObject::Value;
    EXPECT_EQ(object["s"], Value { std::string("1") });
    EXPECT_EQ(object["i"], Value { std::int64_t(1) });
    EXPECT_EQ(object["d"], Value { 1.0 });
    EXPECT_NE(object["i"], object["d"]);
    EXPECT_EQ(object["b"], Value { true });
    EXPECT_EQ(object["n"], Value { nullptr });
    EXPECT_EQ(object["o"], (Value { JSONObject { { { "x", Value { std::int64_t(1) } } } } }));
    EXPECT_EQ(object["a"], (Value { Value::Array { Value { std::int64_t(1) }, Value { 2.5 } } }));
    // A whole number beyond the signed range can only be a double.
    EXPECT_EQ(object["u"], Value { 18446744073709551615.0 });
    EXPECT_FALSE(object["missing"]);
}

TEST(AgentMessageConversion, CopiesTheMessageAndConvertsEveryBlockInOrder)
{
    AIMessage ai;
    ai.id = "MSG_01AbC";
    ai.role = AIMessage::Role::assistant;
    ai.isStreaming = true;
    ai.endTurn = false;
    ai.requestID = "req_1";
    ai.usage = AIUsage { 10, 20, 1, 2, "model-x" };
    ai.startTime = Date { 100 };
    ai.firstTokenTime = Date { 101 };
    ai.stopTime = Date { 105 };
    ai.content = {
        AITextBlock { "hello", Date { 100 }, Date { 101 } },
        AIToolUseBlock { "tu_1", "read_file", JSON::parse(R"({"path":"a","n":[1,null]})"), Date { 102 }, std::nullopt },
        AIToolResultBlock { "tu_1", "read_file", "contents", true },
        AIMessage::ContentBlock::image(AIImageBlock::Source::Base64::MediaType::gif, "AAEC"),
        AIMessage::ContentBlock::image(AIImageBlock::Source::Base64::MediaType::webp, "AA\nEC"),
        AIThinkingBlock { "sig", "thinking…", Date { 103 }, Date { 104 } },
        AIRedactedThinkingBlock { "opaque", std::nullopt, std::nullopt },
    };

    const Message message = makeMessage(ai, project, "let x = 1");
    EXPECT_EQ(message.id.base, "msg_01abc");
    EXPECT_EQ(message.projectID, project);
    EXPECT_EQ(message.code, "let x = 1");
    EXPECT_EQ(message.role, Message::Role::assistant);
    EXPECT_EQ(message.requestID, "req_1");
    EXPECT_EQ(message.usage, ai.usage);
    EXPECT_TRUE(message.isStreaming);
    EXPECT_FALSE(message.endTurn);
    EXPECT_EQ(message.startTime, Date { 100 });
    EXPECT_EQ(message.firstTokenTime, Date { 101 });
    EXPECT_EQ(message.stopTime, Date { 105 });
    EXPECT_FALSE(message.hasError);
    EXPECT_FALSE(message.previousMessageId);
    EXPECT_FALSE(message.snapshotID);
    EXPECT_FALSE(message.isPartOfInFlightResponseChain);

    using Block = Message::ContentBlock;
    const std::vector<Block> expected {
        Block::Text { "hello", Date { 100 }, Date { 101 } },
        Block::ToolUse { "tu_1", "read_file", makeJSONObject(JSON::parse(R"({"path":"a","n":[1,null]})")), Date { 102 }, std::nullopt },
        Block::ToolResult { "tu_1", "read_file", "contents", true },
        Block::Image { ImageMediaType::gif, Data { 0, 1, 2 } },
        Block::Image { ImageMediaType::webp, std::nullopt },
        Block::Thinking { "sig", "thinking…", Date { 103 }, Date { 104 } },
        Block::RedactedThinking { "opaque", std::nullopt, std::nullopt },
    };
    EXPECT_EQ(message.contentBlocks, expected);
}

TEST(AgentMessageConversion, LowerCasesIdsKeepsRolesAndFlagsErrors)
{
    AIMessage ai;
    ai.id = "already-lower";
    ai.role = AIMessage::Role::user;
    EXPECT_EQ(makeMessage(ai, project, std::nullopt).id.base, "already-lower");
    EXPECT_EQ(makeMessage(ai, project, std::nullopt).role, Message::Role::user);
    EXPECT_FALSE(makeMessage(ai, project, std::nullopt).code);

    ai.error = AIMessage::Error::noContentReceived();
    const Message failed = makeMessage(ai, ProjectReference(AgentProjectID("A1")), std::nullopt);
    EXPECT_TRUE(failed.hasError);
    EXPECT_TRUE(failed.contentBlocks.empty());
    EXPECT_EQ(failed.projectID, ProjectReference(AgentProjectID("A1")));
}

TEST(AgentMessageConversion, LeavesOutImagesThatOnlyHaveAURL)
{
    AIMessage ai;
    ai.id = "m";
    ai.content = { AITextBlock { "look", std::nullopt, std::nullopt },
        AIImageBlock { AIImageBlock::Source::URL { "https://example.com/a.png" } } };
    Logger::Capture capture;
    const Message message = makeMessage(ai, project, std::nullopt);
    ASSERT_EQ(message.contentBlocks.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Message::ContentBlock::Text>(message.contentBlocks[0].value));
    EXPECT_EQ(capture.records().size(), 1u) << "a dropped image goes unrecorded";
}

TEST(AgentMessageConversion, StoredMessagesBecomeHistoryBlockForBlockWithoutEmptyImages)
{
    Message stored { MessageID::verbatim("M1"), project };
    stored.role = Message::Role::assistant;
    stored.usage = AIUsage { 1, 2, 3, 4, std::nullopt };
    stored.isStreaming = true;
    JSONObject input;
    input.properties.insert_or_assign("n", JSONObject::Value { std::int64_t { 2 } });
    stored.contentBlocks = { Message::ContentBlock::Text { "hi", Date { 1 }, Date { 2 } },
        Message::ContentBlock::ToolUse { "t1", "edit", input, std::nullopt, std::nullopt },
        Message::ContentBlock::ToolResult { "t1", "edit", "done", true }, Message::ContentBlock::Image { ImageMediaType::gif, Data { 1, 2, 3 } },
        Message::ContentBlock::Image { ImageMediaType::png, std::nullopt }, Message::ContentBlock::Thinking { "sig", "hmm", std::nullopt, std::nullopt },
        Message::ContentBlock::RedactedThinking { "opaque", std::nullopt, std::nullopt } };

    Logger::Capture capture;
    const AIMessage history = makeAIMessage(stored);
    EXPECT_EQ(history.id, "M1");
    EXPECT_EQ(history.role, AIMessage::Role::assistant);
    EXPECT_FALSE(history.isStreaming || history.endTurn || history.error || history.usage || history.requestID);
    ASSERT_EQ(history.content.size(), 6u) << "the image without bytes must be left out";
    EXPECT_EQ(std::get<AITextBlock>(history.content[0].value).startTime, Date { 1 });
    EXPECT_EQ(std::get<AIToolUseBlock>(history.content[1].value).input, (JSON { { "n", 2 } }));
    EXPECT_TRUE(std::get<AIToolResultBlock>(history.content[2].value).isError);
    const auto& image = std::get<AIImageBlock::Source::Base64>(std::get<AIImageBlock>(history.content[3].value).source.value);
    EXPECT_EQ(image.mediaType, ImageMediaType::gif);
    EXPECT_EQ(image.data, "AQID");
    EXPECT_EQ(std::get<AIThinkingBlock>(history.content[4].value).signature, "sig");
    EXPECT_EQ(std::get<AIRedactedThinkingBlock>(history.content[5].value).data, "opaque");
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_NE(capture.records()[0].message.find("M1"), std::string::npos);

    stored.role = Message::Role::user;
    EXPECT_EQ(makeAIMessage(stored).role, AIMessage::Role::user);
}

} // namespace vorlix::conversionAgentMessageTests
