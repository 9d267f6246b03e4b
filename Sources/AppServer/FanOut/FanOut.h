#pragma once

#include "AI/Model/AIMessage.h"
#include "AppServer/Records/AppServerConnectionID.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Ports/ProjectListPublisher.h"
#include "AppServer/Ports/TranscriptPublisher.h"
#include "ProjectProtocol/Protocol/AppServerRestoreTimelineContent.h"
#include "ProjectProtocol/Protocol/AppServerSendState.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "Service/Records/AgentProject.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

class ProjectRegistry;

// What the server publishes to its clients: each message goes to the matching subscriptions of
// every connection, written once per encoder; a subscriber it cannot be written for, or whose
// stream does not know the subscription, is skipped without a report. The registry is read for
// the project's active conversation. Main thread only.
class FanOut : public TranscriptPublisher, public ProjectListPublisher {
public:
    using ConnectionID = AppServerConnectionID;

    FanOut(AppServerConnections& connections, const ProjectRegistry& registry);

    // Queues one message for every subscription of the kind whose parameters match, encoded
    // with each connection's encoder; a subscriber it cannot be written for is skipped.
    template<class Message>
    void publish(std::string_view kind, const Message& message, const std::function<bool(const JSON& parameters)>& matches = {})
    {
        m_connections.publish(kind, message, matches);
    }

    // Sends one message to every transcript subscriber of the project.
    void broadcastTranscript(const TranscriptServerMessage& message, const AgentProject::ID& projectID) override;
    // An agent's or the user's message as an update of the project's transcript, replacing an
    // update of the same message that its subscriber has not taken yet. Only the project's
    // active conversation is published: nothing for another or no conversation.
    void enqueueTranscriptEvent(
        const AgentProject::ID& projectID, const std::optional<Conversation::ID>& conversationID, const AIMessage& message) override;
    // The text as the transcript's agent error.
    void broadcastTranscriptMessage(const std::string& text, const AgentProject::ID& projectID) override;
    // The file's new text to its subscribers on every connection but the one whose write it is.
    void broadcastFileText(const std::string& text, const AgentProject::ID& projectID, const ProjectFilePath& path,
        std::optional<ConnectionID> writer = std::nullopt);
    // The file's text to that one connection's subscribers of it; nothing once it is gone.
    void sendFileTextTo(
        const std::string& text, const AgentProject::ID& projectID, const ProjectFilePath& path, const ConnectionID& connectionID);
    // To the one subscription; nothing once the connection is gone.
    void sendRestoreTimeline(
        const AppServerRestoreTimelineContent& timeline, const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID);
    void broadcastProjectContent(const std::vector<ProjectContentSubscription::ServerMessage>& messages, const AgentProject::ID& projectID);
    void broadcastSendState(AppServerSendState state, const AgentProject::ID& projectID) override;
    // Sends the messages, in order and together, to every project-list subscription.
    void broadcastProjectList(const std::vector<ProjectListSubscription::ServerMessage>& messages) override;

private:
    AppServerConnections& m_connections;
    const ProjectRegistry& m_registry;
};

} // namespace vorlix
