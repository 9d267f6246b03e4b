/*
 * Folds each transcript message into the client's state and emits events for the changes a caller
 * may react to. The main care is in snapshots, which replace the server's view but must not
 * override a conversation choice this client has made and the server has yet to confirm. Agent
 * errors are sorted into a credits flag or a plain text.
 */
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"

#include <algorithm>
#include <cctype>

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(TranscriptServerMessage::Value);

std::optional<Conversation::ID> TranscriptSubscription::State::effectiveActiveConversationID() const
{
    // A pending clear needs its own flag and comes first, since an empty
    // pendingActiveConversationID means "no pending choice", not "choose none".
    if (hasPendingActiveConversationIDClear)
        return std::nullopt;
    if (pendingActiveConversationID)
        return pendingActiveConversationID;
    return activeConversationID;
}

bool reportsInsufficientCredits(std::string_view errorText)
{
    // The error code is matched exactly, while the phrase below is matched in any ASCII letter
    // case.
    if (errorText.find("insufficient_credits_error") != std::string_view::npos)
        return true;
    // Must stay lower case, because only the error text is lowered: "Insufficient Credits"
    // matches.
    static constexpr std::string_view words = "insufficient credits";
    const auto found = std::search(errorText.begin(), errorText.end(), words.begin(), words.end(), [](char a, char b) {
        // ASCII only: no locale decides this.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == b;
    });
    return found != errorText.end();
}

namespace {

using TranscriptMessage = TranscriptSubscription::ServerMessage;
using State = TranscriptSubscription::State;
using TranscriptEvent = TranscriptSubscription::Event;
using Context = SubscriptionContext<TranscriptSubscription>;

void applySnapshot(const TranscriptMessage::Snapshot& snapshot, State& state, Context& context)
{
    // A copy, taken with the pending flags before the assignments below overwrite them.
    const auto previous = state.activeConversationID;
    const auto& next = snapshot.activeConversationID;
    const bool hadPending = state.pendingActiveConversationID || state.hasPendingActiveConversationIDClear;
    // With A pending, a snapshot naming A confirms it; one naming B does not, so A stays pending
    // and remains the effective choice. A pending clear is confirmed by a snapshot with no active
    // conversation.
    const bool confirmed = (next && state.pendingActiveConversationID && *next == *state.pendingActiveConversationID)
        || (!next && state.hasPendingActiveConversationIDClear);

    state.conversations = snapshot.conversations;
    state.activeConversationID = next;
    state.messages.assign(snapshot.messages);
    state.turnResult = snapshot.turnResult;
    state.hasReceivedSnapshot = true;
    state.hasMoreHistory = snapshot.hasMoreHistory;
    state.isLoadingHistory = false;
    if (confirmed) {
        state.pendingActiveConversationID.reset();
        state.hasPendingActiveConversationIDClear = false;
    }
    // Going from A to B or to none counts as external only if nothing was pending. The first
    // snapshot has no previous conversation and so reports no change.
    if (previous && (!next || *next != *previous) && !hadPending)
        context.emitEvent(TranscriptEvent::activeConversationChangedExternally);
    if (!snapshot.messages.empty())
        context.emitEvent(TranscriptEvent::messagesArrived);
}

void applyAgentError(const TranscriptMessage::AgentError& error, State& state)
{
    // An error drops both open requests, whichever kind of error it is.
    state.pendingPermissionRequest.reset();
    state.pendingASCSetupRequestID.reset();
    if (reportsInsufficientCredits(error.text)) {
        // Each branch resets the other's field, so an error never leaves both a credits flag and
        // an error text.
        state.insufficientCredits = true;
        state.agentError.reset();
    } else {
        state.agentError = error.text;
        state.insufficientCredits = false;
    }
}

} // namespace

void SubscriptionTraits<TranscriptSubscription>::apply(const ServerMessage& message, State& state, Context& context)
{
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, TranscriptMessage::Snapshot>) {
                applySnapshot(m, state, context);
            } else if constexpr (std::is_same_v<T, TranscriptMessage::ConversationsChanged>) {
                // Only the list changes; the active conversation waits for the next snapshot.
                state.conversations = m.conversations;
            } else if constexpr (std::is_same_v<T, TranscriptMessage::MessageUpsert>) {
                state.messages.upsert(m.message);
                context.emitEvent(TranscriptEvent::messagesArrived);
            } else if constexpr (std::is_same_v<T, TranscriptMessage::TurnComplete>) {
                state.turnResult = m.turnResult;
                // The result is ignored: a turn with no assistant message still completes and is
                // reported.
                state.messages.markLastAssistantMessageEndTurn();
                context.emitEvent(TranscriptEvent::turnCompleted);
            } else if constexpr (std::is_same_v<T, TranscriptMessage::PermissionRequest>) {
                state.pendingPermissionRequest = m.request;
            } else if constexpr (std::is_same_v<T, TranscriptMessage::ASCSetupRequest>) {
                state.pendingASCSetupRequestID = m.requestID;
            } else {
                // Only AgentError is left here. A new alternative needs its own branch above, or
                // this call fails to compile unless it converts to AgentError.
                applyAgentError(m, state);
            }
        },
        message.value);
}

} // namespace vorlix
