#pragma once

#include "AI/Model/AIMessage.h"
#include "AI/Model/TurnResult.h"

#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// What reading one stored agent conversation gives back.
struct StoredConversationLoadResult {
    std::vector<AIMessage> messages {};
    std::optional<TurnResult> latestTurnResult {};
    std::optional<std::string> latestTitle {};
};

// The last turns of a stored conversation: the messages from a given turn start from the end
// (all of them when there are fewer), with the outcome and title of the whole conversation.
struct StoredConversationTail {
    StoredConversationLoadResult loaded {};
    // Messages exist before those given.
    bool hasMoreHistory = false;
};

} // namespace vorlix
