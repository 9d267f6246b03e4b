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

} // namespace vorlix
