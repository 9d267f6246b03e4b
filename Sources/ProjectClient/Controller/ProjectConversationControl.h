#pragma once

#include "AI/Agent/ContentPart.h"
#include "AI/Model/AIModel.h"
#include "Service/Records/AgentProject.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "ProjectClient/Controller/MessageSendState.h"
#include "ProjectClient/Controller/ShownTranscriptMessages.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "Base/Async/Task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class AgentProjectController;

// A project's conversation as this client drives it: which conversation is shown and with
// which model, sending and stopping, the answers to the agent's questions, the transcript with
// the pending message and the transcript's events. Main thread only.
class ProjectConversationControl {
public:
    explicit ProjectConversationControl(AgentProjectController& controller);
    ProjectConversationControl(const ProjectConversationControl&) = delete;
    ProjectConversationControl& operator=(const ProjectConversationControl&) = delete;

    // Conversations.
    Task<> startNewConversation(AgentProject::ID projectID, std::stop_token stop = {});
    void switchConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID);
    Task<> setConversationModel(
        AIModel::Family family, AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop = {});
    // True when the choice started a new conversation (it changes the provider).
    Task<bool> selectModel(AIModel::Family family, AgentProject::ID projectID, std::stop_token stop = {});

    // Reads: answer from the states alone; every read is observed.
    std::vector<Conversation> conversations(const AgentProject::ID& projectID) const;
    // Sonnet when the conversation or its model is unknown.
    AIModel::Family modelFamily(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const;
    // A pending choice of this client wins over the server's.
    std::optional<Conversation::ID> currentConversationID(const AgentProject::ID& projectID) const;
    // Sending and stopping both count.
    bool isAgentBusy(const AgentProject::ID& projectID) const;
    // How much of the context window the last turn of the active conversation used, 0 to 1.
    std::optional<double> contextUsageFraction(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const;

    // Shows the text at once as a pending message; a failure becomes the project's error text.
    Task<> sendMessage(AgentProject::ID projectID, std::vector<ContentPart> parts,
        std::optional<std::string> customInstructions = std::nullopt, std::optional<AIModel::Family> model = std::nullopt,
        std::stop_token stop = {});
    void stopAgent(const AgentProject::ID& projectID);
    // An answer that cannot be delivered puts its request back and shows why.
    void resolveASCSetup(const AgentProject::ID& projectID, std::string requestID, bool approved);
    void respondToQuestion(const AgentProject::ID& projectID, std::string requestId, std::map<std::string, std::string> answers);
    // The transcript with the pending message last; none when unknown. Valid until the next call.
    const ShownTranscriptMessages::Messages* transcriptMessages(const AgentProject::ID& projectID) const;
    MessageSendState messageSendState(const AgentProject::ID& projectID) const;
    std::optional<std::string> errorText(const AgentProject::ID& projectID) const;
    void clearError(const AgentProject::ID& projectID);

    // Asks for older turns only while more exist and none are on their way.
    void loadTranscriptHistory(const AgentProject::ID& projectID, std::int64_t turnLoadLimit);
    bool isTranscriptLoading(const AgentProject::ID& projectID) const;

    // Holds the controller weakly; every event goes to handleTranscriptEvent.
    SubscriptionEventHandler<TranscriptSubscription> transcriptEventHandler(AgentProject::ID projectID);
    void handleTranscriptEvent(TranscriptSubscription::Event event, const AgentProject::ID& projectID);

    // The client side of the shown transcript's current conversation, without copying it.
    static std::optional<Conversation::ID> shownConversationID(const AgentProjectState& state);
    // Where a failure of this client's own request shows: the transcript while there is one.
    static void showRequestFailure(AgentProjectState& state, std::string text);

private:
    void startAnswer(AppServerClientMessage message, const AgentProject::ID& projectID, std::function<void(AgentProjectState&)> putBack);
    static Task<> sendAnswer(std::weak_ptr<AgentProjectController> controller, std::shared_ptr<AppServerConnection> connection,
        AppServerClientMessage message, AgentProject::ID projectID, std::function<void(AgentProjectState&)> putBack);

    AgentProjectController& m_controller;
    mutable ShownTranscriptMessages m_shownMessages;
};

} // namespace vorlix
