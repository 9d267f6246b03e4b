// Which conversation of a project is the active one, which model family each conversation
// asks for, and longer stretches of the active conversation's history for one client.
#include "AppServer/Connection/AppServerConnectionState.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Connection/HandlerSupport.h"
#include "AppServer/Ports/ConversationRecords.h"
#include "AppServer/Ports/CurrentBranches.h"
#include "AppServer/Ports/ProjectHistoryUpdates.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ShortProjectID.h"

#include <QPointer>

#include <algorithm>

namespace vorlix {

Task<> TurnRunner::setActiveConversation(ClientMessage::SetActiveConversation request, ConnectionID, std::stop_token stop)
{
    auto pass = m_services.registry.pass("choosing the active conversation of " + shortProjectID(request.projectID.rawValue()));
    if (!m_services.registry.setActiveConversation(request.projectID, request.conversationID, pass))
        co_return;
    const auto record = *m_services.registry.record(request.projectID);
    // A save that fails fails the request, before the transcript is sent again.
    pass.end(ProjectRegistry::SaveFailure::thrown);

    QPointer<TurnRunner> self(this);
    co_await reloadTranscript(request.projectID, stop);
    if (!self)
        co_return;

    // The branch follows the record as written above, not as it may stand now.
    if (request.conversationID && record.githubImport) {
        const auto conversation = std::find_if(record.conversations.begin(), record.conversations.end(),
            [&](const Conversation& c) { return c.id == *request.conversationID; });
        if (conversation != record.conversations.end() && conversation->branch) {
            const auto current = m_services.tracking.currentBranchName(request.projectID);
            if (!current || *current != *conversation->branch)
                m_services.history.checkOutConversationBranch(request.projectID, *conversation->branch);
        }
    }
    // The record as it stands when the sync runs: a later change in the meantime is what gets recorded.
    m_services.conversations.syncActiveConversationInBackground(request.projectID);
}

Task<> TurnRunner::setConversationModel(ClientMessage::SetConversationModel request, ConnectionID, std::stop_token stop)
{
    // The running turn keeps its model: the family takes effect at the conversation's next turn.
    auto pass = m_services.registry.pass("choosing the model of a conversation of " + shortProjectID(request.projectID.rawValue()));
    if (!m_services.registry.setConversationModel(request.projectID, request.conversationID, request.model, pass))
        co_return;
    pass.end(ProjectRegistry::SaveFailure::thrown);
    co_await reloadTranscript(request.projectID, stop);
}

Task<> TurnRunner::loadTranscriptHistory(ClientMessage::LoadTranscriptHistory request, ConnectionID connectionID, std::stop_token stop)
{
    QPointer<TurnRunner> self(this);
    const auto snapshot = co_await loadTranscript(request.projectID, request.turnLoadLimit, stop);
    if (!self)
        co_return;
    const auto state = m_services.connections.state(connectionID);
    if (!state)
        co_return;
    std::vector<AppServerSubscriptionID> subscriptions;
    for (const auto& [subscriptionID, parameters] : state->transcriptSubscriptions) {
        if (parameters.projectID == request.projectID)
            subscriptions.push_back(subscriptionID);
    }
    // Only the asking connection: the others keep the stretch of history they chose.
    for (const auto& subscriptionID : subscriptions)
        m_services.connections.send(connectionID, subscriptionID, snapshot);
}

} // namespace vorlix
