#pragma once

// Small histories written as JSON, and the rows a transcript shows written as short lines.
#include "Base/JSON/JSONCoding.h"
#include "Transcript/Model/AnyTranscriptItem.h"
#include "Transcript/Model/HistoryEntry.h"
#include "Transcript/Model/TranscriptItems.h"

#include <string>
#include <vector>

namespace vorlix::test {

// {"id", "role" ("user" by default), "blocks" (the service's block form), and the flags
// "endTurn" (true by default), "streaming", "error", "inFlight"}.
inline Message transcriptMessage(const JSON& json)
{
    Message message;
    message.id = MessageID::verbatim(json.at("id").get<std::string>());
    message.role = json.value("role", "user") == "assistant" ? Message::Role::assistant : Message::Role::user;
    message.contentBlocks = JSONDecoder().decode<std::vector<Message::ContentBlock>>(json.value("blocks", JSON::array()).dump());
    message.endTurn = json.value("endTurn", true);
    message.isStreaming = json.value("streaming", false);
    message.hasError = json.value("error", false);
    message.isPartOfInFlightResponseChain = json.value("inFlight", false);
    return message;
}

inline std::vector<Message> transcriptMessages(const JSON& list)
{
    std::vector<Message> messages;
    for (const auto& json : list)
        messages.push_back(transcriptMessage(json));
    return messages;
}

inline JSON textBlock(const std::string& text)
{
    return { { "type", "text" }, { "text", text } };
}

inline JSON toolUseBlock(const std::string& id, const std::string& name, JSON input = JSON::object())
{
    return { { "type", "tool_use" }, { "id", id }, { "name", name }, { "input", std::move(input) } };
}

inline JSON toolResultBlock(const std::string& id, const std::string& name, const std::string& content = "ok", bool isError = false)
{
    return { { "type", "tool_result" }, { "tool_use_id", id }, { "tool_use_name", name }, { "content", content }, { "is_error", isError } };
}

inline JSON imageBlock()
{
    return { { "type", "image" }, { "source", { { "type", "base64" }, { "media_type", "image/png" }, { "data", "iVBORw==" } } } };
}

// An assistant message calling one tool, and the user message with its result.
inline std::vector<JSON> toolExchange(const std::string& id, const std::string& name, JSON input = JSON::object(),
    const std::string& content = "ok", bool isError = false)
{
    return {
        { { "id", "a-" + id }, { "role", "assistant" }, { "blocks", { toolUseBlock(id, name, std::move(input)) } } },
        { { "id", "r-" + id }, { "blocks", { toolResultBlock(id, name, content, isError) } } },
    };
}

inline Commit transcriptCommit(const std::string& id, Commit::Kind kind = Commit::Kind::message, std::optional<std::string> messageID = {},
    bool startsNewConversation = false)
{
    Commit commit;
    commit.id = CommitID(id);
    commit.kind = kind;
    if (messageID)
        commit.messageID = MessageID::verbatim(*messageID);
    commit.startsNewConversation = startsNewConversation;
    return commit;
}

// A turn of an agent project: the first message is the base.
inline HistoryEntry agentEntry(const std::vector<Message>& messages, bool isObsolete = false)
{
    return { isObsolete, {}, HistoryEntry::Messages { messages.front(), std::nullopt, { messages.begin() + 1, messages.end() } } };
}

// "messageComponent(m1, contentBlockContent(2))" as "m1#2", "…responseFooter)" as "m1#footer".
inline std::string shortID(const TranscriptItemID& id)
{
    if (const auto* component = id.as<TranscriptItemID::MessageComponentOf>()) {
        if (const auto* block = std::get_if<TranscriptItemID::MessageComponent::ContentBlockContent>(&component->component.value))
            return component->id.base + "#" + std::to_string(block->index);
        if (std::holds_alternative<TranscriptItemID::MessageComponent::ResponseFooter>(component->component.value))
            return component->id.base + "#footer";
        return component->id.base + "#rollbackControl";
    }
    return id.description();
}

// The kind of an erased item, from its description.
inline std::string kindName(const AnyTranscriptItem& item)
{
    const std::string text = item.description();
    const std::string opening = "AnyTranscriptItem(";
    return text.substr(opening.size(), text.find('(', opening.size()) - opening.size());
}

// One line per row: its kind and its short identifier; a row without an item says so.
inline std::vector<std::string> rowLines(const TranscriptItems& transcript)
{
    std::vector<std::string> lines;
    for (const auto& id : transcript.ids) {
        const auto found = transcript.items.find(id);
        lines.push_back((found == transcript.items.end() ? std::string("MISSING") : kindName(found->second)) + " " + shortID(id));
    }
    return lines;
}

template<class Item>
const Item& itemAt(const TranscriptItems& transcript, const TranscriptItemID& id)
{
    const Item* item = transcript.items.at(id).as<Item>();
    if (!item)
        throw std::runtime_error("the row " + id.description() + " holds " + transcript.items.at(id).description());
    return *item;
}

} // namespace vorlix::test
