#pragma once

#include "AI/Agent/AgentParameters.h"
#include "Base/Async/Task.h"
#include "ProjectProtocol/Protocol/Conversation.h"

#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// What the one-shot title query of a turn is run with: the conversation's agent, as a turn of
// it would be given (with the project's agent environment), and the conversation.
struct CommitTitleQuery {
    AgentParameters parameters;
    Conversation::ID conversationID;
};

// The title a turn's commit goes under, written by the conversation's own model.
class CommitTitles {
public:
    virtual ~CommitTitles() = default;

    // The agent's answer on a fork of the conversation; none for any failure and for an agent
    // that cannot be asked on a fork.
    virtual Task<std::optional<std::string>> runCommitTitleQuery(CommitTitleQuery query, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
