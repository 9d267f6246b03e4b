#pragma once

#include "ProjectProtocol/Protocol/Conversation.h"
#include "Service/Records/AgentProject.h"

#include <vector>

namespace vorlix {

// What a metadata sync tells: the conversations the project's metadata repository lists.
class ListedConversations {
public:
    virtual ~ListedConversations() = default;

    // Those the record lacks join it.
    virtual void recordListedConversations(const AgentProject::ID& projectID, std::vector<Conversation> listed) = 0;
};

} // namespace vorlix
