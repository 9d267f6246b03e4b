/*
 * Drives a connection from both ends: a test yields events into the incoming stream, while
 * recording closures play the other side's send and disconnect. An event goes first to the
 * subscription whose identifier it carries and is then republished on events(), which
 * drainPayloads reads to its end. Forwarding runs in a task of its own, so a test has to wait
 * before it looks at results, either by draining, by polling with spinUntil or by settling.
 */
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"

#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix {
namespace {

using test::awaitTask;
using test::settle;
using test::spinUntil;

// The identifier is taken as plain text, so a test can also name a subscription that was never
// made.
AppServerEvent eventFor(const std::string& subscription, const std::string& payload)
{
    return AppServerEvent::SubscriptionEvent {
        AppServerWireEvent { AppServerSubscriptionID(subscription), AppServerWireEvent::EventType::message, dataFromString(payload) }
    };
}

std::string payloadOf(const AppServerEvent& event)
{
    return stringFromData(event.wireEvent().payload);
}

class SendFailure : public Error {
public:
    std::string description() const override { return "the other side refused"; }
};

// A connection over a stream the test feeds, with send and disconnect operations that count.
// Every request is recorded, also one whose send then fails.
struct Harness {
    // The test's end of the stream: yield delivers an event, finish plays the other side ending
    // the connection.
    AsyncStream<AppServerEvent>::Continuation incoming;
    // Held by shared pointer because the closures in make() keep their own copies. The counters
    // stay valid when the harness is returned by value and when forwarding outlives the connection
    // reference.
    std::shared_ptr<int> disconnects { std::make_shared<int>(0) };
    std::shared_ptr<std::vector<std::string>> sent = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<AppServerClientMessage>> requests = std::make_shared<std::vector<AppServerClientMessage>>();
    // Read anew at each send, so a test can subscribe successfully first and switch failures on
    // afterwards.
    std::shared_ptr<bool> failSends = std::make_shared<bool>(false);
    std::shared_ptr<AppServerConnection> connection {};

