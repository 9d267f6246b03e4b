/*
 * Checks how GitHub account, repository list and connection messages change the state of their
 * subscriptions. Each JSON text is decoded and applied by one helper, either to a fresh state or
 * to the result of an earlier message. The account and repository states hold an optional result
 * that is itself a success or a failure, so "no answer yet", "answered with nothing" and "failed"
 * stay three different things.
 */
#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using K = DecodingError::Case;

// The state comes last and has a default, so a first message needs only its JSON; passing an
// earlier result chains messages.
template<class R>
typename SubscriptionTraits<R>::State applied(std::string_view json, typename SubscriptionTraits<R>::State state = {})
{
    SubscriptionContext<R> context;
    SubscriptionTraits<R>::apply(test::decodeWire<typename SubscriptionTraits<R>::ServerMessage>(json), state, context);
    return state;
}

TEST(GitHubAccountSubscription, SnapshotWithoutAccountIsASuccessUnlikeNoAnswer)
{
    using Result = GitHubAccountSubscription::Result;
    EXPECT_FALSE(SubscriptionTraits<GitHubAccountSubscription>::initialState().result);
    // A snapshot without "_0" decodes to a success that holds no account, while the initial state
    // has no result at all.
    const auto none = applied<GitHubAccountSubscription>(R"({"snapshot":{}})");
    ASSERT_TRUE(none.result);
    EXPECT_EQ(*none.result, Result { Result::Success { std::nullopt } });
    const auto linked = applied<GitHubAccountSubscription>(R"({"snapshot":{"_0":{"login":"octo","installations":[]}}})");
    // std::get throws if the result is not a success, which fails the test here.
    EXPECT_EQ(std::get<Result::Success>(linked.result->value).value->login, "octo");
    // Starting from the linked state shows that a failure takes the place of the earlier account.
    const auto failed = applied<GitHubAccountSubscription>(R"({"failure":{"error":"offline"}})", linked);
    EXPECT_EQ(*failed.result, Result { Result::Failure { "offline" } });
    // A message must carry exactly one case key, so two known keys are refused instead of the
    // first one winning.
    test::expectDecodingFailures<GitHubAccountSubscription::ServerMessage>({
        { "both cases", R"({"snapshot":{},"failure":{"error":"x"}})", K::typeMismatch, "", "Invalid number of keys found, expected one." },
        { "failure without text", R"({"failure":{}})", K::keyNotFound, "failure" },
    });
    EXPECT_EQ(test::encodeWire(GitHubAccountSubscription {}), "{}");
}

TEST(GitHubRepositoriesSubscription, EmptyListIsASuccess)
{
    using Result = GitHubRepositoriesSubscription::Result;
    const auto state = applied<GitHubRepositoriesSubscription>(R"({"snapshot":{"_0":[]}})");
    EXPECT_EQ(*state.result, Result { Result::Success { {} } });
    // The list is required here: a missing "_0" is an error, unlike in the account snapshot, where
    // it means no account.
    test::expectDecodingFailures<GitHubRepositoriesSubscription::ServerMessage>({
        { "snapshot without list", R"({"snapshot":{}})", K::keyNotFound, "snapshot" },
    });
    EXPECT_EQ(test::encodeWire(GitHubRepositoriesSubscription { 123 }), R"({"installationID":123})");
    EXPECT_NE(GitHubRepositoriesSubscription { 1 }, GitHubRepositoriesSubscription { 2 });
}

TEST(GitHubConnectedSubscription, FollowsEverySnapshot)
{
    auto state = applied<GitHubConnectedSubscription>(R"({"snapshot":{"isConnected":true}})");
    EXPECT_EQ(state.isConnected, true);
    // The second message reverses the first, so a state that kept its first answer would fail.
    state = applied<GitHubConnectedSubscription>(R"({"snapshot":{"isConnected":false}})", state);
    EXPECT_EQ(state.isConnected, false);
    test::expectDecodingFailures<GitHubConnectedSubscription::ServerMessage>(
        { { "no flag", R"({"snapshot":{}})", K::keyNotFound, "snapshot" } });
}

} // namespace
} // namespace vorlix
