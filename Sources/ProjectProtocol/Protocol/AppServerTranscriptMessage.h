#pragma once

#include "AI/Model/AIMessage.h"
#include "Base/JSON/JSONRecord.h"

#include <string>
#include <vector>

namespace vorlix {

// One message of a conversation as a client shows it: what the server takes from the agent's
// message, without its error, request, usage and timing.
struct AppServerTranscriptMessage {
    std::string id;
    AIMessage::Role role = AIMessage::Role::user;
    std::vector<AIMessage::ContentBlock> content {};
    bool endTurn = false;
    bool isStreaming = false;

    AppServerTranscriptMessage() = default;
    AppServerTranscriptMessage(
        std::string id, AIMessage::Role role, std::vector<AIMessage::ContentBlock> content, bool endTurn, bool isStreaming)
        : id(std::move(id))
        , role(role)
        , content(std::move(content))
        , endTurn(endTurn)
        , isStreaming(isStreaming)
    { }
    explicit AppServerTranscriptMessage(const AIMessage& message)
        : AppServerTranscriptMessage(message.id, message.role, message.content, message.endTurn, message.isStreaming)
    { }

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &AppServerTranscriptMessage::id),
            jsonField("role", &AppServerTranscriptMessage::role),
            jsonField("content", &AppServerTranscriptMessage::content),
            jsonField("endTurn", &AppServerTranscriptMessage::endTurn),
            jsonField("isStreaming", &AppServerTranscriptMessage::isStreaming),
        };
    }
};

} // namespace vorlix
