#include "Service/Records/Message.h"
#include "RecordsTestsSupport.h"

namespace vorlix {
namespace {

using namespace vorlix::test;
using K = DecodingError::Case;
using Block = Message::ContentBlock;

TEST(RecordsMessage, ContentBlocksRoundTripTheirExactForm)
{
    struct Case {
        const char* name;
        const char* input;
        const char* output; // nullptr: as input
    };
    const Case cases[] = {
        { "text with times", R"({"type":"text","text":"hi","start_time":1.5,"stop_time":2})", nullptr },
        { "text, null times, unknown keys", R"({"type":"text","text":"","start_time":null,"id":"x"})", R"({"type":"text","text":""})" },
        { "tool use", R"({"type":"tool_use","id":"t","name":"read","input":{"path":"a","n":1,"deep":[{"k":null}]},"start_time":3})",
            R"({"type":"tool_use","id":"t","name":"read","input":{"deep":[{"k":null}],"n":1,"path":"a"},"start_time":3})" },
        { "tool result", R"({"type":"tool_result","tool_use_id":"t","tool_use_name":"read","content":"ok","is_error":true,"start_time":4})",
            R"({"type":"tool_result","tool_use_id":"t","tool_use_name":"read","content":"ok","is_error":true})" },
        { "image", R"({"type":"image","source":{"type":"base64","media_type":"image/gif","data":"AQID"}})",
            R"({"type":"image","source":{"type":"base64","media_type":"image\/gif","data":"AQID"}})" },
        { "image without bytes", R"({"type":"image","source":{"type":"base64","media_type":"image/png"}})",
            R"({"type":"image","source":{"type":"base64","media_type":"image\/png"}})" },
        { "image with bad Base64", R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"AQ\nID"}})",
            R"({"type":"image","source":{"type":"base64","media_type":"image\/png"}})" },
        { "image from another source", R"({"type":"image","source":{"type":"url","media_type":"image/jpeg","data":"AQID"}})",
            R"({"type":"image","source":{"type":"base64","media_type":"image\/jpeg"}})" },
        { "thinking", R"({"type":"thinking","signature":"s","thinking":"t","stop_time":9})", nullptr },
        { "redacted thinking", R"({"type":"redacted_thinking","data":"opaque"})", nullptr },
    };
    for (const auto& c : cases)
        EXPECT_EQ(reencoded<Block>(c.input), compactJSON(c.output ? c.output : c.input)) << c.name;

    // Every block survives its own coder, an image without bytes included.
    const Block blocks[] = {
        Block::Text { "a", Date { 1 }, std::nullopt },
        Block::Image { ImageMediaType::png, std::nullopt },
        Block::Image { ImageMediaType::jpeg, Data { 9 } },
        Block::ToolUse { "t", "n", JSONDecoder().decode<JSONObject>(std::string_view(R"({"i":1,"d":1.5})")), std::nullopt, Date { 2 } },
    };
    for (const Block& block : blocks)
        EXPECT_EQ(JSONDecoder().decode<Block>(std::string_view(JSONEncoder().encode(block))), block) << block.description();
}

TEST(RecordsMessage, ContentBlocksRefuseBadInput)
{
    expectDecodingFailures<Block>({
        { "unknown type", R"({"type":"video"})", K::dataCorrupted, "type",
            "Cannot initialize ContentBlockType from invalid String value video" },
        { "missing type", R"({"text":"a"})", K::keyNotFound, "", nullptr },
        { "text missing", R"({"type":"text"})", K::keyNotFound, "", "No value associated with key \"text\"." },
        { "tool result with field names as keys", R"({"type":"tool_result","id":"t","name":"n","content":"c","is_error":false})",
            K::keyNotFound, "", "No value associated with key \"tool_use_id\"." },
        { "tool input not an object", R"({"type":"tool_use","id":"t","name":"n","input":"x"})", K::typeMismatch, "input", nullptr },
        { "image without source", R"({"type":"image"})", K::keyNotFound, "", "No value associated with key \"source\"." },
        { "image source without media type", R"({"type":"image","source":{"type":"base64","data":""}})", K::keyNotFound, "source",
            nullptr },
        { "image media type unknown", R"({"type":"image","source":{"type":"base64","media_type":"image/bmp"}})", K::dataCorrupted,
            "source.media_type", nullptr },
        { "image data not text", R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":5}})", K::typeMismatch,
            "source.data", nullptr },
        { "time of wrong type", R"({"type":"thinking","signature":"s","thinking":"t","start_time":"soon"})", K::typeMismatch, "start_time",
            nullptr },
    });
}

