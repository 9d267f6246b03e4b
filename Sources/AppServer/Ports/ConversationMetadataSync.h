#pragma once

#include "AI/Model/TurnResult.h"
#include "Base/Async/Task.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "Service/Records/AgentProject.h"

#include <optional>
#include <stop_token>

namespace vorlix {

// The record of a conversation in the project's metadata repository, made after each of its turns.
class ConversationMetadataSync {
public:
    virtual ~ConversationMetadataSync() = default;

    // Records the conversation (with the turn's usage when it has one); without a record, a
    // project session or a coordinator it does nothing. Reports nothing.
    virtual Task<> syncConversationMetadata(
        AgentProject::ID projectID, Conversation::ID conversationID, std::optional<TurnResult> turnResult, std::stop_token stop = {})
        = 0;
};

} // namespace vorlix
