#pragma once

#include "AI/Model/AIUsage.h"
#include "Base/JSON/JSONCoding.h"
#include "Service/Records/Identifiers.h"
#include "Service/Records/MessageContentBlock.h"
#include "Service/Records/ProjectReference.h"

#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// One message of a project's conversation. Read from the service's JSON, never written whole;
// the last seven fields never travel and read as: not in flight, no error, not streaming, the
// end of a turn, no times.
struct Message {
    using ID = MessageID;
    using ContentBlock = MessageContentBlock;

    enum class Role { user, assistant };

    ID id;
    ProjectReference projectID;
    std::vector<ContentBlock> contentBlocks {};
    Role role = Role::user;
    std::optional<std::string> code {};
    std::optional<ID> previousMessageId {};
    std::optional<ProjectSnapshotID> snapshotID {};
    std::optional<std::string> requestID {};
    std::optional<AIUsage> usage {};
    bool isPartOfInFlightResponseChain = false;
    bool hasError = false;
    bool isStreaming = false;
    bool endTurn = true;
    std::optional<Date> startTime {};
    std::optional<Date> firstTokenTime {};
    std::optional<Date> stopTime {};

    // A one-line text for logs.
    std::string description() const;

    bool operator==(const Message&) const = default;

    friend constexpr auto rawTexts(Role)
    {
        return std::to_array<RawText<Role>>({ { Role::user, "user" }, { Role::assistant, "assistant" } });
    }

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("client_id", &Message::id),
            jsonField("project_id", &Message::projectID),
            jsonField("content_blocks", &Message::contentBlocks),
            jsonField("role", &Message::role),
            jsonField("code", &Message::code),
            jsonField("previous_message_client_id", &Message::previousMessageId),
            jsonField("snapshot_id", &Message::snapshotID),
            jsonField("request_id", &Message::requestID),
            jsonField("usage", &Message::usage),
        };
    }
};

template<>
struct JSONCodec<Message> : JSONDecodeOnlyRecord<Message> { };

VORLIX_JSON_DECODE_RECORD_EXTERN(Message);

} // namespace vorlix
