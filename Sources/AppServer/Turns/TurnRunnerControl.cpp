// The requests that act on a running turn: stopping it, and answering the agent's questions.
// None of them suspends, so each is one step of the server's main-thread work: no other
// request sees a project half-stopped.
#include "AppServer/Connection/HandlerSupport.h"
#include "AppServer/Ports/ASCSetupAnswers.h"
#include "AppServer/Ports/TranscriptPublisher.h"
#include "AppServer/Ports/TurnCommits.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"

#include <QPointer>

#include <algorithm>

namespace vorlix {

namespace {

const AIMessage* lastMessage(const std::vector<AIMessage>& messages, AIMessage::Role role)
{
    const auto found = std::find_if(messages.rbegin(), messages.rend(), [role](const AIMessage& m) { return m.role == role; });
    return found == messages.rend() ? nullptr : &*found;
}

// The stopped turn's own latest reply, if the agent wrote one yet: a reply from before the
// turn's prompt ended a turn of its own, and stays as it ended.
const AIMessage* latestReplyOfTurn(const std::vector<AIMessage>& messages)
{
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->role == AIMessage::Role::assistant)
            return &*it;
        const bool isPrompt = std::any_of(
            it->content.begin(), it->content.end(), [](const AIMessage::ContentBlock& block) { return !std::holds_alternative<AIToolResultBlock>(block.value); });
        if (isPrompt)
            return nullptr;
    }
    return nullptr;
}

// Messages still being written when the turn was cut off have no end the transcript could
// show; they go, and the user's own message closes the turn instead.
void dropTrailingIncompleteMessages(std::vector<AIMessage>& messages)
{
    while (!messages.empty() && messages.back().isStreaming)
        messages.pop_back();
}

// Commits what the stopped turn left and records the conversation, one after the other. The
// runner (with its server) may go at either wait: what is left is then skipped.
Task<> checkpointInterruptedTurn(QPointer<TurnRunner> turns, AgentProject::ID projectID, Conversation::ID conversationID)
{
    if (!turns)
        co_return;
    co_await turns->commitInterruptedTurn(projectID, conversationID);
    if (!turns)
        co_return;
    co_await turns->syncConversationMetadata(projectID, conversationID, std::nullopt);
}

} // namespace

Task<> TurnRunner::stopAgent(ClientMessage::StopAgent request, ConnectionID, std::stop_token stop)
{
    stopTurn(request.projectID);
    return handler::done(std::move(stop));
}

void TurnRunner::stopTurnsForLostService()
{
    for (const auto& projectID : m_agentSessions.projectIDs()) {
        if (stopTurn(projectID))
            m_services.transcripts.broadcastTranscriptMessage(std::string(lostServiceMessage), projectID);
    }
}

bool TurnRunner::stopTurn(const AgentProject::ID& projectID)
{
    // A setup question has nobody left to ask for once the turn is stopped.
    m_services.ascSetup.resolve(projectID, false);
    const auto session = m_agentSessions.session(projectID);
    if (!session)
        return false;
    // The turn has already ended and is only finishing (its commit): nothing to stop.
    if (!session->runTask && session->latestTurnResult())
        return false;

    m_services.transcripts.broadcastSendState(AppServerSendState::stopping, projectID);
    const bool hadAgent = session->agent != nullptr;
    session->forceStop();
    // The checkpoint's commit has its title: what was started for the turn's own commit ends.
    session->preparedCommit.reset();
    session->finishStreamingMessages();
    if (const auto* assistant = latestReplyOfTurn(session->messages)) {
        // Closed for good: a client must not keep showing the cut-off reply as still arriving.
        // The user stopped it, the agent never ended the turn: shown as interrupted.
        auto closed = *assistant;
        closed.isStreaming = false;
        closed.endTurn = false;
        m_services.transcripts.enqueueTranscriptEvent(projectID, session->conversationID, closed);
    } else {
        dropTrailingIncompleteMessages(session->messages);
        session->endTurnAtLastUserMessage();
        if (const auto* user = lastMessage(session->messages, AIMessage::Role::user))
            m_services.transcripts.enqueueTranscriptEvent(projectID, session->conversationID, *user);
    }
    const auto conversationID = session->conversationID;
    m_agentSessions.removeSession(projectID);
    if (!hadAgent)
        turnStartWasStopped(projectID, session);
    if (auto projectSession = m_services.sessions.session(projectID))
        projectSession->shouldAutoRunAfterTurn = true;
    m_services.transcripts.broadcastSendState(AppServerSendState::idle, projectID);

    // A new conversation whose identifier the agent has not told yet has nothing to commit
    // under: its files stay for the next turn's commit.
    if (conversationID)
        detach(checkpointInterruptedTurn(QPointer<TurnRunner>(this), projectID, *conversationID), m_services.logger);
    return true;
}

Task<> TurnRunner::respondToQuestion(ClientMessage::RespondToQuestion request, ConnectionID, std::stop_token stop)
{
    const auto session = m_agentSessions.session(request.projectID);
    if (!session)
        return handler::done(std::move(stop));
    // Taken before the answer goes: a request is answered once at most.
    const auto pending = session->removePendingPermissionRequest(request.requestId);
    if (!pending)
        return handler::done(std::move(stop));
    session->answerQuestion(*pending, request.answers);
    return handler::done(std::move(stop));
}

void TurnRunner::turnStartWasStopped(const AgentProject::ID&, const std::shared_ptr<AgentSession>&)
{ }

} // namespace vorlix