TEST(RecordsMessage, ContentBlockTimesAndDescriptions)
{
    Block::Text running { "a", Date { 10 }, std::nullopt };
    EXPECT_TRUE(Block(running).isInProgress());
    EXPECT_EQ(Block(running).duration(), std::nullopt);
    running.stopTime = Date { 8.5 };
    EXPECT_FALSE(Block(running).isInProgress());
    EXPECT_EQ(Block(running).duration(), -1.5);
    const Block result = Block::ToolResult { "t", "n", "c", false };
    EXPECT_FALSE(result.isInProgress());
    EXPECT_EQ(result.duration(), std::nullopt);
    EXPECT_EQ(result.times(), (std::pair<std::optional<Date>, std::optional<Date>> {}));

    struct Case {
        Block block;
        const char* description;
    };
    const Case cases[] = {
        { Block::Text { "hi" }, ".text(hi)" },
        { Block::ToolUse { "t", "n", JSONDecoder().decode<JSONObject>(std::string_view(R"({"path":"/a/very/long/path"})")) },
            ".toolUse(id: t, name: n, input: {\"path\":\"/a/very/lon...)" },
        { result, ".toolResult(id: t, name: n, content: c, isError: false)" },
        { Block::Image { ImageMediaType::webp, Data(30, 0xff) }, ".image(mediaType: webp, data: ////////////////////...)" },
        { Block::Image { ImageMediaType::png, std::nullopt }, ".image(mediaType: png, data: nil...)" },
        { Block::Thinking { "secret-signature", "pondering" }, ".thinking(pondering)" },
        { Block::RedactedThinking { "x" }, ".redactedThinking" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.block.description(), c.description);
}

TEST(RecordsMessage, ReadsTheServiceForm)
{
    const auto minimal = JSONDecoder().decode<Message>(
        std::string_view(R"({"client_id":"ABC-1","project_id":"local:p","content_blocks":[],"role":"assistant"})"));
    EXPECT_EQ(minimal.id.base, "ABC-1");
    EXPECT_EQ(minimal.projectID, ProjectReference(AgentProjectID("p")));
    EXPECT_EQ(minimal.role, Message::Role::assistant);
    EXPECT_TRUE(minimal.endTurn);
    EXPECT_FALSE(minimal.isStreaming || minimal.hasError || minimal.isPartOfInFlightResponseChain);
    EXPECT_FALSE(minimal.code || minimal.previousMessageId || minimal.snapshotID || minimal.requestID || minimal.usage);
    EXPECT_FALSE(minimal.startTime || minimal.firstTokenTime || minimal.stopTime);

    const char* full = R"({"client_id":"m","project_id":"c1","content_blocks":[{"type":"text","text":"a"}],"role":"user",)"
                       R"("code":"let x = 1","previous_message_client_id":null,"snapshot_id":"s","request_id":"r",)"
                       R"("usage":{"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4}})";
    const auto message = JSONDecoder().decode<Message>(std::string_view(full));
    EXPECT_EQ(message.projectID, ProjectReference(ClassicProjectID("c1")));
    EXPECT_EQ(message.previousMessageId, std::nullopt);
    EXPECT_EQ(message.snapshotID, ProjectSnapshotID("s"));
    EXPECT_EQ(message.usage, (AIUsage { 1, 2, 3, 4, std::nullopt }));
    EXPECT_EQ(message, JSONDecoder().decode<Message>(std::string_view(full)));
    Message streaming = message;
    streaming.isStreaming = true;
    EXPECT_NE(streaming, message);

    expectDecodingFailures<Message>({
        { "previous id a number", R"({"client_id":"m","project_id":"p","content_blocks":[],"role":"user","previous_message_client_id":3})",
            K::typeMismatch, "previous_message_client_id", nullptr },
        { "role in other case", R"({"client_id":"m","project_id":"p","content_blocks":[],"role":"User"})", K::dataCorrupted, "role",
            "Cannot initialize Role from invalid String value User" },
        { "bad block", R"({"client_id":"m","project_id":"p","content_blocks":[{"type":"text","text":"a"},{"type":"x"}],"role":"user"})",
            K::dataCorrupted, "content_blocks[1].type", nullptr },
        { "project not text", R"({"client_id":"m","project_id":{},"content_blocks":[],"role":"user"})", K::typeMismatch, "project_id",
            nullptr },
        { "usage incomplete", R"({"client_id":"m","project_id":"p","content_blocks":[],"role":"user","usage":{"input_tokens":1}})",
            K::keyNotFound, "usage", nullptr },
        { "missing role", R"({"client_id":"m","project_id":"p","content_blocks":[]})", K::keyNotFound, "", nullptr },
    });
}

TEST(RecordsMessage, DescriptionIsOneLine)
{
    Message message = JSONDecoder().decode<Message>(std::string_view(
        R"({"client_id":"m","project_id":"local:p","content_blocks":[{"type":"text","text":"a"},{"type":"redacted_thinking","data":"d"}],"role":"user"})"));
    EXPECT_EQ(message.description(),
        "Message(id: m, projectID: agent(p), role: user, previousMessageId: nil, contentBlocks: [.text(a), .redactedThinking], "
        "usage: nil, code: nil...)");
    message.code = "123456789";
    EXPECT_TRUE(message.description().ends_with("code: 123456789...)"));
    message.code = std::string(50, 'x');
    EXPECT_TRUE(message.description().ends_with("code: " + std::string(20, 'x') + "...)"));
}

} // namespace
} // namespace vorlix
