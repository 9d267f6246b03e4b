/*
 * Works out a content block's timing, renders it as text and codes image blocks by hand. Progress
 * and duration both build on times, which reads whichever alternative the variant holds. The image
 * codec deals only with the nested "source" object, while the outer "type" key belongs to the
 * union declared in the header.
 */
#include "Service/Records/MessageContentBlock.h"

#include "Base/Text/Text.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(MessageContentBlock::Value);

namespace {
constexpr std::size_t descriptionPrefixLength = 20;
}

std::pair<std::optional<Date>, std::optional<Date>> MessageContentBlock::times() const
{
    return std::visit(
        [](const auto& block) -> std::pair<std::optional<Date>, std::optional<Date>> {
            // Checked at compile time for each alternative: those without a startTime member take
            // the empty branch. A new case that has startTime must have stopTime too, or this does
            // not compile.
            if constexpr (requires { block.startTime; })
                return { block.startTime, block.stopTime };
            else
                return {};
        },
        value);
}

bool MessageContentBlock::isInProgress() const
{
    const auto [start, stop] = times();
    // A block that never started is not in progress, so tool results and images give false.
    return start && !stop;
}

std::optional<double> MessageContentBlock::duration() const
{
    const auto [start, stop] = times();
    // A missing end gives no duration rather than zero. With both present, a start at 10 s and a
    // stop at 12.5 s give 2.5.
    if (!start || !stop)
        return std::nullopt;
    return stop->timeIntervalSince(*start);
}

std::string MessageContentBlock::description() const
{
    if (const auto* text = std::get_if<Text>(&value))
        return ".text(" + text->text + ")";
    if (const auto* use = std::get_if<ToolUse>(&value)) {
        // The whole input is written as JSON first and only then cut, so a large input costs its
        // full encoding. Unescaped slashes keep paths readable.
        const std::string input = writeJSON(JSONEncoder().encodeToJSON(use->input), JSONOutputFormatting::withoutEscapingSlashes);
        return ".toolUse(id: " + use->id + ", name: " + use->name + ", input: " + prefixGraphemes(input, descriptionPrefixLength) + "...)";
    }
    if (const auto* result = std::get_if<ToolResult>(&value)) {
        return ".toolResult(id: " + result->id + ", name: " + result->name + ", content: " + result->content
            + ", isError: " + (result->isError ? "true" : "false") + ")";
    }
    if (const auto* image = std::get_if<Image>(&value)) {
        // Indexed by the enum's numeric value, so these names have to stay in the order in which
        // the enum declares its formats.
        static constexpr const char* caseNames[] = { "jpeg", "png", "gif", "webp" };
        // Base64 is ASCII, so cutting by bytes cannot split a character. The 20 characters kept
        // stand for the first 15 bytes.
        const std::string data = image->data ? base64Encode(*image->data).substr(0, descriptionPrefixLength) : "nil";
        return std::string(".image(mediaType: ") + caseNames[static_cast<int>(image->mediaType)] + ", data: " + data + "...)";
    }
    if (const auto* thinking = std::get_if<Thinking>(&value))
        return ".thinking(" + thinking->thinking + ")";
    // Only redacted thinking is left at this point, and its data is kept out of the text.
    return ".redactedThinking";
}

JSON JSONCodec<MessageContentBlock::Image>::encode(const MessageContentBlock::Image& image, const Encoding& e)
{
    JSON source = JSON::object();
    source.emplace("type", "base64");
    source.emplace("media_type", e.encode(image.mediaType));
    if (image.data)
        source.emplace("data", e.encode(*image.data));
    JSON object = JSON::object();
    object.emplace("source", std::move(source));
    return object;
}

MessageContentBlock::Image JSONCodec<MessageContentBlock::Image>::decode(const Decoding& d)
{
    const Decoding source = d.nested("source");
    MessageContentBlock::Image image;
    const std::string type = source.decode<std::string>("type");
    // Read before the source type is checked, so an image from another kind of source still keeps
    // its media type, just without bytes.
    image.mediaType = source.decode<ImageMediaType>("media_type");
    if (type != "base64")
        return image;
    // An image without bytes is written without "data"; it must read back, not fail the
    // whole message (and with it the project that holds it).
    if (const auto text = source.decodeIfPresent<std::string>("data"))
        image.data = base64Decode(*text);
    return image;
}

} // namespace vorlix
