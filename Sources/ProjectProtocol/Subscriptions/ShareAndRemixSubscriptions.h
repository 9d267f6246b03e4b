/*
 * Defines two one-shot project requests, one for a share link and one for a copy of a shared
 * project, as subscriptions whose answer is a success or a failure. The request value is coded as
 * JSON for the server, and the reply decodes into a two-case variant that the matching traits fold
 * into an optional result. Subscription drives this by calling initialState once and apply for
 * each message. Neither kind reports events, so the result in the state is the sole outcome to
 * watch.
 */
#pragma once

#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"
#include "ProjectProtocol/Subscriptions/SubscriptionResource.h"
#include "Service/Records/Identifiers.h"

#include <QUrl>

#include <string>
#include <variant>

namespace vorlix {

// A share link for a project, asked once.
struct ShareProjectSubscription {
    AgentProjectID projectID;
    // SubscriptionResource requires equality and JSON coding in both directions, so a new
    // parameter also has to be listed in codingFields.
    bool operator==(const ShareProjectSubscription&) const = default;
    static constexpr auto codingFields() { return std::tuple { jsonField("projectID", &ShareProjectSubscription::projectID) }; }

    using ShareResult = GitHubSubscriptionResult<QUrl>;
    // The link travels as plain text and becomes a QUrl in apply, so a bad link ends as a failure
    // result and does not make the message undecodable.
    struct Success {
        std::string url;
        static constexpr auto codingFields() { return std::tuple { jsonField("url", &Success::url) }; }
    };
    // An aggregate around the variant, which lets failureOf in the refusal code build it straight
    // from a GitHubSubscriptionFailure.
    struct ServerMessage {
        using Value = std::variant<Success, GitHubSubscriptionFailure>;
        Value value;
    };
};

// A new project made from someone's shared project, asked once.
struct RemixProjectSubscription {
    AgentProjectShareIdentifier shareID;
    // Stays false unless the caller asks for it, and is compared too: two requests for one shareID
    // that differ here are not equal.
    bool forceCopy = false;
    bool operator==(const RemixProjectSubscription&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("shareID", &RemixProjectSubscription::shareID),
            jsonField("forceCopy", &RemixProjectSubscription::forceCopy) };
    }

    // The new project's identifier.
    using Result = GitHubSubscriptionResult<std::string>;
    struct Success {
        std::string projectID;
        static constexpr auto codingFields() { return std::tuple { jsonField("projectID", &Success::projectID) }; }
    };
    struct ServerMessage {
        using Value = std::variant<Success, GitHubSubscriptionFailure>;
        Value value;
    };
};

template<>
struct JSONUnion<ShareProjectSubscription::ServerMessage::Value> {
    static constexpr std::string_view typeName = "ServerMessage";
    static constexpr std::string_view discriminator = "";
    // Names follow the order of the variant's alternatives: Success is "success",
    // GitHubSubscriptionFailure is "failure". Reordering one list means reordering the other.
    static constexpr JSONUnionCase cases[] = { { "success" }, { "failure" } };
};

VORLIX_JSON_UNION_EXTERN(ShareProjectSubscription::ServerMessage::Value);

template<>
struct JSONUnion<RemixProjectSubscription::ServerMessage::Value> {
    static constexpr std::string_view typeName = "ServerMessage";
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = { { "success" }, { "failure" } };
};

VORLIX_JSON_UNION_EXTERN(RemixProjectSubscription::ServerMessage::Value);

template<>
struct SubscriptionTraits<ShareProjectSubscription> {
    struct State {
        // Empty means no answer has been applied yet. A later message would overwrite an earlier
        // result.
        std::optional<ShareProjectSubscription::ShareResult> result {};
        bool operator==(const State&) const = default;
    };
    using ServerMessage = ShareProjectSubscription::ServerMessage;
    using Event = NoSubscriptionEvent;
    // subscriptionRefusal matches on this text to pick the failure message, so it has to differ
    // from the other kinds.
    static constexpr std::string_view kind = "shareProject";
    static State initialState() { return {}; }
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<ShareProjectSubscription>& context);
};

template<>
struct SubscriptionTraits<RemixProjectSubscription> {
    struct State {
        std::optional<RemixProjectSubscription::Result> result {};
        bool operator==(const State&) const = default;
    };
    using ServerMessage = RemixProjectSubscription::ServerMessage;
    using Event = NoSubscriptionEvent;
    static constexpr std::string_view kind = "remixProject";
    static State initialState() { return {}; }
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<RemixProjectSubscription>&)
    {
        // The lambda passes the new identifier on as it came, whereas the share counterpart can
        // turn a success into a failure.
        state.result = detail::githubResult<RemixProjectSubscription::Result>(
            message.value, [](const RemixProjectSubscription::Success& s) { return s.projectID; });
    }
};

} // namespace vorlix
