#pragma once

#include "AI/ClaudeCode/ContentPart.h"
#include "Base/Async/Task.h"

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// The project server's grip on one running agent, whatever its kind. Failures of run arrive as
// AgentError. Every operation but run may be called while run is under way.
struct AgentHandle {
    // Each line the agent prints, without its terminator, in order.
    using OutputHandler = std::function<void(std::string line)>;

    std::function<Task<>(OutputHandler onOutput, std::stop_token stop)> run;
    std::function<void(std::vector<ContentPart> message)> send;
    std::function<void()> forceStop;
    std::function<void()> requestStop;
    std::function<void(std::string conversationID)> updateConversationID;
    std::function<void(std::string bytes)> sendRawData;
};

} // namespace vorlix
