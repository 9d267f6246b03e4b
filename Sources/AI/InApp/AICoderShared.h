#pragma once

#include "AI/InApp/AICoder.h"
#include "AI/InApp/MessagesAPI/MessagesAPIClient.h"
#include "AI/InApp/Tool.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vorlix {

// The agent's state, shared with its running turns and preparations so that none of them
// depends on the AICoder object itself staying alive across a suspension.
struct AICoder::Shared {
    Shared(std::shared_ptr<AIAnalytics> analytics, AIProxySettings proxy, AICoderOptions options);

    // The six built-in tools in the client's form (name, description, input schema), in order.
    JSON antTools;
    std::vector<std::unique_ptr<Tool>> tools;
    MessagesAPIClient antClient;
    std::shared_ptr<AIAnalytics> analytics;
    std::set<std::string> stoppedResponses;
    std::shared_ptr<UserDefaults> defaults;
    Clock* clock;
};

} // namespace vorlix
