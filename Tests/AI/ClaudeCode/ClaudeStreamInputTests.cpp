#include "AI/Agent/ToolPermissionRequest.h"
#include "AI/ClaudeCode/CLIControlResponse.h"
#include "AI/ClaudeCode/CLIUserMessage.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

CLIUserMessage decodeUser(std::string_view text)
{
    const JSON json = JSONDecoder::parse(text);
    JSONDecoder decoder;
    return CLIUserMessage::decode(Decoding(json, decoder));
}

std::vector<ContentPart> partsOf(const CLIUserMessage& message)
{
    return std::get<std::vector<ContentPart>>(message.message.content);
}

} // namespace

TEST(ClaudeStreamInput, UserTurnLineUsesSnakeCaseKeysAndKeepsFalseErrorFlags)
{
    const auto line = CLIUserMessage::turn({
                                               ContentPart::text("look"),
                                               ContentPart::Image { ContentPart::MediaType::png, "iVBO" },
                                               ContentPart::ToolResult { "toolu_1", "done", false },
                                           })
                          .encodedLine();
    EXPECT_EQ(line,
        R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"look"},)"
        R"({"type":"image","source":{"type":"base64","media_type":"image\/png","data":"iVBO"}},)"
        R"({"type":"tool_result","tool_use_id":"toolu_1","content":"done","is_error":false}]}})");
    for (std::string_view key : { "is_synthetic", "is_compact_summary", "is_meta", "uuid" })
        EXPECT_EQ(line.find(key), std::string::npos) << key;
    EXPECT_EQ(CLIUserMessage::turn(std::vector<ContentPart> {}).encodedLine(), R"({"type":"user","message":{"role":"user","content":[]}})");
}

TEST(ClaudeStreamInput, ContentPartsRoundTripInTheProtocolFormWithCamelCaseKeys)
{
    const std::vector<ContentPart> parts { ContentPart::text("a"), ContentPart::Image { ContentPart::MediaType::webp, "UklG" },
        ContentPart::ToolResult { "t", "c", true } };
    JSONEncoder encoder;
    const std::string text = encoder.encode(parts);
    EXPECT_NE(text.find("\"toolUseId\""), std::string::npos);
    EXPECT_NE(text.find("\"mediaType\""), std::string::npos);
    EXPECT_EQ(JSONDecoder().decode<std::vector<ContentPart>>(text), parts);
}

TEST(ClaudeStreamInput, ToolResultContentIsReadLeniently)
{
    struct Case {
        const char* content;
        std::string expected;
    };
    const Case cases[] = {
        { R"("plain")", "plain" },
        { R"([{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}])", "ab" },
        { "5", "" },
        { "null", "" },
        { R"({"text":"x"})", "" },
        { R"([{"text":"no type"}])", "" },
    };
    for (const Case& c : cases) {
        const auto message = decodeUser(
            std::string(R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":)")
            + c.content + "}]}}");
        const auto result = std::get<ContentPart::ToolResult>(partsOf(message).at(0).value);
        EXPECT_EQ(result.content, c.expected) << c.content;
        EXPECT_FALSE(result.isError);
    }
    const auto missing = decodeUser(R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t"}]}})");
    EXPECT_EQ(std::get<ContentPart::ToolResult>(partsOf(missing).at(0).value).content, "");
}

TEST(ClaudeStreamInput, UserLinesDecodeOrFailAsAWhole)
{
    EXPECT_EQ(std::get<std::string>(decodeUser(R"({"type":"user","message":{"role":"user","content":"hello"}})").message.content), "hello");
    const auto urlImage = decodeUser(
        R"({"type":"user","message":{"role":"user","content":[{"type":"image","source":{"type":"url","media_type":"image/gif","data":"R0lG"}}]}})");
    EXPECT_EQ(std::get<ContentPart::Image>(partsOf(urlImage).at(0).value).mediaType, ContentPart::MediaType::gif);

    const char* failing[] = {
        R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"ok"},{"type":"video"}]}})",
        R"({"type":"user","message":{"role":"user","content":[{"type":"image","source":{"media_type":"image/bmp","data":"x"}}]}})",
        R"({"type":"user","message":{"role":"user","content":[{"type":"image"}]}})",
        R"({"type":"user","message":{"role":"user","content":[{"type":"text"}]}})",
        R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","is_error":"yes"}]}})",
    };
    for (const char* line : failing)
        EXPECT_THROW(decodeUser(line), DecodingError) << line;
    try {
        decodeUser(R"({"type":"user","message":{"role":"user","content":[{"type":"video"}]}})");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.debugDescription(), "Unknown content part type: video");
    }
}