    static Harness make()
    {
        auto [stream, continuation] = AsyncStream<AppServerEvent>::makeStream();
        // Only the continuation is given here; the other members take their default initializers,
        // and the connection is set below.
        Harness h { continuation };
        // The pointers are copied out so that the closures capture them and not h, a local whose
        // address need not survive the return.
        auto disconnects = h.disconnects;
        auto sent = h.sent;
        auto requests = h.requests;
        auto failSends = h.failSends;
        h.connection = AppServerConnection::make(
            std::move(stream),
            [sent, requests, failSends](AppServerClientMessage message, std::stop_token) -> Task<> {
                requests->push_back(message);
                if (*failSends)
                    throw SendFailure();
                // Reached only when the send succeeds, so this list can be shorter than requests.
                sent->push_back(message.handlerName());
                co_return;
            },
            [disconnects]() -> Task<> {
                ++*disconnects;
                co_return;
            });
        return h;
    }
};

// The resource the routing tests subscribe to: each message's content replaces the text.
const FileTextSubscription fileA { AgentProjectID("p1"), ProjectFilePath("A.swift") };

// The text is inserted without escaping, so it must not contain quotes or backslashes. "a1" gives
// {"content":"a1"}.
std::string content(const std::string& text)
{
    return R"({"content":")" + text + R"("})";
}

// Waits until the subscribe request has been sent; a failure of that send is thrown from here.
std::shared_ptr<Subscription<FileTextSubscription>> subscribeToFileA(Harness& h)
{
    return awaitTask(h.connection->subscribe(fileA));
}

// The texts a subscription's state took, one entry per observed change.
struct TextLog {
    // Must be declared before observation: members are destroyed in reverse order, so the
    // observation goes before the vector its callback writes to.
    std::vector<std::string> texts;
    ObservableSubscription observation;
    // The callback holds this, so a log has to stay where it was built and must not be copied or
    // moved.
    explicit TextLog(Subscription<FileTextSubscription>& subscription)
        : observation(subscription.observableState().observe([this](const auto& state) { texts.push_back(state.text); }))
    { }
};

// Returns only once events() has ended, so the caller must first disconnect or finish the incoming
// stream. Otherwise the loop keeps waiting for another event.
std::vector<std::string> drainPayloads(AppServerConnection& connection)
{
    std::vector<std::string> payloads;
    // Takes pointers as parameters instead of capturing: parameters are copied into the coroutine
    // frame, captures would stay in the lambda object.
    auto reader = [](AppServerConnection* c, std::vector<std::string>* out) -> Task<> {
        while (auto event = co_await c->events().next())
            out->push_back(payloadOf(*event));
    };
    awaitTask(reader(&connection, &payloads));
    return payloads;
}

TEST(AppServerConnectionTests, DisconnectRunsTheOtherSidesCloseOnceAndNeverAfterTheOtherSideEnded)
{
    {
        auto h = Harness::make();
        EXPECT_TRUE(h.connection->isConnected());
        EXPECT_TRUE(h.connection->hasForwardingTask());
        awaitTask(h.connection->disconnect());
        // The second call must not reach the close closure again, hence the count of 1 below.
        awaitTask(h.connection->disconnect());
        EXPECT_EQ(*h.disconnects, 1);
        EXPECT_FALSE(h.connection->isConnected());
        EXPECT_FALSE(h.connection->hasForwardingTask());
        EXPECT_TRUE(drainPayloads(*h.connection).empty());
        settle();
    }
    {
        auto h = Harness::make();
        h.incoming.finish();
        // The end of the stream is noticed by the forwarding task, not by finish() itself, so the
        // state has to be polled.
        ASSERT_TRUE(spinUntil([&] { return !h.connection->isConnected(); }));
        awaitTask(h.connection->disconnect());
        EXPECT_EQ(*h.disconnects, 0);
        // The finished forwarding task stays in place when the other side ended it.
        EXPECT_TRUE(h.connection->hasForwardingTask());
    }
}

TEST(AppServerConnectionTests, EventsReachTheirSubscriptionFirstAndAreRepublishedInOrderUntilTheIncomingStreamEnds)
{
    auto h = Harness::make();
    auto subscription = subscribeToFileA(h);
    const std::string id = subscription->id().base.rawValue;
    TextLog seen(*subscription);
    h.incoming.yield(eventFor(id, content("a1")));
    h.incoming.yield(eventFor("B", content("b1"))); // no subscription: only republished
    h.incoming.yield(eventFor(id, content("a2")));
    h.incoming.finish();
    // Draining to the end also means that all three events have been routed, so the log can be
    // checked next without a further wait. It lacks "b1", which had no subscription to go to.
    EXPECT_EQ(drainPayloads(*h.connection), (std::vector<std::string> { content("a1"), content("b1"), content("a2") }));
    EXPECT_EQ(seen.texts, (std::vector<std::string> { "a1", "a2" }));
    EXPECT_FALSE(h.connection->isConnected());
}

TEST(AppServerConnectionTests, EventsAfterDisconnectAppearNowhere)
{
    auto h = Harness::make();
    auto subscription = subscribeToFileA(h);
    TextLog seen(*subscription);
    awaitTask(h.connection->disconnect());
    h.incoming.yield(eventFor(subscription->id().base.rawValue, content("late")));
    EXPECT_TRUE(drainPayloads(*h.connection).empty());
    settle();
    EXPECT_TRUE(seen.texts.empty());
}

TEST(AppServerConnectionTests, DroppingTheLastReferenceKeepsForwardingToSubscriptionsAndTellsTheOtherSideNothing)
{
    auto h = Harness::make();
    auto subscription = subscribeToFileA(h);
    TextLog seen(*subscription);
    // Drops the test's reference to the connection. With no events() left to drain, the log is
    // polled instead.
    h.connection.reset();
    h.incoming.yield(eventFor(subscription->id().base.rawValue, content("a1")));
    ASSERT_TRUE(spinUntil([&] { return seen.texts.size() == 1; }));
    h.incoming.finish();
    settle();
    EXPECT_EQ(*h.disconnects, 0);
}

TEST(AppServerConnectionTests, SubscribeRoutesFirstThenAsksTheServerWithTheResourceAsJSON)
{
    auto h = Harness::make();
    auto subscription = subscribeToFileA(h);
    EXPECT_EQ(subscription->resource(), fileA);
    EXPECT_FALSE(subscription->state().hasReceivedSnapshot);
    ASSERT_EQ(h.requests->size(), 1u);
    const auto* request = std::get_if<AppServerClientMessage::SubscribeResource>(&h.requests->front().value);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->subscriptionID, subscription->id().base);
    EXPECT_EQ(request->kind, "fileText");
    EXPECT_EQ(JSONDecoder().decode<FileTextSubscription>(request->payload), fileA);
    // The round trip above would pass with any key names both directions agree on; this pins a
    // name as it is written.
    EXPECT_EQ(JSONDecoder::parse(stringFromData(request->payload)).begin().key(), "projectID");

