#include "AI/Model/AIMessage.h"
#include "AI/Model/AIPartialContentBlock.h"

#include <gtest/gtest.h>

#include <functional>

namespace vorlix {
namespace {

std::string compact(const char* text)
{
    return writeJSON(JSON::parse(text));
}

template<class T>
std::string reencode(const char* text)
{
    return JSONEncoder().encode(JSONDecoder().decode<T>(std::string_view(text)));
}

TEST(AIMessage, RoundTripsTheExactJSONForm)
{
    struct Case {
        const char* name;
        const char* input;
        const char* output; // nullptr: same as input
    };
    const Case cases[] = {
        { "every block kind",
            R"({"id":"m1","role":"assistant","content":[)"
            R"({"type":"text","text":"hi","startTime":1.5,"stopTime":2},)"
            R"({"type":"tool_use","id":"t1","name":"read","input":{"n":3,"f":0.5,"a":[true,null],"o":{}},"startTime":3},)"
            R"({"type":"tool_result","id":"t1","name":"read","content":"ok","isError":false},)"
            R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"AQID"}},)"
            R"({"type":"image","source":{"type":"url","url":"not a url"}},)"
            R"({"type":"thinking","signature":"sig","thinking":"hmm","stopTime":4},)"
            R"({"type":"redacted_thinking","data":"opaque"}]})",
            nullptr },
        { "null times read as absent, unknown keys ignored",
            R"({"role":"user","id":"m2","extra":1,"content":[{"type":"text","text":"a","startTime":null,"stopTime":null,"x":2}]})",
            R"({"id":"m2","role":"user","content":[{"type":"text","text":"a"}]})" },
        { "no blocks", R"({"id":"m3","role":"user","content":[]})", nullptr },
    };
    for (const auto& c : cases)
        EXPECT_EQ(reencode<AIMessage>(c.input), compact(c.output ? c.output : c.input)) << c.name;
}

TEST(AIMessage, ReadingLeavesTheInMemoryFieldsAtRest)
{
    AIMessage message { .id = "m", .role = AIMessage::Role::assistant };
    message.isStreaming = true;
    message.endTurn = true;
    message.requestID = "r";
    message.usage = AIUsage { 1, 2, 3, 4, {} };
    message.startTime = Date { 1 };
    message.error = AIMessage::Error::noContentReceived();
    const auto read = JSONDecoder().decode<AIMessage>(std::string_view(JSONEncoder().encode(message)));
    EXPECT_EQ(read.id, "m");
    EXPECT_EQ(read.role, AIMessage::Role::assistant);
    EXPECT_FALSE(read.isStreaming);
    EXPECT_FALSE(read.endTurn);
    EXPECT_FALSE(read.requestID || read.usage || read.startTime || read.firstTokenTime || read.stopTime || read.error);
}

TEST(AIMessage, ToolInputKeepsEveryJSONKind)
{
    const auto message = JSONDecoder().decode<AIMessage>(std::string_view(
        R"({"id":"m","role":"assistant","content":[{"type":"tool_use","id":"t","name":"n","input":{"i":2,"d":2.5,"a":[false,null]}}]})"));
    const auto& input = std::get<AIToolUseBlock>(message.content[0].value).input;
    EXPECT_TRUE(input["i"].is_number_integer());
    EXPECT_TRUE(input["d"].is_number_float());
    EXPECT_EQ(input["a"], JSON::parse("[false,null]"));
}

TEST(AIMessage, RefusesWhatItCannotRead)
{
    using K = DecodingError::Case;
    struct Case {
        const char* name;
        const char* input;
        K kind;
        const char* path;
        const char* debugDescription;
    };
    const Case cases[] = {
        { "missing content", R"({"id":"m","role":"user"})", K::keyNotFound, "", "No value associated with key \"content\"." },
        { "unknown role", R"({"id":"m","role":"User","content":[]})", K::dataCorrupted, "role",
            "Cannot initialize Role from invalid String value User" },
        { "unknown block type", R"({"id":"m","role":"user","content":[{"type":"text","text":"a"},{"type":"video"}]})", K::dataCorrupted,
            "content[1].type", "Cannot initialize ContentBlock from invalid String value video" },
        { "tool use without input", R"({"id":"m","role":"user","content":[{"type":"tool_use","id":"t","name":"n"}]})", K::keyNotFound,
            "content[0]", "No value associated with key \"input\"." },
        { "tool input not an object", R"({"id":"m","role":"user","content":[{"type":"tool_use","id":"t","name":"n","input":[]}]})",
            K::typeMismatch, "content[0].input", "Expected to decode Dictionary<String, Any> but found an array instead." },
        { "unknown media type",
            R"({"id":"m","role":"user","content":[{"type":"image","source":{"type":"base64","media_type":"image/jpg","data":""}}]})",
            K::dataCorrupted, "content[0].source.media_type", "Cannot initialize MediaType from invalid String value image/jpg" },
        { "unknown source type", R"({"id":"m","role":"user","content":[{"type":"image","source":{"type":"file"}}]})", K::dataCorrupted,
            "content[0].source.type", "Cannot initialize SourceType from invalid String value file" },
        { "tool result flag of wrong type",
            R"({"id":"m","role":"user","content":[{"type":"tool_result","id":"t","name":"n","content":"c","isError":"no"}]})",
            K::typeMismatch, "content[0].isError", "Expected to decode Bool but found a string instead." },
    };
    for (const auto& c : cases) {
        try {
            (void)JSONDecoder().decode<AIMessage>(std::string_view(c.input));
            ADD_FAILURE() << c.name;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), c.kind) << c.name;
            EXPECT_EQ(codingPathText(error.codingPath()), c.path) << c.name;
            EXPECT_EQ(error.debugDescription(), c.debugDescription) << c.name;
        }
    }
}

