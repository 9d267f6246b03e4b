#pragma once

#include "AI/Model/AIContentBlocks.h"
#include "AI/Model/AIMessage.h"
#include "Base/Core/Date.h"
#include "Base/JSON/JSONCoding.h"

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// One part of a user turn, as clients hand it to the project server and as the driver writes
// it to Claude Code. Its JSON form (JSONCodec) uses the declared camelCase keys, the project
// server's protocol; lineJSON() is the snake_case form of Claude Code's standard input.
// Both forms are read.
class ContentPart {
public:
    using MediaType = AIImageBlock::Source::Base64::MediaType;

    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Image {
        MediaType mediaType = MediaType::png;
        std::string base64Data;
        bool operator==(const Image&) const = default;
    };
    struct ToolResult {
        std::string toolUseID;
        std::string content;
        bool isError = false;
        bool operator==(const ToolResult&) const = default;
    };

    using Value = std::variant<Text, Image, ToolResult>;
    Value value;

    ContentPart(Text part) : value(std::move(part)) { }
    ContentPart(Image part) : value(std::move(part)) { }
    ContentPart(ToolResult part) : value(std::move(part)) { }

    static ContentPart text(std::string text) { return Text { std::move(text) }; }

    JSON lineJSON() const;

    // The conversation blocks of a user turn's parts, texts stamped with `now`; a tool result
    // is named after its tool use when `toolNames` (tool-use id → name) knows it.
    static std::vector<AIMessage::ContentBlock> contentBlocks(
        const std::vector<ContentPart>& parts, const std::map<std::string, std::string>& toolNames, Date now);
    // The user's own prompt as the conversation shows it: a new id, the role user, its blocks.
    static AIMessage userMessage(const std::vector<ContentPart>& parts);

    bool operator==(const ContentPart&) const = default;
};

template<>
struct JSONCodec<ContentPart> {
    static constexpr std::string_view typeName = "ContentPart";
    static JSON encode(const ContentPart& part, const Encoding&);
    static ContentPart decode(const Decoding& d);
};

// One element of a tool result whose content arrives as an array; only its text is used.
struct ToolResultContentBlock {
    std::string type;
    std::optional<std::string> text;

    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("type", &ToolResultContentBlock::type), jsonField("text", &ToolResultContentBlock::text) };
    }
};

} // namespace vorlix
