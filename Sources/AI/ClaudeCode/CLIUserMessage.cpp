/*
 * Converts user messages between CLIUserMessage and Claude Code's stream-JSON. The turn functions
 * fill in the content and leave type and role at their defaults; encodedLine then builds the JSON
 * by hand, while decode goes the other way for lines the program prints. Content keeps its shape
 * in both directions: a string stays a bare string and parts stay an array.
 */
#include "AI/ClaudeCode/CLIUserMessage.h"

#include "AI/Agent/LineKeys.h"

namespace vorlix {

CLIUserMessage CLIUserMessage::turn(std::vector<ContentPart> parts)
{
    CLIUserMessage message;
    message.message.content = std::move(parts);
    return message;
}

CLIUserMessage CLIUserMessage::turn(std::string text)
{
    CLIUserMessage message;
    message.message.content = std::move(text);
    return message;
}

std::string CLIUserMessage::encodedLine() const
{
    // An empty list of parts still gives an empty array, not null, because content is made an
    // array before the loop.
    JSON content;
    if (const auto* text = std::get_if<std::string>(&message.content)) {
        content = *text;
    } else {
        content = JSON::array();
        for (const ContentPart& part : std::get<std::vector<ContentPart>>(message.content))
            content.push_back(part.lineJSON());
    }
    JSON messageObject = JSON::object();
    messageObject["role"] = message.role;
    messageObject["content"] = std::move(content);

    JSON line = JSON::object();
    line["type"] = type;
    line["message"] = std::move(messageObject);
    // An unset flag leaves its key out altogether instead of writing null, while a flag set to
    // false is written.
    if (isSynthetic)
        line["is_synthetic"] = *isSynthetic;
    if (isCompactSummary)
        line["is_compact_summary"] = *isCompactSummary;
    if (isMeta)
        line["is_meta"] = *isMeta;
    if (uuid)
        line["uuid"] = *uuid;
    return writeJSON(line);
}

CLIUserMessage CLIUserMessage::decode(const Decoding& d)
{
    using namespace ClaudeLineKeys;
    if (d.isNull())
        d.throwTypeMismatch("CLIUserMessage");
    CLIUserMessage result;
    result.type = d.decode<std::string>("type");
    const Decoding message = d.nested("message");
    result.message.role = message.decode<std::string>("role");
    const Decoding content = message.nested("content");
    // Anything but a string is decoded as a list of parts, so a wrongly typed content fails there.
    if (content.json().is_string())
        result.message.content = content.json().get<std::string>();
    else
        result.message.content = content.decode<std::vector<ContentPart>>();
    result.isSynthetic = optional<bool>(d, "is_synthetic", "isSynthetic");
    result.isCompactSummary = optional<bool>(d, "is_compact_summary", "isCompactSummary");
    result.isMeta = optional<bool>(d, "is_meta", "isMeta");
    result.uuid = d.decodeIfPresent<std::string>("uuid");
    return result;
}

} // namespace vorlix
