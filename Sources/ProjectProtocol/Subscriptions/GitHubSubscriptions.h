/*
 * Describes three subscriptions about GitHub: their parameters, the messages a server sends, the
 * JSON form of both, and how a message changes the state. A message is held as a variant whose
 * alternatives are named by the JSONUnion tables, and the apply of the matching SubscriptionTraits
 * puts it into the state. Two of the subscriptions can fail, and githubResult folds their snapshot
 * or failure into one result; the third carries a plain flag. Each state starts out absent, so no
 * answer yet stays distinct from an empty answer, and a later message replaces the earlier one
 * whole.
 */
#pragma once

#include "ProjectProtocol/Subscriptions/SubscriptionResource.h"
#include "Service/Records/GitHubAccount.h"
#include "Service/Records/GitHubRepository.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// A service answer on a subscription: a value, or the text of the service's failure.
template<class Value>
struct GitHubSubscriptionResult {
    // Success and Failure are types of their own, so the variant's alternatives stay distinct even
    // when Value is itself a std::string.
    struct Success {
        Value value;
        bool operator==(const Success&) const = default;
    };
    struct Failure {
        std::string error;
        bool operator==(const Failure&) const = default;
    };
    // Success comes first, so a default-constructed result is a success with a default value, not
    // a failure. To express that nothing has come yet, wrap the result in an optional, as the
    // states below do.
    std::variant<Success, Failure> value;
    bool operator==(const GitHubSubscriptionResult&) const = default;
};

// {"failure":{"error":text}}
struct GitHubSubscriptionFailure {
    std::string error;
    static constexpr auto codingFields() { return std::tuple { jsonField("error", &GitHubSubscriptionFailure::error) }; }
};

// The linked GitHub account with its installations; asked once.
struct GitHubAccountSubscription {
    bool operator==(const GitHubAccountSubscription&) const = default;

    // No account: none is linked.
    using Result = GitHubSubscriptionResult<std::optional<GitHubAccount>>;
    struct Snapshot {
        // An absent account is still a successful snapshot; a failure comes as the other
        // alternative of Value.
        std::optional<GitHubAccount> account;
        // The payload has no name of its own, so it sits under a positional key:
        // {"snapshot":{"_0":ACCOUNT}}.
        static constexpr auto codingFields() { return std::tuple { jsonField("_0", &Snapshot::account) }; }
    };
    struct ServerMessage {
        using Value = std::variant<Snapshot, GitHubSubscriptionFailure>;
        Value value;
    };
};

// Whether GitHub is linked at all; follows every change the server announces.
struct GitHubConnectedSubscription {
    bool operator==(const GitHubConnectedSubscription&) const = default;

    struct Snapshot {
        bool isConnected = false;
        static constexpr auto codingFields() { return std::tuple { jsonField("isConnected", &Snapshot::isConnected) }; }
    };
    // A single alternative: this subscription has no failure message, which lets apply take the
    // snapshot without a test.
    struct ServerMessage {
        using Value = std::variant<Snapshot>;
        Value value;
    };
};

// The repositories one installation of the GitHub App reaches; asked once.
struct GitHubRepositoriesSubscription {
    // Part of both equality and the JSON form, so installations 1 and 2 make two different
    // subscriptions, {"installationID":1} and {"installationID":2}.
    std::int64_t installationID = 0;
    bool operator==(const GitHubRepositoriesSubscription&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("installationID", &GitHubRepositoriesSubscription::installationID) };
    }

    using Result = GitHubSubscriptionResult<std::vector<GitHubRepository>>;
    struct Snapshot {
        // An empty list is a success too: the installation then reaches no repository.
        std::vector<GitHubRepository> repositories;
        static constexpr auto codingFields() { return std::tuple { jsonField("_0", &Snapshot::repositories) }; }
    };
    struct ServerMessage {
        using Value = std::variant<Snapshot, GitHubSubscriptionFailure>;
        Value value;
    };
};

// There are no fields to list, so the subscription is written as {}. Decoding ignores its input,
// so an unexpected payload cannot make it fail.
template<>
struct JSONCodec<GitHubAccountSubscription> {
    static JSON encode(const GitHubAccountSubscription&, const Encoding&) { return JSON::object(); }
    static GitHubAccountSubscription decode(const Decoding&) { return {}; }
};

template<>
struct JSONCodec<GitHubConnectedSubscription> {
    static JSON encode(const GitHubConnectedSubscription&, const Encoding&) { return JSON::object(); }
    static GitHubConnectedSubscription decode(const Decoding&) { return {}; }
};