TEST(AIMessage, DerivedPropertiesFollowRoleAndBlocks)
{
    using B = AIMessage::ContentBlock;
    const B toolResult = AIToolResultBlock { "t", "n", "c", false };
    const B image = B::image(AIImageBlock::Source::Base64::MediaType::png, "");
    struct Case {
        const char* name;
        AIMessage::Role role;
        std::vector<B> content;
        bool blank;
        bool prompt;
    };
    const Case cases[] = {
        { "empty user message", AIMessage::Role::user, {}, true, false },
        { "whitespace only", AIMessage::Role::user, { B::text(" \n\t\u2028"), B::text("") }, true, true },
        { "real text", AIMessage::Role::user, { B::text(" a ") }, false, true },
        { "tool results only", AIMessage::Role::user, { toolResult }, false, false },
        { "image alone", AIMessage::Role::user, { image }, false, true },
        { "assistant", AIMessage::Role::assistant, { B::text(" ") }, false, false },
    };
    for (const auto& c : cases) {
        const AIMessage message { .id = "m", .role = c.role, .content = c.content };
        EXPECT_EQ(message.isBlankUserMessage(), c.blank) << c.name;
        EXPECT_EQ(message.isUserPrompt(), c.prompt) << c.name;
    }

    AIMessage timed { .id = "m" };
    EXPECT_EQ(timed.duration(), std::nullopt);
    timed.startTime = Date { 10 };
    timed.firstTokenTime = Date { 9 };
    timed.stopTime = Date { 12.5 };
    EXPECT_EQ(timed.timeToFirstToken(), -1.0);
    EXPECT_EQ(timed.duration(), 2.5);
}

TEST(AIMessage, StopIfInProgressStampsOnlyRunningTimedBlocks)
{
    const Date at { 100 };
    struct Case {
        const char* name;
        AIMessage::ContentBlock block;
        std::optional<Date> expectedStop;
    };
    const Case cases[] = {
        { "running text", AITextBlock { "a", Date { 1 }, std::nullopt }, at },
        { "running tool use", AIToolUseBlock { "t", "n", JSON::object(), Date { 1 }, std::nullopt }, at },
        { "running thinking", AIThinkingBlock { "s", "t", Date { 1 }, std::nullopt }, at },
        { "running redacted thinking", AIRedactedThinkingBlock { "d", Date { 1 }, std::nullopt }, at },
        { "already stopped", AITextBlock { "a", Date { 1 }, Date { 2 } }, Date { 2 } },
        { "never started", AITextBlock { "a", std::nullopt, std::nullopt }, std::nullopt },
    };
    for (auto c : cases) {
        c.block.stopIfInProgress(at);
        const auto stop = std::visit(
            [](const auto& b) -> std::optional<Date> {
                if constexpr (requires { b.stopTime; })
                    return b.stopTime;
                return std::nullopt;
            },
            c.block.value);
        EXPECT_EQ(stop, c.expectedStop) << c.name;
    }
    AIMessage::ContentBlock result = AIToolResultBlock { "t", "n", "c", true };
    result.stopIfInProgress(at);
    EXPECT_TRUE(std::get<AIToolResultBlock>(result.value).isError);
}

struct DescribedError : Error {
    std::string description() const override { return "internal"; }
    std::string displayDescription() const override { return "The network went away."; }
};

TEST(AIMessage, ErrorTextsNameTheCause)
{
    using E = AIMessage::Error;
    EXPECT_EQ(E::noContentReceived().displayDescription(), "No content received from Anthropic");
    EXPECT_EQ(E::anthropicRequestFailed(std::make_exception_ptr(DescribedError {})).displayDescription(),
        "Anthropic request failed: The network went away.");
    EXPECT_EQ(E::anthropicRequestFailed(std::make_exception_ptr(std::runtime_error("x"))).displayDescription(), "Anthropic request failed");
    EXPECT_EQ(E::anthropicRequestFailed(nullptr).displayDescription(), "Anthropic request failed");
}

TEST(AIMessage, PartialBlockTypesHaveTheirRawTexts)
{
    EXPECT_EQ(rawValue(PartialContentBlockType::toolUse), "tool_use");
    EXPECT_EQ(fromRawValue<PartialContentBlockType>("redacted_thinking"), PartialContentBlockType::redactedThinking);
    EXPECT_EQ(fromRawValue<PartialContentBlockType>("image"), std::nullopt);
}

} // namespace
} // namespace vorlix
