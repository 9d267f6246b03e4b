#pragma once

#include "Base/Core/Data.h"
#include "Base/JSON/JSONCoding.h"
#include "Service/Records/ImageMediaType.h"
#include "Service/Records/JSONObject.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vorlix {

// One unit of a service message's content. JSON: "type" and the case's snake_case keys in one
// object; points in time are left out when absent and take the coder's date form.
struct MessageContentBlock {
    struct Text {
        std::string text;
        std::optional<Date> startTime {};
        std::optional<Date> stopTime {};
        bool operator==(const Text&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("text", &Text::text),
                jsonField("start_time", &Text::startTime),
                jsonField("stop_time", &Text::stopTime),
            };
        }
    };

    struct ToolUse {
        std::string id;
        std::string name;
        JSONObject input {};
        std::optional<Date> startTime {};
        std::optional<Date> stopTime {};
        bool operator==(const ToolUse&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("id", &ToolUse::id),
                jsonField("name", &ToolUse::name),
                jsonField("input", &ToolUse::input),
                jsonField("start_time", &ToolUse::startTime),
                jsonField("stop_time", &ToolUse::stopTime),
            };
        }
    };

    struct ToolResult {
        std::string id;
        std::string name;
        std::string content;
        bool isError = false;
        bool operator==(const ToolResult&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("tool_use_id", &ToolResult::id),
                jsonField("tool_use_name", &ToolResult::name),
                jsonField("content", &ToolResult::content),
                jsonField("is_error", &ToolResult::isError),
            };
        }
    };

    // Nested under "source" as {"type": "base64", "media_type", "data"}. Bytes that are missing
    // or not Base64, or a source of another type, read as no bytes.
    struct Image {
        ImageMediaType mediaType = ImageMediaType::png;
        std::optional<Data> data {};
        bool operator==(const Image&) const = default;
    };

    struct Thinking {
        std::string signature;
        std::string thinking;
        std::optional<Date> startTime {};
        std::optional<Date> stopTime {};
        bool operator==(const Thinking&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("signature", &Thinking::signature),
                jsonField("thinking", &Thinking::thinking),
                jsonField("start_time", &Thinking::startTime),
                jsonField("stop_time", &Thinking::stopTime),
            };
        }
    };

    struct RedactedThinking {
        // The provider's opaque text, never interpreted.
        std::string data;
        std::optional<Date> startTime {};
        std::optional<Date> stopTime {};
        bool operator==(const RedactedThinking&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("data", &RedactedThinking::data),
                jsonField("start_time", &RedactedThinking::startTime),
                jsonField("stop_time", &RedactedThinking::stopTime),
            };
        }
    };

    // The cases in order: text, toolUse, toolResult, image, thinking, redactedThinking.
    using Value = std::variant<Text, ToolUse, ToolResult, Image, Thinking, RedactedThinking>;
    Value value;

    MessageContentBlock(Text block) : value(std::move(block)) { }
    MessageContentBlock(ToolUse block) : value(std::move(block)) { }
    MessageContentBlock(ToolResult block) : value(std::move(block)) { }
    MessageContentBlock(Image block) : value(std::move(block)) { }
    MessageContentBlock(Thinking block) : value(std::move(block)) { }
    MessageContentBlock(RedactedThinking block) : value(std::move(block)) { }
    explicit MessageContentBlock(Value v) : value(std::move(v)) { }

    // Start and stop; both none for tool results and images.
    std::pair<std::optional<Date>, std::optional<Date>> times() const;
    bool isInProgress() const;
    // Stop minus start in seconds, negative when the stop lies before the start.
    std::optional<double> duration() const;
    std::string description() const;

    bool operator==(const MessageContentBlock&) const = default;
};

template<>
struct JSONCodec<MessageContentBlock::Image> {
    static JSON encode(const MessageContentBlock::Image& image, const Encoding& e);
    static MessageContentBlock::Image decode(const Decoding& d);
};

template<>
struct JSONUnion<MessageContentBlock::Value> {
    static constexpr std::string_view typeName = "ContentBlockType";
    static constexpr std::string_view discriminator = "type";
    static constexpr JSONUnionCase cases[] = {
        { "text" },
        { "tool_use" },
        { "tool_result" },
        { "image" },
        { "thinking" },
        { "redacted_thinking" },
    };
};

VORLIX_JSON_UNION_EXTERN(MessageContentBlock::Value);

} // namespace vorlix
