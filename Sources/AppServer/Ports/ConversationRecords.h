#pragma once

#include "ProjectProtocol/Protocol/Conversation.h"
#include "Service/Records/AgentProject.h"

#include <string>

namespace vorlix {

// What the project's record and metadata repository keep of its conversations beyond the
// registry's own fields: names, and which one is active.
class ConversationRecords {
public:
    virtual ~ConversationRecords() = default;

    // Names the conversation in the record (saved and sent at once) and in the project's
    // metadata repository (later); nothing for an unknown project or conversation.
    virtual void renameConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID, std::string name) = 0;
    // Records the active conversation, as the record holds it when the sync starts, in the
    // metadata repository; awaited by nobody, its outcome logged.
    virtual void syncActiveConversationInBackground(const AgentProject::ID& projectID) = 0;
};

} // namespace vorlix
