// The agent's output applied line by line, and the end of a turn the agent completed.
#include "AppServer/Ports/AutoRunRequests.h"
#include "AppServer/Ports/ProjectFolderChanges.h"
#include "AppServer/Ports/StoredConversations.h"
#include "AppServer/Ports/TranscriptPublisher.h"
#include "AppServer/Ports/TurnCommits.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"

#include <QPointer>

namespace vorlix {

namespace {

using Result = AgentParseResult;
using AgentSession = TurnRunner::AgentSession;

// A new conversation's transcript is sent again from this many turns back.
constexpr std::int64_t sessionStartTurnLoadLimit = 15;

// The agent announced the conversation it runs: the record lists it and makes it the active one.
Task<> startConversation(QPointer<TurnRunner> turns, std::shared_ptr<AgentSession> session, std::string sessionID, std::stop_token stop)
{
    const AgentProject::ID projectID = session->projectID;
    const Conversation::ID conversationID(sessionID);
    session->conversationID = conversationID;
    if (auto* identity = session->agent ? session->agent->conversationIdentity() : nullptr)
        identity->updateConversationID(sessionID);

    // Saved at the end of this turn of the event loop; a failure is logged, the record stays
    // changed in memory and the next save writes it.
    turns->registry().recordConversation(projectID, conversationID, session->turnModel);
    // A new conversation's commit title query starts as soon as it is named, with the model the
    // record now holds.
    turns->prepareTurnCommit(*session);
    auto transcript = co_await turns->loadTranscript(projectID, sessionStartTurnLoadLimit, stop);
    if (turns)
        turns->transcripts().broadcastTranscript(transcript, projectID);
}

// A conversation without a name takes the title the agent wrote into its transcript.
Task<> applyStoredTitle(QPointer<TurnRunner> turns, AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop)
{
    auto stored = co_await turns->storedConversations().loadConversationMessages(projectID, conversationID, stop);
    if (turns)
        turns->applyConversationTitle(stored.latestTitle, projectID, conversationID);
}

// The agent writes the conversation's title into its stored transcript as it goes.
bool storesTitles(const AgentSession& session)
{
    const auto* transcripts = session.agent ? session.agent->storedTranscripts() : nullptr;
    return transcripts && transcripts->recordsTitles();
}

bool hasName(const ProjectRegistry& registry, const AgentProject::ID& projectID, const Conversation::ID& conversationID)
{
    const auto* record = registry.record(projectID);
    if (!record)
        return false;
    return std::any_of(record->conversations.begin(), record->conversations.end(),
        [&](const Conversation& conversation) { return conversation.id == conversationID && !conversation.name.empty(); });
}

// The turn's work after the agent said it is done: commit, then the session's end, the
// metadata sync and the automatic run. Holds the runner weakly throughout.
Task<> finishCompletedTurn(QPointer<TurnRunner> turns, AgentProject::ID projectID, std::shared_ptr<AgentSession> session,
    std::optional<Conversation::ID> conversationID, std::optional<TurnResult> turnResult)
{
    if (turns)
        co_await turns->commitTurnChanges(projectID, conversationID, std::nullopt);
    // Used by the commit, or of no use after it.
    session->preparedCommit.reset();
    if (turns)
        turns->endAgentSessionIfCurrent(projectID, session);
    if (turns && conversationID)
        detach(turns->syncConversationMetadata(projectID, *conversationID, turnResult), turns->logger());
    // What the agent wrote last may not have reached the folder's watch yet (it waits out its
    // latency, and the agent often ends its turn right after a write); the run is asked for
    // once the file list holds it, so that it runs when the turn changed the files. A look
    // that fails leaves the list to the watch, as before.
    if (turns)
        co_await ignoringFailure(turns->folder().projectFolderChanged(projectID));
    if (turns)
        co_await turns->autoRun().requestAutoRun(projectID);
}

Task<> completeTurn(QPointer<TurnRunner> turns, std::shared_ptr<AgentSession> session, std::stop_token stop)
{
    const AgentProject::ID projectID = session->projectID;
    session->finishStreamingMessages();
    if (storesTitles(*session) && session->conversationID) {
        const auto conversationID = *session->conversationID;
        co_await applyStoredTitle(turns, projectID, conversationID, stop);
        if (!turns)
            co_return;
    }
    const auto turnResult = session->latestTurnResult();
    std::optional<AppServerTurnResult> result;
    if (turnResult)
        result = AppServerTurnResult { turnResult->usage, turnResult->contextWindow };
    session->requestStop();
    const auto* record = turns->registry().record(projectID);
    if (session->conversationID && record && record->conversationID == session->conversationID)
        turns->transcripts().broadcastTranscript(TranscriptServerMessage::TurnComplete { result }, projectID);
    turns->trackAgentSend(projectID, session->remoteAppInfo, session->turnModel);
    detach(finishCompletedTurn(turns, projectID, session, session->conversationID, turnResult), turns->logger());
}

} // namespace

Task<> TurnRunner::handleAgentOutputLine(std::string line, AgentProject::ID projectID, std::stop_token stop)
{
    auto session = m_agentSessions.session(projectID);
    if (!session)
        co_return;
    QPointer<TurnRunner> self(this);
    // Several results of one line apply in order; only the last of them ever waits.
    const auto results = session->interpretOutput(line);
    for (const Result& result : results) {
        if (!self)
            co_return;
        if (const auto* partial = result.as<Result::PartialMessage>()) {
            session->upsertMessage(partial->message);
            m_services.transcripts.enqueueTranscriptEvent(projectID, session->conversationID, partial->message);
        } else if (const auto* complete = result.as<Result::CompleteMessage>()) {
            session->upsertMessage(complete->message);
            m_services.transcripts.enqueueTranscriptEvent(projectID, session->conversationID, complete->message);
            if (storesTitles(*session) && complete->message.role == AIMessage::Role::assistant && session->conversationID
                && !hasName(m_services.registry, projectID, *session->conversationID))
                co_await applyStoredTitle(self, projectID, *session->conversationID, stop);
        } else if (const auto* started = result.as<Result::SessionStarted>()) {
            co_await startConversation(self, session, started->sessionID, stop);
        } else if (const auto* title = result.as<Result::AITitle>()) {
            if (session->conversationID)
                applyConversationTitle(title->title, projectID, *session->conversationID);
        } else if (const auto* request = result.as<Result::ControlRequest>()) {
            // Handed over by the session's policy: the agent waits until the user answers, so
            // the question is kept for that answer and shown to every window of the project.
            session->pendingPermissionRequests.insert_or_assign(request->request.requestId, request->request);
            m_services.transcripts.broadcastTranscript(TranscriptServerMessage::PermissionRequest { request->request }, projectID);
        } else if (const auto* error = result.as<Result::Error>()) {
            endTurnWithError(projectID, session, error->message, error->errorType, AgentErrorReport::crashReporter);
        } else if (result.is<Result::TurnComplete>()) {
            co_await completeTurn(self, session, stop);
        }
    }
}

} // namespace vorlix
