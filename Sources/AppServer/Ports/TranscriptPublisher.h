#pragma once

#include "AI/Model/AIMessage.h"
#include "ProjectProtocol/Protocol/AppServerSendState.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "Service/Records/AgentProject.h"

#include <optional>
#include <string>

namespace vorlix {

// The transcript half of the fan-out: what a turn tells the project's transcript watchers. The
// turn runner is given this and no more, so it reaches its clients without going through the
// server that made both.
class TranscriptPublisher {
public:
    virtual ~TranscriptPublisher() = default;

    // Sends one message to every transcript subscriber of the project.
    virtual void broadcastTranscript(const TranscriptServerMessage& message, const AgentProject::ID& projectID) = 0;
    // An agent's or the user's message as an update of the project's transcript, replacing an
    // update of the same message that its subscriber has not taken yet. Only the project's
    // active conversation is published: nothing for another or no conversation.
    virtual void enqueueTranscriptEvent(
        const AgentProject::ID& projectID, const std::optional<Conversation::ID>& conversationID, const AIMessage& message)
        = 0;
    // The text as the transcript's agent error.
    virtual void broadcastTranscriptMessage(const std::string& text, const AgentProject::ID& projectID) = 0;
    virtual void broadcastSendState(AppServerSendState state, const AgentProject::ID& projectID) = 0;
};

} // namespace vorlix
