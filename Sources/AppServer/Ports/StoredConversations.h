#pragma once

#include "AI/Model/StoredConversationLoadResult.h"
#include "Base/Async/Task.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "Service/Records/AgentProject.h"

#include <cstdint>
#include <stop_token>

namespace vorlix {

// A project's conversations as their agents stored them, read back on a worker.
class StoredConversations {
public:
    virtual ~StoredConversations() = default;

    // A conversation's stored messages read back from its agent's transcript; empty when the
    // file is missing or unreadable, or the identifier cannot be one file name. Never fails.
    virtual Task<StoredConversationLoadResult> loadConversationMessages(
        AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop = {})
        = 0;
    // The last `turnLoadLimit` turns of a conversation's stored messages, as the transcript
    // window cuts them, with the whole conversation's outcome and title. Empty as
    // loadConversationMessages is.
    virtual Task<StoredConversationTail> loadConversationTail(
        AgentProject::ID projectID, Conversation::ID conversationID, std::int64_t turnLoadLimit, std::stop_token stop = {})
        = 0;
};

} // namespace vorlix
