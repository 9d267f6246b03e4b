/*
 * Renders a message as text and instantiates its JSON decoding. The description joins the text of
 * each content block with the message's own fields, and prints absent values as nil.
 */
#include "Service/Records/Message.h"

#include "Base/Text/Text.h"

namespace vorlix {

namespace {

std::string usageDescription(const AIUsage& usage)
{
    return "AIUsage(inputTokens: " + std::to_string(usage.inputTokens) + ", outputTokens: " + std::to_string(usage.outputTokens)
        + ", cacheCreationInputTokens: " + std::to_string(usage.cacheCreationInputTokens)
        + ", cacheReadInputTokens: " + std::to_string(usage.cacheReadInputTokens) + ", model: " + usage.model.value_or("nil") + ")";
}

} // namespace

VORLIX_JSON_DECODE_RECORD_INSTANTIATE(Message);

std::string Message::description() const
{
    std::string blocks;
    for (const ContentBlock& block : contentBlocks) {
        if (!blocks.empty())
            blocks += ", ";
        blocks += block.description();
    }
    // Only code is shortened here, to 20 graphemes; each block decides its own length. The closing
    // dots are fixed text, so they follow short code and nil as well, as in "code: nil...)".
    return "Message(id: " + id.base + ", projectID: " + projectID.debugDescription() + ", role: " + std::string(rawValue(role))
        + ", previousMessageId: " + (previousMessageId ? previousMessageId->base : "nil") + ", contentBlocks: [" + blocks
        + "], usage: " + (usage ? usageDescription(*usage) : "nil") + ", code: " + (code ? prefixGraphemes(*code, 20) : "nil") + "...)";
}

} // namespace vorlix
