#include "AI/Agent/ContentPart.h"

#include "AI/Agent/LineKeys.h"
#include "Base/Async/Clock.h"
#include "Base/Core/UUID.h"

namespace vorlix {

namespace {

enum class KeyForm { camel, snake };

JSON partJSON(const ContentPart& part, KeyForm form)
{
    const bool snake = form == KeyForm::snake;
    JSON object = JSON::object();
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, ContentPart::Text>) {
                object["type"] = "text";
                object["text"] = p.text;
            } else if constexpr (std::is_same_v<P, ContentPart::Image>) {
                object["type"] = "image";
                JSON source = JSON::object();
                source["type"] = "base64";
                source[snake ? "media_type" : "mediaType"] = std::string(rawValue(p.mediaType));
                source["data"] = p.base64Data;
                object["source"] = std::move(source);
            } else {
                object["type"] = "tool_result";
                object[snake ? "tool_use_id" : "toolUseId"] = p.toolUseID;
                object["content"] = p.content;
                object[snake ? "is_error" : "isError"] = p.isError;
            }
        },
        part.value);
    return object;
}

// A tool result's content: a string, the joined texts of an array of blocks, or empty for
// anything else (missing, a number, an array with a malformed block).
std::string toolResultContent(const Decoding& d)
{
    const auto content = d.nestedIfPresent("content");
    if (!content)
        return {};
    if (content->json().is_string())
        return content->json().get<std::string>();
    try {
        std::string joined;
        for (const auto& block : content->decode<std::vector<ToolResultContentBlock>>())
            joined += block.text.value_or("");
        return joined;
    } catch (const DecodingError&) {
        return {};
    }
}

} // namespace

JSON ContentPart::lineJSON() const
{
    return partJSON(*this, KeyForm::snake);
}

JSON JSONCodec<ContentPart>::encode(const ContentPart& part, const Encoding&)
{
    return partJSON(part, KeyForm::camel);
}

ContentPart JSONCodec<ContentPart>::decode(const Decoding& d)
{
    using namespace ClaudeLineKeys;
    if (d.isNull())
        d.throwTypeMismatch(typeName);
    const Decoding typeDecoding = d.nested("type");
    const auto type = typeDecoding.decode<std::string>();
    if (type == "text")
        return ContentPart::Text { d.decode<std::string>("text") };
    if (type == "image") {
        const Decoding source = d.nested("source");
        return ContentPart::Image { required<ContentPart::MediaType>(source, "media_type", "mediaType"),
            source.decode<std::string>("data") };
    }
    if (type == "tool_result") {
        ContentPart::ToolResult result;
        result.toolUseID = required<std::string>(d, "tool_use_id", "toolUseId");
        result.content = toolResultContent(d);
        result.isError = optional<bool>(d, "is_error", "isError").value_or(false);
        return result;
    }
    typeDecoding.throwDataCorrupted("Unknown content part type: " + type);
}

std::vector<AIMessage::ContentBlock> ContentPart::contentBlocks(
    const std::vector<ContentPart>& parts, const std::map<std::string, std::string>& toolNames, Date now)
{
    std::vector<AIMessage::ContentBlock> blocks;
    for (const ContentPart& part : parts) {
        std::visit(
            [&](const auto& p) {
                using P = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<P, ContentPart::Text>) {
                    blocks.push_back(AITextBlock { p.text, std::nullopt, now });
                } else if constexpr (std::is_same_v<P, ContentPart::Image>) {
                    blocks.push_back(AIMessage::ContentBlock::image(p.mediaType, p.base64Data));
                } else {
                    const auto name = toolNames.find(p.toolUseID);
                    blocks.push_back(AIToolResultBlock { p.toolUseID, name == toolNames.end() ? "" : name->second, p.content, p.isError });
                }
            },
            part.value);
    }
    return blocks;
}

AIMessage ContentPart::userMessage(const std::vector<ContentPart>& parts)
{
    AIMessage message;
    message.id = UUID::random().uuidString();
    message.role = AIMessage::Role::user;
    message.content = contentBlocks(parts, {}, Clock::current().wallNow());
    return message;
}

} // namespace vorlix
