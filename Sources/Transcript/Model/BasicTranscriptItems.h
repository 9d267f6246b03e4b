#pragma once

#include "Base/Core/Data.h"
#include "Service/Records/ImageMediaType.h"
#include "Transcript/Model/TranscriptItem.h"

#include <optional>
#include <string>

namespace vorlix {

// The row that says a turn stopped before it ended.
struct InterruptedItem {
    static constexpr std::string_view typeName = "InterruptedItem";
    MessageID messageID;
    TranscriptItemID id() const { return TranscriptItemID::interrupted(messageID); }
    bool operator==(const InterruptedItem&) const = default;
};

// The row that says the agent is at work. Any two are equal.
struct PlaceholderItem {
    static constexpr std::string_view typeName = "PlaceholderItem";
    TranscriptItemID id() const { return TranscriptItemID::placeholder(); }
    bool operator==(const PlaceholderItem&) const = default;
};

// One text block of a message the user sent, as cleaned for display.
struct UserTextItem {
    static constexpr std::string_view typeName = "UserTextItem";
    MessageID messageID;
    int index = 0;
    bool isObsolete = false;
    std::string text;
    // The message's error flag.
    bool hasError = false;
    TranscriptItemID id() const { return TranscriptItemID::contentBlock(messageID, index); }
    bool operator==(const UserTextItem&) const = default;
};

// One image block of a message the user sent; no data when the block carries no bytes.
struct UserImageItem {
    static constexpr std::string_view typeName = "UserImageItem";
    MessageID messageID;
    int index = 0;
    bool isObsolete = false;
    ImageMediaType mediaType = ImageMediaType::png;
    std::optional<Data> data;
    bool hasError = false;
    TranscriptItemID id() const { return TranscriptItemID::contentBlock(messageID, index); }
    bool operator==(const UserImageItem&) const = default;
};

// One text block of an agent's response. `isStreaming` reaches no cell: it is compared so that
// the row is refreshed when the block settles.
struct AssistantTextItem {
    static constexpr std::string_view typeName = "AssistantTextItem";
    MessageID messageID;
    int index = 0;
    bool isStreaming = false;
    bool isObsolete = false;
    std::string text;
    TranscriptItemID id() const { return TranscriptItemID::contentBlock(messageID, index); }
    bool operator==(const AssistantTextItem&) const = default;
};

} // namespace vorlix
