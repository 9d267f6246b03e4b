/*
 * Converts messages between the agent's form and the stored service form, in both directions. Each
 * message function copies the message-level fields and passes every block through a helper, which
 * picks the matching type or returns nothing for an image the other side cannot hold. Tool inputs
 * take a second path: makeJSONObject and makeValue call each other down the tree, and toolInput
 * and makeJSON do the same on the way back. The only shared state is a logger that reports
 * left-out images.
 */
#include "Service/Conversion/AgentMessageConversion.h"

#include "Base/Logging/Logger.h"

#include <cstdint>
#include <limits>
#include <type_traits>

namespace vorlix {

namespace {

// Built on the first call rather than at program start, so it does not depend on the
// initialisation order of other files; C++ makes that first initialisation thread-safe.
const Logger& conversionLogger()
{
    static const Logger instance("VorlixClient", "MessageConversion");
    return instance;
}

// Copies one value and everything below it. Objects go back through makeJSONObject, so the
// recursion is as deep as the input is nested.
JSONObject::Value makeValue(const JSON& value)
{
    switch (value.type()) {
    case JSON::value_t::string: return { value.get<std::string>() };
    case JSON::value_t::number_integer: return { value.get<std::int64_t>() };
    case JSON::value_t::number_unsigned: {
        // Beyond the signed range a whole number can only be kept as a double.
        const auto number = value.get<std::uint64_t>();
        // The parser marks non-negative whole numbers as unsigned, so a plain 5 arrives here and
        // becomes the integer 5. 9223372036854775807 still fits; 9223372036854775809 does not and
        // becomes the double 9223372036854775808.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return { static_cast<std::int64_t>(number) };
        return { static_cast<double>(number) };
    }
    case JSON::value_t::number_float: return { value.get<double>() };
    case JSON::value_t::boolean: return { value.get<bool>() };
    case JSON::value_t::object: return { makeJSONObject(value) };
    case JSON::value_t::array: {
        JSONObject::Value::Array elements;
        elements.reserve(value.size());
        for (const JSON& element : value)
            elements.push_back(makeValue(element));
        return { std::move(elements) };
    }
    case JSON::value_t::null:
    case JSON::value_t::binary:
    case JSON::value_t::discarded: break;
    }
    // Null ends up here, and so does a binary value, whose bytes are dropped.
    return { nullptr };
}

JSON makeJSON(const JSONObject::Value& value)
{
    return std::visit(
        [](const auto& payload) -> JSON {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, JSONObject>) {
                return toolInput(payload);
            } else if constexpr (std::is_same_v<T, JSONObject::Value::Array>) {
                // Starts as an explicit array: a default JSON value is null, so an empty list
                // would otherwise go out as null instead of [].
                JSON array = JSON::array();
                for (const auto& element : payload)
                    array.push_back(makeJSON(element));
                return array;
            } else {
                return JSON(payload);
            }
        },
        value.value);
}

// The last branch of the chain asserts its type, so a block type added to the variant stops the
// build here until it gets a branch of its own.
std::optional<Message::ContentBlock> makeContentBlock(const AIMessage::ContentBlock& block)
{
    using Block = Message::ContentBlock;
    return std::visit(
        [](const auto& payload) -> std::optional<Block> {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, AITextBlock>) {
                return Block::Text { payload.text, payload.startTime, payload.stopTime };
            } else if constexpr (std::is_same_v<T, AIToolUseBlock>) {
                // An input that is not an object, such as [1, 2], becomes a tool call with no
                // members.
                return Block::ToolUse { payload.id, payload.name, makeJSONObject(payload.input), payload.startTime, payload.stopTime };
            } else if constexpr (std::is_same_v<T, AIToolResultBlock>) {
                return Block::ToolResult { payload.id, payload.name, payload.content, payload.isError };
            } else if constexpr (std::is_same_v<T, AIImageBlock>) {
                const auto* base64 = std::get_if<AIImageBlock::Source::Base64>(&payload.source.value);
                if (!base64) {
                    conversionLogger().info("Left out an image given by URL: a stored message has no form for it");
                    return std::nullopt;
                }
                // Text that is not strict Base64 keeps the image, without bytes.
                return Block::Image { base64->mediaType, base64Decode(base64->data) };
            } else if constexpr (std::is_same_v<T, AIThinkingBlock>) {
                return Block::Thinking { payload.signature, payload.thinking, payload.startTime, payload.stopTime };
            } else {
                static_assert(std::is_same_v<T, AIRedactedThinkingBlock>);
                return Block::RedactedThinking { payload.data, payload.startTime, payload.stopTime };
            }
        },
        block.value);
}