TEST(ClaudeControlProtocol, RequestsAreClassifiedExactly)
{
    using Kind = CLIControlRequestEnvelope::Classification::Kind;
    struct Case {
        const char* line;
        Kind kind;
        std::string command;
        std::optional<std::string> description;
    };
    const Case cases[] = {
        { R"({"type":"control_request","request_id":"r","request":{"subtype":"initialize"}})", Kind::initialize, "", {} },
        { R"({"request_id":"r","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls","description":"List"}}})",
            Kind::toolPermission, "ls", "List" },
        { R"({"request_id":"r","request":{"subtype":"can_use_tool","tool_name":"Write","input":{}}})", Kind::toolPermission, "", {} },
        { R"({"request_id":"r","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":42,"description":null}}})",
            Kind::toolPermission, "", {} },
        { R"({"request_id":"r","request":{"subtype":"can_use_tool","tool_name":"Bash"}})", Kind::ignored, "", {} },
        { R"({"request_id":"r","request":{"subtype":"can_use_tool","input":{}}})", Kind::ignored, "", {} },
        { R"({"request_id":"r","request":{"subtype":"Can_Use_Tool","tool_name":"Bash","input":{}}})", Kind::ignored, "", {} },
    };
    JSONDecoder decoder;
    for (const Case& c : cases) {
        const JSON json = JSONDecoder::parse(c.line);
        const auto classification = CLIControlRequestEnvelope::decode(Decoding(json, decoder)).classify();
        EXPECT_EQ(classification.kind, c.kind) << c.line;
        EXPECT_EQ(classification.requestId, c.kind == Kind::ignored ? "" : "r") << c.line;
        if (c.kind == Kind::toolPermission) {
            EXPECT_EQ(classification.permission->command, c.command) << c.line;
            EXPECT_EQ(classification.permission->commandDescription, c.description) << c.line;
            EXPECT_EQ(classification.permission->input, json["request"]["input"]) << c.line;
        }
    }
    const JSON badTitle = JSONDecoder::parse(R"({"request_id":"r","request":{"subtype":"initialize","title":7}})");
    EXPECT_THROW(CLIControlRequestEnvelope::decode(Decoding(badTitle, decoder)), DecodingError);
}

TEST(ClaudeControlProtocol, ResponsesKeepTheirMixedKeySpellings)
{
    EXPECT_EQ(CLIControlResponse::initializeSuccess("r1").encoded(),
        R"({"type":"control_response","response":{"subtype":"success","request_id":"r1"}})");
    EXPECT_EQ(CLIControlResponse::allow("r2", JSONDecoder::parse(R"({"command":42,"description":null})")).encoded(),
        R"({"type":"control_response","response":{"subtype":"success","request_id":"r2","response":{"behavior":"allow","updatedInput":{"command":42,"description":null}}}})");
    EXPECT_EQ(CLIControlResponse::allow("r3", JSON::object()).encoded(),
        R"({"type":"control_response","response":{"subtype":"success","request_id":"r3","response":{"behavior":"allow","updatedInput":{}}}})");
    EXPECT_EQ(CLIControlResponse::deny("r4", "No").encoded(),
        R"({"type":"control_response","response":{"subtype":"success","request_id":"r4","response":{"behavior":"deny","message":"No"}}})");

    const JSON input = JSONDecoder::parse(R"({"questions":[{"question":"Q?"}],"answers":{"old":"x"}})");
    const auto answered = CLIControlResponse::allowWithAnswers("r5", input, { { "Q?", "Yes" } });
    EXPECT_EQ(answered.response.response->updatedInput, JSONDecoder::parse(R"({"questions":[{"question":"Q?"}],"answers":{"Q?":"Yes"}})"));
    EXPECT_EQ(input["answers"]["old"], "x");
}

TEST(ClaudeControlProtocol, PermissionRequestRoundTripsWithoutDescription)
{
    ToolPermissionRequest request { "r", "Bash", "ls", std::nullopt, JSONDecoder::parse(R"({"command":"ls"})") };
    const std::string text = JSONEncoder().encode(request);
    EXPECT_EQ(text, R"({"requestId":"r","toolName":"Bash","command":"ls","input":{"command":"ls"}})");
    EXPECT_EQ(JSONDecoder().decode<ToolPermissionRequest>(text), request);
}
