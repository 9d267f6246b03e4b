// The snapshot a transcript subscriber gets: the project's conversations and the last turns of
// the active one, from the running turn when it is that conversation's, else from its stored
// transcript.
#include "AppServer/Ports/StoredConversations.h"
#include "AppServer/Ports/TranscriptPublisher.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Core/Error.h"

#include <QPointer>

#include <algorithm>

namespace vorlix {

namespace {

std::optional<AppServerTurnResult> turnResultOf(const std::optional<TurnResult>& result)
{
    if (!result)
        return std::nullopt;
    return AppServerTurnResult { result->usage, result->contextWindow };
}

// Copies the messages from index first to the end. A first at or past the end gives an empty list.
std::vector<AppServerTranscriptMessage> windowOf(const std::vector<AIMessage>& messages, std::size_t first)
{
    std::vector<AppServerTranscriptMessage> shown;
    // The min keeps the unsigned subtraction from wrapping to a huge reservation when first lies
    // past the end.
    shown.reserve(messages.size() - std::min(first, messages.size()));
    for (std::size_t i = first; i < messages.size(); ++i)
        shown.emplace_back(messages[i]);
    return shown;
}

} // namespace

// Walks back from the newest message and counts user prompts, since a prompt opens a turn; the
// window starts at the prompt that reaches the limit. With user, assistant, user, assistant, a
// limit of 1 gives index 2 with more history, and a limit of 2 gives index 0 with none.
TurnRunner::TranscriptWindow TurnRunner::transcriptWindow(const std::vector<AIMessage>& messages, std::int64_t turnLoadLimit)
{
    // A limit of zero or less shows nothing: the start index is one past the last message, and any
    // message at all counts as further history.
    if (turnLoadLimit < 1)
        return { messages.size(), !messages.empty() };
    std::int64_t turns = 0;
    for (std::size_t i = messages.size(); i-- > 0;) {
        // The count rises only on a user prompt, because the left side of the && is tested first.
        if (messages[i].isUserPrompt() && ++turns == turnLoadLimit)
            return { i, i > 0 };
    }
    // Fewer turns than asked: everything, with what came before the first turn start.
    return { 0, false };
}

Task<TranscriptServerMessage> TurnRunner::loadTranscript(AgentProject::ID projectID, std::int64_t turnLoadLimit, std::stop_token stop)
{
    const auto* found = m_services.registry.record(projectID);
    // A copy, so nothing below depends on the registry's pointer once the coroutine has waited.
    const auto record = found ? *found : AppServerProjectRecord {};
    TranscriptServerMessage::Snapshot snapshot;
    snapshot.conversations = record.conversations;
    if (!record.conversationID)
        co_return snapshot;
    const auto activeConversationID = *record.conversationID;
    snapshot.activeConversationID = activeConversationID;

    // The running turn's messages are already in memory, so this branch answers without waiting or
    // reading the stored transcript.
    if (const auto session = m_agentSessions.session(projectID); session && session->conversationID == activeConversationID) {
        const auto window = transcriptWindow(session->messages, turnLoadLimit);
        snapshot.messages = windowOf(session->messages, window.first);
        snapshot.hasMoreHistory = window.hasMoreHistory;
        snapshot.turnResult = turnResultOf(session->latestTurnResult());
        co_return snapshot;
    }

    QPointer<TurnRunner> self(this);
    // Only the turns shown are read: this runs for every transcript subscription.
    const auto tail = co_await m_services.storedConversations.loadConversationTail(projectID, activeConversationID, turnLoadLimit, stop);
    const auto& loaded = tail.loaded;
    // Members are used from here on, so a runner destroyed during the read ends the load with an
    // exception instead of a partial snapshot.
    if (!self)
        throw CancelledError();
    // Applied before the conversations are fetched again, so that a name this changes in the
    // record is in the snapshot too.
    if (loaded.latestTitle)
        applyStoredConversationTitle(*loaded.latestTitle, projectID, activeConversationID);
    // The record may have changed while the transcript was read.
    if (const auto* current = m_services.registry.record(projectID))
        snapshot.conversations = current->conversations;
    snapshot.turnResult = turnResultOf(loaded.latestTurnResult);
    // Without a result in the transcript, the figures kept with the conversation stand in; one of
    // the two is enough.
    if (!snapshot.turnResult) {
        const auto conversation = std::find_if(snapshot.conversations.begin(), snapshot.conversations.end(),
            [&](const Conversation& c) { return c.id == activeConversationID; });
        if (conversation != snapshot.conversations.end() && (conversation->latestTurnUsage || conversation->latestContextWindow))
            snapshot.turnResult = AppServerTurnResult { conversation->latestTurnUsage, conversation->latestContextWindow };
    }
    // The tail was already cut to the limit when it was loaded, so it is shown from its first
    // message.
    snapshot.messages = windowOf(loaded.messages, 0);
    snapshot.hasMoreHistory = tail.hasMoreHistory;
    co_return snapshot;
}

Task<> TurnRunner::reloadTranscript(AgentProject::ID projectID, std::stop_token stop)
{
    QPointer<TurnRunner> self(this);
    const auto snapshot = co_await loadTranscript(projectID, TranscriptSubscription::initialTurnLoadLimit, stop);
    if (self)
        m_services.transcripts.broadcastTranscript(snapshot, projectID);
}

void TurnRunner::applyStoredConversationTitle(
    const std::string& title, const AgentProject::ID& projectID, const Conversation::ID& conversationID)
{
    applyConversationTitle(title, projectID, conversationID);
}

} // namespace vorlix
