#pragma once

#include "AI/InApp/AICoder.h"
#include "AI/InApp/MessagesAPI/MessagesAPIClient.h"
#include "AI/InApp/Tools/Tool.h"
#include "Base/Async/TaskHandle.h"

#include <cstdint>
#include <map>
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
    // Running turns, ended when the agent goes (which also sets `closed`).
    std::map<std::uint64_t, TaskHandle> turns;
    std::uint64_t nextTurn = 0;
    bool closed = false;

    // Static over a copy of the shared state, so that nothing they use goes away while they
    // are suspended.
    static Task<std::int64_t> countTokens(
        std::shared_ptr<Shared> shared, std::vector<AIMessage> messages, AIInstructions instructions, AIModel model, std::stop_token stop = {});
    static Task<std::vector<AIMessage>> trimHistory(std::shared_ptr<Shared> shared, std::vector<AIMessage> history, AIMessage userMessage,
        AIInstructions instructions, AIModel model, std::string projectID, std::stop_token stop = {});
    static Task<> runTurn(std::shared_ptr<Shared> shared, OutputChannel::Sender sender, AIMessage userMessage,
        std::vector<AIMessage> history, AISnapshotContent snapshot, std::string systemText, AIModel model, std::string projectID,
        std::stop_token stop = {});
};

} // namespace vorlix
