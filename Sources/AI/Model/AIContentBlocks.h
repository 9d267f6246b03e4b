/*
 * Defines the plain value types that make up a message's content and, beside each, the table that
 * ties JSON keys to its members. The timed blocks store an optional start and stop, and both
 * progress and duration are derived from these through two shared helpers, so there is no separate
 * state flag to keep in step. An image holds its source as a variant, whose JSON case names are
 * listed at the end in the order of the alternatives.
 */
#pragma once

#include "Base/Core/Date.h"
#include "Base/JSON/JSONCoding.h"

#include <optional>
#include <string>
#include <variant>

namespace vorlix {

namespace detail {
// A stop without a start counts as not in progress, just like a block with no times at all.
inline bool timedBlockIsInProgress(const std::optional<Date>& start, const std::optional<Date>& stop)
{
    return start.has_value() && !stop.has_value();
}
// Gives nothing unless both times are present; a start at 10 s and a stop at 12.5 s give 2.5.
// AIMessage also uses it with the first token's time in place of the stop.
inline std::optional<double> timedBlockDuration(const std::optional<Date>& start, const std::optional<Date>& stop)
{
    if (!start || !stop)
        return std::nullopt;
    return stop->timeIntervalSince(*start);
}
} // namespace detail

// The blocks of a conversation message. Their JSON keys are the field names; times are left
// out when absent and written in the coder's date form.

struct AITextBlock {
    std::string text {};
    std::optional<Date> startTime {};
    std::optional<Date> stopTime {};

    bool isInProgress() const { return detail::timedBlockIsInProgress(startTime, stopTime); }
    std::optional<double> duration() const { return detail::timedBlockDuration(startTime, stopTime); }

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("text", &AITextBlock::text),
            jsonField("startTime", &AITextBlock::startTime),
            jsonField("stopTime", &AITextBlock::stopTime),
        };
    }
};

// A tool input: a JSON object. Whole numbers stay integers, fractions floating point.
struct AIToolInputCoding {
    // Writes the value through as it is; the object check happens on decoding only.
    static JSON encode(const JSON& input, const Encoding&) { return input; }
    static JSON decode(const Decoding& d)
    {
        // The shape is checked before the value is handed out; the members inside are taken over
        // raw.
        d.expectObject();
        return d.json();
    }
};

struct AIToolUseBlock {
    std::string id {};
    std::string name {};
    // Starts as an empty object rather than JSON null, so a block without input still has the
    // shape that decoding asks for.
    JSON input = JSON::object();
    std::optional<Date> startTime {};
    std::optional<Date> stopTime {};

    bool isInProgress() const { return detail::timedBlockIsInProgress(startTime, stopTime); }
    std::optional<double> duration() const { return detail::timedBlockDuration(startTime, stopTime); }

    static constexpr auto codingFields()
    {
        // The input goes through AIToolInputCoding instead of the plain field coding, which is
        // what brings in the object check.
        return std::tuple {
            jsonField("id", &AIToolUseBlock::id),
            jsonField("name", &AIToolUseBlock::name),
            jsonCustomField<AIToolInputCoding>("input", &AIToolUseBlock::input),
            jsonField("startTime", &AIToolUseBlock::startTime),
            jsonField("stopTime", &AIToolUseBlock::stopTime),
        };
    }
};

// Has no times and no isInProgress(), so AIMessage::ContentBlock::stopIfInProgress() passes over
// it at compile time.
struct AIToolResultBlock {
    std::string id {};
    std::string name {};
    std::string content {};
    bool isError = false;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &AIToolResultBlock::id),
            jsonField("name", &AIToolResultBlock::name),
            jsonField("content", &AIToolResultBlock::content),
            jsonField("isError", &AIToolResultBlock::isError),
        };
    }
};

struct AIImageBlock {
    struct Source {
        struct Base64 {
            enum class MediaType { jpeg, png, gif, webp };

            MediaType mediaType = MediaType::png;
            // The image bytes as Base64 text, carried as they came and never checked.
            std::string data;

            // A hidden friend, found only by argument-dependent lookup on MediaType. A new media
            // type needs a row here to have a text form.
            friend constexpr auto rawTexts(MediaType)
            {
                return std::to_array<RawText<MediaType>>({
                    { MediaType::jpeg, "image/jpeg" },
                    { MediaType::png, "image/png" },
                    { MediaType::gif, "image/gif" },
                    { MediaType::webp, "image/webp" },
                });
            }

            static constexpr auto codingFields()
            {
                // The key "media_type" differs from the member's name, so renaming the member must
                // leave the key alone.
                return std::tuple {
                    jsonField("media_type", &Base64::mediaType),
                    jsonField("data", &Base64::data),
                };
            }
        };

        struct URL {
            // Kept as text, never parsed.
            std::string url;

            static constexpr auto codingFields() { return std::tuple { jsonField("url", &URL::url) }; }
        };

        using Value = std::variant<Base64, URL>;
        Value value;

        // This constructor and the next are implicit, so either form can stand where a Source is
        // expected; a ready-made variant has to be converted explicitly.
        Source(Base64 base64) : value(std::move(base64)) { }
        Source(URL url) : value(std::move(url)) { }
        explicit Source(Value v) : value(std::move(v)) { }
    };

    // Source has no default constructor, so this initializer is what keeps the block
    // default-constructible. The result is a PNG source with empty data.
    Source source = Source::Base64 {};

    static constexpr auto codingFields() { return std::tuple { jsonField("source", &AIImageBlock::source) }; }
};

struct AIThinkingBlock {
    std::string signature {};
    std::string thinking {};
    std::optional<Date> startTime {};
    std::optional<Date> stopTime {};

    bool isInProgress() const { return detail::timedBlockIsInProgress(startTime, stopTime); }
    std::optional<double> duration() const { return detail::timedBlockDuration(startTime, stopTime); }

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("signature", &AIThinkingBlock::signature),
            jsonField("thinking", &AIThinkingBlock::thinking),
            jsonField("startTime", &AIThinkingBlock::startTime),
            jsonField("stopTime", &AIThinkingBlock::stopTime),
        };
    }
};

// Names its timing members exactly as the other timed blocks do, which lets stopIfInProgress()
// treat them all with the same generic code.
struct AIRedactedThinkingBlock {
    // The provider's opaque data, kept unchanged.
    std::string data {};
    std::optional<Date> startTime {};
    std::optional<Date> stopTime {};

    bool isInProgress() const { return detail::timedBlockIsInProgress(startTime, stopTime); }
    std::optional<double> duration() const { return detail::timedBlockDuration(startTime, stopTime); }

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("data", &AIRedactedThinkingBlock::data),
            jsonField("startTime", &AIRedactedThinkingBlock::startTime),
            jsonField("stopTime", &AIRedactedThinkingBlock::stopTime),
        };
    }
};

// Describes the source variant to the JSON union code; the "type" key tells the cases apart.
template<>
struct JSONUnion<AIImageBlock::Source::Value> {
    static constexpr std::string_view typeName = "SourceType";
    static constexpr std::string_view discriminator = "type";
    // The names pair with the variant's alternatives by position: index 0 is Base64 with "base64",
    // index 1 is URL with "url". Reordering one list means reordering the other.
    static constexpr JSONUnionCase cases[] = { { "base64" }, { "url" } };
};

// Has to follow the specialization above, because a template may not be specialized after a use
// that would instantiate its general form.
VORLIX_JSON_UNION_EXTERN(AIImageBlock::Source::Value);

} // namespace vorlix