    // Two subscriptions to one resource are two identifiers, each fed only its own events.
    auto second = subscribeToFileA(h);
    EXPECT_NE(second->id(), subscription->id());
    h.incoming.yield(eventFor(second->id().base.rawValue, content("second")));
    ASSERT_TRUE(spinUntil([&] { return second->state().hasReceivedSnapshot; }));
    // Only one event was sent, so once the second subscription has it, a wrongly routed copy would
    // show here.
    EXPECT_FALSE(subscription->state().hasReceivedSnapshot);
    h.incoming.finish();
    settle();
}

TEST(AppServerConnectionTests, AFailedSubscribeReachesTheCallerAndLeavesItsRoutingInPlace)
{
    auto h = Harness::make();
    *h.failSends = true;
    EXPECT_THROW(subscribeToFileA(h), SendFailure);
    ASSERT_EQ(h.requests->size(), 1u);
    // The throw left the test without a subscription object, so the identifier comes from the
    // recorded request.
    const auto id = std::get<AppServerClientMessage::SubscribeResource>(h.requests->front().value).subscriptionID;
    // The subscription is only reachable through the connection now; its events still reach it
    // and are republished.
    h.incoming.yield(eventFor(id.rawValue, content("late answer")));
    h.incoming.finish();
    EXPECT_EQ(drainPayloads(*h.connection), std::vector<std::string> { content("late answer") });
    EXPECT_FALSE(h.connection->isConnected());
}

TEST(AppServerConnectionTests, UnsubscribeStopsRoutingAtOnceAndNeverFails)
{
    for (const bool failSends : { false, true }) {
        SCOPED_TRACE(failSends ? "send fails" : "send succeeds");
        auto h = Harness::make();
        // Runs while sends still succeed; with failures already on, this would throw before
        // unsubscribe is reached.
        auto subscription = subscribeToFileA(h);
        TextLog seen(*subscription);
        *h.failSends = failSends;
        // A failing send must not surface here, since awaitTask would throw it and end the test.
        awaitTask(h.connection->unsubscribe(subscription));
        // One subscribe and one unsubscribe, the latter recorded even in the failing round.
        ASSERT_EQ(h.requests->size(), 2u);
        const auto* request = std::get_if<AppServerClientMessage::UnsubscribeResource>(&h.requests->back().value);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->subscriptionID, subscription->id().base);
        h.incoming.yield(eventFor(subscription->id().base.rawValue, content("after")));
        h.incoming.finish();
        // Unsubscribing ends the routing but not the republishing.
        EXPECT_EQ(drainPayloads(*h.connection), std::vector<std::string> { content("after") });
        EXPECT_TRUE(seen.texts.empty());
    }
}

TEST(AppServerConnectionTests, SendPassesRequestsAndFailuresThroughUnchanged)
{
    auto h = Harness::make();
    awaitTask(h.connection->send(AppServerClientMessage::RefreshProjects {}));
    EXPECT_EQ(*h.sent, std::vector<std::string> { "refreshProjects" });
    *h.failSends = true;
    EXPECT_THROW(awaitTask(h.connection->send(AppServerClientMessage::RefreshProjects {})), SendFailure);
    // A failed send is the caller's matter and does not close the connection.
    EXPECT_TRUE(h.connection->isConnected());
    h.incoming.finish();
    settle();
}

TEST(AppServerConnectionTests, DisconnectInBackgroundClosesWithoutWaiting)
{
    auto h = Harness::make();
    h.connection->disconnectInBackground();
    // The state is already closed when the call returns, whereas the close closure may run later
    // and is therefore polled.
    EXPECT_FALSE(h.connection->isConnected());
    ASSERT_TRUE(spinUntil([&] { return *h.disconnects == 1; }));
    settle();
}

} // namespace
} // namespace vorlix
