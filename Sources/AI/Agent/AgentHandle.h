#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/ContentPart.h"
#include "Base/Async/Task.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// The project server's grip on one running agent, whatever its kind. Failures of run arrive as
// AgentError. Every operation but run may be called while run is under way.
struct AgentHandle {
    using OutputHandler = AgentConnection::OutputHandler;

    std::function<Task<>(OutputHandler onOutput, std::stop_token stop)> run;
    std::function<void(std::vector<ContentPart> message)> send;
    std::function<void()> forceStop;
    std::function<void()> requestStop;
    std::function<void(std::string conversationID)> updateConversationID;
    std::function<void(std::string bytes)> sendRawData;

    // All six operations bound to one connection, which they keep alive. An operation whose
    // capability the agent lacks does nothing, so the server never checks what kind it drives.
    static AgentHandle make(std::shared_ptr<AgentConnection> connection);
};

} // namespace vorlix
