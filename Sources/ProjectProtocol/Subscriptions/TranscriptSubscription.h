/*
 * Describes a project's conversation as the server sends it and as a client keeps it. A snapshot
 * sets the whole base, and the smaller messages then adjust single parts of it: the conversation
 * list, one message, the turn result or an open request. The traits pass each message to apply,
 * which changes State and emits Event values. State also holds what this client chose itself, kept
 * apart from the server's values so that a snapshot can be compared with it.
 */
#pragma once

#include "AI/Agent/ToolPermissionRequest.h"
#include "ProjectProtocol/Protocol/AppServerTranscriptMessage.h"
#include "ProjectProtocol/Protocol/AppServerTurnResult.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "ProjectProtocol/Subscriptions/SubscriptionResource.h"
#include "ProjectProtocol/Subscriptions/TranscriptMessageList.h"
#include "Service/Records/Identifiers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// What the server sends about a project's conversation.
struct TranscriptServerMessage {
    // Replaces the conversations, messages and turn result outright; nothing is merged. Open
    // requests and errors in the state are left as they were.
    struct Snapshot {
        std::vector<Conversation> conversations;
        std::optional<Conversation::ID> activeConversationID;
        std::vector<AppServerTranscriptMessage> messages;
        std::optional<AppServerTurnResult> turnResult;
        bool hasMoreHistory = false;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("conversations", &Snapshot::conversations),
                jsonField("activeConversationID", &Snapshot::activeConversationID),
                jsonField("messages", &Snapshot::messages),
                jsonField("turnResult", &Snapshot::turnResult),
                jsonField("hasMoreHistory", &Snapshot::hasMoreHistory),
            };
        }
    };
    struct ConversationsChanged {
        std::vector<Conversation> conversations;
        // "_0" is the JSON key of the case's single unnamed payload, as in the other one-field
        // cases below.
        static constexpr auto codingFields() { return std::tuple { jsonField("_0", &ConversationsChanged::conversations) }; }
    };
    // Serves for new and changed messages alike: an identifier already in the list is replaced in
    // place, an unknown one is appended.
    struct MessageUpsert {
        AppServerTranscriptMessage message;
        static constexpr auto codingFields() { return std::tuple { jsonField("_0", &MessageUpsert::message) }; }
    };
    struct TurnComplete {
        // Stored even when absent, so a turn that ends without a result clears the previous one.
        std::optional<AppServerTurnResult> turnResult;
        static constexpr auto codingFields() { return std::tuple { jsonField("_0", &TurnComplete::turnResult) }; }
    };
    struct PermissionRequest {
        ToolPermissionRequest request;
        static constexpr auto codingFields() { return std::tuple { jsonField("_0", &PermissionRequest::request) }; }
    };
    struct ASCSetupRequest {
        // An absent identifier overwrites the pending one too, leaving no setup request open.
        std::optional<std::string> requestID;
        static constexpr auto codingFields() { return std::tuple { jsonField("_0", &ASCSetupRequest::requestID) }; }
    };
    // Also the form in which subscriptionRefusal reports a refused transcript, so a refusal
    // reaches the state like any other agent error.
    struct AgentError {
        std::string text;
        static constexpr auto codingFields() { return std::tuple { jsonField("_0", &AgentError::text) }; }
    };

    using Value = std::variant<Snapshot, ConversationsChanged, MessageUpsert, TurnComplete, PermissionRequest, ASCSetupRequest, AgentError>;
    Value value;

    // Any case converts; the constraint only keeps copies going to the copy constructor.
    template<class Case>
    requires(!std::is_same_v<std::decay_t<Case>, TranscriptServerMessage>) TranscriptServerMessage(Case&& message)
        : value(std::forward<Case>(message))
    { }
    explicit TranscriptServerMessage(Value message) : value(std::move(message)) { }
};

// One project's conversation as a client shows it.
struct TranscriptSubscription {
    // Turns in the first page of history.
    static constexpr std::int64_t initialTurnLoadLimit = 15;

    AgentProjectID projectID;

    bool operator==(const TranscriptSubscription&) const = default;
    static constexpr auto codingFields() { return std::tuple { jsonField("projectID", &TranscriptSubscription::projectID) }; }

    // Written by apply and, through Subscription::updateState, by the owner. Some fields depend on
    // both, as noted below.
    struct State {
        std::vector<Conversation> conversations {};
        // The server's last word, set only from snapshots in apply. Read
        // effectiveActiveConversationID to respect a pending choice.
        std::optional<Conversation::ID> activeConversationID {};
        TranscriptMessageList messages {};
        std::optional<AppServerTurnResult> turnResult {};
        // In apply, a newer request replaces this and an agent error clears it. A completed turn
        // or a snapshot does not, so clearing it after an answer is up to the owner.
        std::optional<ToolPermissionRequest> pendingPermissionRequest {};
        std::optional<std::string> pendingASCSetupRequestID {};
        // Holds errors other than exhausted credits, which raise insufficientCredits instead.
        // Apply changes the two together and only on an agent error, so they outlast later
        // snapshots and turns.
        std::optional<std::string> agentError {};
        bool insufficientCredits = false;
        // Tells an empty conversation from one not loaded yet; apply never sets it back to false.
        bool hasReceivedSnapshot = false;
        bool hasMoreHistory = false;
        // Apply only ever clears this, on a snapshot, so whoever asks for more history has to set
        // it.
        bool isLoadingHistory = false;
        // This client's own choice of conversation, until a snapshot confirms it.
        std::optional<Conversation::ID> pendingActiveConversationID {};
        // Stands for a pending choice of no conversation, which the optional above cannot express
        // because empty there means nothing is pending.
        bool hasPendingActiveConversationIDClear = false;

        // The pending choice wins over the server's until confirmed.
        std::optional<Conversation::ID> effectiveActiveConversationID() const;
    };

    using ServerMessage = TranscriptServerMessage;

    // messagesArrived follows each upsert and each snapshot that has messages, so it can repeat
    // for one streamed message. turnCompleted comes after the result and the end-of-turn mark are
    // in the state.
    enum class Event { turnCompleted, activeConversationChangedExternally, messagesArrived };
};

template<>
struct JSONUnion<TranscriptServerMessage::Value> {
    static constexpr std::string_view typeName = "ServerMessage";
    static constexpr std::string_view discriminator = "";
    // One name per alternative, in the order of Value. A case added to the variant needs its name
    // at the same position.
    static constexpr JSONUnionCase cases[] = {
        { "snapshot" },
        { "conversationsChanged" },
        { "messageUpsert" },
        { "turnComplete" },
        { "permissionRequest" },
        { "ascSetupRequest" },
        { "agentError" },
    };
};

VORLIX_JSON_UNION_EXTERN(TranscriptServerMessage::Value);

template<>
struct SubscriptionTraits<TranscriptSubscription> {
    using State = TranscriptSubscription::State;
    using ServerMessage = TranscriptSubscription::ServerMessage;
    using Event = TranscriptSubscription::Event;
    // Compared by subscriptionRefusal, which answers this kind with an AgentError.
    static constexpr std::string_view kind = "transcript";
    static State initialState() { return {}; }
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<TranscriptSubscription>& context);
};

// Whether an agent error says the user's credits are used up.
bool reportsInsufficientCredits(std::string_view errorText);

} // namespace vorlix