// An entry holds a name and no type, so the order must follow the alternatives of Value:
// "snapshot" for Snapshot, "failure" for GitHubSubscriptionFailure. Swapping one list without the
// other would give messages the wrong name.
template<>
struct JSONUnion<GitHubAccountSubscription::ServerMessage::Value> {
    static constexpr std::string_view typeName = "ServerMessage";
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = { { "snapshot" }, { "failure" } };
};

VORLIX_JSON_UNION_EXTERN(GitHubAccountSubscription::ServerMessage::Value);

template<>
struct JSONUnion<GitHubConnectedSubscription::ServerMessage::Value> {
    static constexpr std::string_view typeName = "ServerMessage";
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = { { "snapshot" } };
};

VORLIX_JSON_UNION_EXTERN(GitHubConnectedSubscription::ServerMessage::Value);

template<>
struct JSONUnion<GitHubRepositoriesSubscription::ServerMessage::Value> {
    static constexpr std::string_view typeName = "ServerMessage";
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = { { "snapshot" }, { "failure" } };
};

VORLIX_JSON_UNION_EXTERN(GitHubRepositoriesSubscription::ServerMessage::Value);

namespace detail {
// Shared by the account and repository subscriptions, which differ only in the snapshot's payload;
// take picks that payload out. The failure is tested first, so what is left is the Snapshot. A
// failure with the text "x" becomes Result::Failure { "x" }, and a snapshot becomes
// Result::Success around whatever take returns.
template<class Result, class Snapshot, class Take>
Result githubResult(const std::variant<Snapshot, GitHubSubscriptionFailure>& message, Take&& take)
{
    if (const auto* failure = std::get_if<GitHubSubscriptionFailure>(&message))
        return Result { typename Result::Failure { failure->error } };
    return Result { typename Result::Success { take(std::get<Snapshot>(message)) } };
}
} // namespace detail

template<>
struct SubscriptionTraits<GitHubAccountSubscription> {
    // Absence has two layers here: an empty result means no answer yet, while a Success that holds
    // an empty optional means the answer came and no account is linked.
    struct State {
        // Absent until the answer comes.
        std::optional<GitHubAccountSubscription::Result> result {};
        bool operator==(const State&) const = default;
    };
    using ServerMessage = GitHubAccountSubscription::ServerMessage;
    using Event = NoSubscriptionEvent;
    static constexpr std::string_view kind = "githubAccount";
    static State initialState() { return {}; }
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<GitHubAccountSubscription>&)
    {
        // Replaces the whole result, so a success clears an earlier failure and a failure drops an
        // account received before it.
        state.result = detail::githubResult<GitHubAccountSubscription::Result>(
            message.value, [](const GitHubAccountSubscription::Snapshot& s) { return s.account; });
    }
};

template<>
struct SubscriptionTraits<GitHubConnectedSubscription> {
    struct State {
        // Absent until the first message, then true or false. A test such as if (isConnected) asks
        // only whether an answer came, not what it says.
        std::optional<bool> isConnected {};
        bool operator==(const State&) const = default;
    };
    using ServerMessage = GitHubConnectedSubscription::ServerMessage;
    using Event = NoSubscriptionEvent;
    static constexpr std::string_view kind = "githubConnected";
    static State initialState() { return {}; }
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<GitHubConnectedSubscription>&)
    {
        // std::get finds the right alternative because Value has only this one. If another is
        // added, this line throws std::bad_variant_access for it until it gets a branch.
        state.isConnected = std::get<GitHubConnectedSubscription::Snapshot>(message.value).isConnected;
    }
};

template<>
struct SubscriptionTraits<GitHubRepositoriesSubscription> {
    struct State {
        // Absent until the first answer; an empty vector inside Success is an answer.
        std::optional<GitHubRepositoriesSubscription::Result> result {};
        bool operator==(const State&) const = default;
    };
    using ServerMessage = GitHubRepositoriesSubscription::ServerMessage;
    using Event = NoSubscriptionEvent;
    static constexpr std::string_view kind = "githubRepositories";
    static State initialState() { return {}; }
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<GitHubRepositoriesSubscription>&)
    {
        state.result = detail::githubResult<GitHubRepositoriesSubscription::Result>(
            message.value, [](const GitHubRepositoriesSubscription::Snapshot& s) { return s.repositories; });
    }
};

} // namespace vorlix
