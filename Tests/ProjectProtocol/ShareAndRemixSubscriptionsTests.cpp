#include "ProjectProtocol/Subscriptions/ShareAndRemixSubscriptions.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix::shareAndRemixSubscriptionsTests {
namespace {

using K = DecodingError::Case;

template<class R>
typename SubscriptionTraits<R>::State applied(std::string_view json)
{
    typename SubscriptionTraits<R>::State state;
    SubscriptionContext<R> context;
    SubscriptionTraits<R>::apply(test::decodeWire<typename SubscriptionTraits<R>::ServerMessage>(json), state, context);
    return state;
}

TEST(ShareProjectSubscription, SuccessNeedsAUsableURL)
{
    using Result = ShareProjectSubscription::ShareResult;
    struct Case {
        const char* message;
        Result result;
    };
    const Case cases[] = {
        { R"({"success":{"url":""}})", Result { Result::Failure { "Invalid share URL returned by server" } } },
        { R"({"success":{"url":"https:\/\/vorlix.app\/s\/AbC?x=1"}})",
            Result { Result::Success { QUrl("https://vorlix.app/s/AbC?x=1") } } },
        { R"({"failure":{"error":"Not signed in"}})", Result { Result::Failure { "Not signed in" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(*applied<ShareProjectSubscription>(c.message).result, c.result) << c.message;
    EXPECT_EQ(std::get<Result::Success>(applied<ShareProjectSubscription>(cases[1].message).result->value).value.toString(),
        "https://vorlix.app/s/AbC?x=1");
}

TEST(RemixProjectSubscription, ParametersAndResults)
{
    using Result = RemixProjectSubscription::Result;
    EXPECT_EQ(*applied<RemixProjectSubscription>(R"({"success":{"projectID":"new"}})").result, Result { Result::Success { "new" } });
    EXPECT_EQ(*applied<RemixProjectSubscription>(R"({"failure":{"error":"gone"}})").result, Result { Result::Failure { "gone" } });
    EXPECT_EQ(test::encodeWire(RemixProjectSubscription { AgentProjectShareIdentifier("s"), true }), R"({"shareID":"s","forceCopy":true})");
    test::expectDecodingFailures<RemixProjectSubscription>({ { "no forceCopy", R"({"shareID":"s"})", K::keyNotFound, "" } });
    test::expectDecodingFailures<RemixProjectSubscription::ServerMessage>({
        { "both cases", R"({"success":{"projectID":"p"},"failure":{"error":"x"}})", K::typeMismatch, "",
            "Invalid number of keys found, expected one." },
    });
}

} // namespace
} // namespace vorlix::shareAndRemixSubscriptionsTests
