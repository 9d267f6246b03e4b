#pragma once

#include "AI/Agent/ContentPart.h"
#include "Base/Async/Task.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// One agent program driven for one session, whichever program it is. Failures of run arrive as
// AgentError. Every operation but run may be called while run is under way.
//
// What only some agents can do is asked for, not assumed: each optional capability is an
// interface of its own that the connection hands out, or null when the agent has none.
class AgentConnection {
public:
    // Each line the agent prints, without its terminator, in order.
    using OutputHandler = std::function<void(std::string line)>;

    // Bytes the caller has already encoded for the agent's input (a control response), written
    // as one line.
    class RawDataInput {
    public:
        virtual void sendRawData(std::string bytes) = 0;

    protected:
        ~RawDataInput() = default;
    };

    // The stored conversation a run continues.
    class ConversationIdentity {
    public:
        // Takes effect at the next run.
        virtual void updateConversationID(std::string conversationID) = 0;
        virtual std::optional<std::string> conversationID() const = 0;

    protected:
        ~ConversationIdentity() = default;
    };

    virtual ~AgentConnection() = default;

    // Runs the agent until its output ends; a stop of ours is no failure.
    virtual Task<> run(OutputHandler onOutput, std::stop_token stop = {}) = 0;
    // Queues one user message.
    virtual void send(std::vector<ContentPart> message) = 0;
    // Lets the agent finish what it was sent, then ends its input.
    virtual void requestStop() = 0;
    // Ends the agent at once.
    virtual void forceStop() = 0;

    virtual RawDataInput* rawDataInput() { return nullptr; }
    virtual ConversationIdentity* conversationIdentity() { return nullptr; }
};

} // namespace vorlix
