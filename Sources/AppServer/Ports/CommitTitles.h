#pragma once

#include "AI/Agent/AgentParameters.h"
#include "Base/Async/Task.h"
#include "ProjectProtocol/Protocol/Conversation.h"

#include <memory>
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

// A title query whose program was started ahead of its commit; dropped unasked, it is ended.
class PreparedCommitTitle {
public:
    virtual ~PreparedCommitTitle() = default;

    // What runCommitTitleQuery answers, asked now about the conversation as it stands. Asked once.
    virtual Task<std::optional<std::string>> answer(std::stop_token stop = {}) = 0;
};

// The title a turn's commit goes under, written by the conversation's own model.
class CommitTitles {
public:
    virtual ~CommitTitles() = default;

    // The agent's answer on a fork of the conversation; none for any failure and for an agent
    // that cannot be asked on a fork.
    virtual Task<std::optional<std::string>> runCommitTitleQuery(CommitTitleQuery query, std::stop_token stop = {}) = 0;
    // The same query with its program started now, while the turn still runs; none where
    // nothing can be started ahead (runCommitTitleQuery then asks as a whole).
    virtual std::unique_ptr<PreparedCommitTitle> prepareCommitTitleQuery(CommitTitleQuery /*query*/) { return nullptr; }
};

} // namespace vorlix
