/*
 * Feeds JSON server messages to the subscription traits for file text, file bytes and the restore
 * timeline, and checks the state that comes out. Each message is decoded into the subscription's
 * own message type and then applied to a state, which a test hands back in to chain a second
 * message. Other checks pin the wire form of the subscription parameters and the decoding errors
 * for incomplete messages.
 */
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "ProjectProtocol/Subscriptions/RestoreTimelineSubscription.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vorlix {
namespace {

using K = DecodingError::Case;

// The state comes in by value and the changed copy is returned, so a caller's state moves on only
// when the result is assigned back. R cannot be deduced from these parameter types, so each call
// names it.
template<class R>
typename SubscriptionTraits<R>::State applied(typename SubscriptionTraits<R>::State state, std::string_view json)
{
    // The context lasts for one message and is then dropped, so these tests see the state only.
    SubscriptionContext<R> context;
    SubscriptionTraits<R>::apply(test::decodeWire<typename SubscriptionTraits<R>::ServerMessage>(json), state, context);
    return state;
}

TEST(FileTextSubscription, EachMessageReplacesTheTextAndMarksItReceived)
{
    // Empty content still counts as a received message: the flag, not the text, tells an empty
    // file from no answer yet.
    auto state = applied<FileTextSubscription>({}, R"({"content":""})");
    EXPECT_EQ(state.text, "");
    EXPECT_TRUE(state.hasReceivedSnapshot);
    state = applied<FileTextSubscription>(state, R"({"content":"a long text"})");
    // The shorter text comes second so that appending or a leftover tail would show.
    state = applied<FileTextSubscription>(state, R"({"content":"short"})");
    EXPECT_EQ(state.text, "short");
    test::expectDecodingFailures<SubscriptionTraits<FileTextSubscription>::ServerMessage>({ { "no content", "{}", K::keyNotFound, "" } });
}

TEST(FileDataSubscription, EmptyBytesArePresent)
{
    // No data before the first message must stay distinct from the empty bytes that an empty file
    // sends.
    EXPECT_FALSE(SubscriptionTraits<FileDataSubscription>::initialState().data);
    EXPECT_EQ(applied<FileDataSubscription>({}, R"({"data":""})").data, Data {});
    EXPECT_EQ(applied<FileDataSubscription>({}, R"({"data":"AQI="})").data, (Data { 1, 2 }));
    // "AQI=" above is bytes 1 and 2; the same text without its padding is refused, with the error
    // placed at the field.
    test::expectDecodingFailures<SubscriptionTraits<FileDataSubscription>::ServerMessage>({
        { "no data", "{}", K::keyNotFound, "" },
        { "bad Base64", R"({"data":"AQI"})", K::dataCorrupted, "data" },
    });
}

TEST(FileSubscriptions, ParametersCompareByProjectAndPath)
{
    const FileTextSubscription a { AgentProjectID("p"), ProjectFilePath("a") };
    const FileTextSubscription b { AgentProjectID("p"), ProjectFilePath("b") };
    EXPECT_NE(a, b);
    // The third element equals the first, so three insertions leave two members; equality and hash
    // must agree for that.
    std::unordered_set<FileTextSubscription> set { a, b, FileTextSubscription { AgentProjectID("p"), ProjectFilePath("a") } };
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(test::encodeWire(a), R"({"projectID":"p","path":{"_storage":{"nullTerminatedStorage":[97,0]}}})");
    EXPECT_EQ(test::decodeWire<FileDataSubscription>(R"({"projectID":"p","path":{"_storage":{"nullTerminatedStorage":[97,0]}}})").path,
        ProjectFilePath("a"));
}

TEST(RestoreTimelineSubscription, EachMessageReplacesTheTimeline)
{
    using Traits = SubscriptionTraits<RestoreTimelineSubscription>;
    EXPECT_FALSE(Traits::initialState().timeline);
    auto state = applied<RestoreTimelineSubscription>({},
        R"({"entries":[{"commitID":"a1","message":"m","date":1,"isFuture":false}],)"
        R"("headCommitID":"a1","isDetachedHead":false})");
    ASSERT_EQ(state.timeline->entries.size(), 1u);
    // This message has no head commit, so the "a1" of the earlier one must go: the timeline is
    // replaced, not merged.
    state = applied<RestoreTimelineSubscription>(state, R"({"entries":[],"isDetachedHead":true})");
    EXPECT_TRUE(state.timeline->entries.empty());
    EXPECT_FALSE(state.timeline->headCommitID);
    EXPECT_EQ(test::encodeWire(RestoreTimelineSubscription { AgentProjectID("p") }), R"({"projectID":"p"})");
}

} // namespace
} // namespace vorlix