std::optional<AIMessage::ContentBlock> makeAIContentBlock(const Message::ContentBlock& block, const Message::ID& messageID)
{
    using Block = Message::ContentBlock;
    return std::visit(
        [&](const auto& payload) -> std::optional<AIMessage::ContentBlock> {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, Block::Text>) {
                return AITextBlock { payload.text, payload.startTime, payload.stopTime };
            } else if constexpr (std::is_same_v<T, Block::ToolUse>) {
                return AIToolUseBlock { payload.id, payload.name, toolInput(payload.input), payload.startTime, payload.stopTime };
            } else if constexpr (std::is_same_v<T, Block::ToolResult>) {
                return AIToolResultBlock { payload.id, payload.name, payload.content, payload.isError };
            } else if constexpr (std::is_same_v<T, Block::Image>) {
                // Data can be missing because makeContentBlock could not decode the image's
                // Base64; such an image stays in the stored message but does not return to the
                // agent.
                if (!payload.data) {
                    conversionLogger().info("Left out an image without data from the history of message {}", messageID.base);
                    return std::nullopt;
                }
                return AIMessage::ContentBlock::image(payload.mediaType, base64Encode(*payload.data));
            } else if constexpr (std::is_same_v<T, Block::Thinking>) {
                return AIThinkingBlock { payload.signature, payload.thinking, payload.startTime, payload.stopTime };
            } else {
                static_assert(std::is_same_v<T, Block::RedactedThinking>);
                return AIRedactedThinkingBlock { payload.data, payload.startTime, payload.stopTime };
            }
        },
        block.value);
}

} // namespace

AIMessage makeAIMessage(const Message& message)
{
    AIMessage converted;
    converted.id = message.id.base;
    // Any role other than assistant becomes user, whereas makeMessage turns any role other than
    // user into assistant. A third role on either side would not survive a round trip.
    converted.role = message.role == Message::Role::assistant ? AIMessage::Role::assistant : AIMessage::Role::user;
    for (const auto& block : message.contentBlocks) {
        // A skipped block leaves no gap: the others keep their order, and a message holding just
        // one unusable image ends with no content.
        if (auto agentBlock = makeAIContentBlock(block, message.id))
            converted.content.push_back(std::move(*agentBlock));
    }
    return converted;
}

Message makeMessage(const AIMessage& aiMessage, ProjectReference projectID, std::optional<std::string> code)
{
    Message message { Message::ID(aiMessage.id), std::move(projectID) };
    message.code = std::move(code);
    message.role = aiMessage.role == AIMessage::Role::user ? Message::Role::user : Message::Role::assistant;
    for (const auto& block : aiMessage.content) {
        if (auto converted = makeContentBlock(block))
            message.contentBlocks.push_back(std::move(*converted));
    }
    message.requestID = aiMessage.requestID;
    message.usage = aiMessage.usage;
    message.isStreaming = aiMessage.isStreaming;
    message.endTurn = aiMessage.endTurn;
    message.startTime = aiMessage.startTime;
    message.firstTokenTime = aiMessage.firstTokenTime;
    message.stopTime = aiMessage.stopTime;
    // Keeps only the fact that there was an error; its details are not carried over.
    message.hasError = aiMessage.error.has_value();
    message.previousMessageId = std::nullopt;
    message.snapshotID = std::nullopt;
    message.isPartOfInFlightResponseChain = false;
    return message;
}

JSONObject makeJSONObject(const JSON& toolInput)
{
    // A tool input is a dictionary by type; only an object has members to carry over.
    JSONObject object;
    if (!toolInput.is_object())
        return object;
    for (const auto& [name, value] : toolInput.items())
        object.properties.insert_or_assign(name, makeValue(value));
    return object;
}

JSON toolInput(const JSONObject& object)
{
    // Begins as an object so that no members gives {} and not null.
    JSON input = JSON::object();
    for (const auto& [name, value] : object.properties)
        input[name] = makeJSON(value);
    return input;
}

} // namespace vorlix
