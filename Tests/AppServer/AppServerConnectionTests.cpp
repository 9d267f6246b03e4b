#include "AppServer/Connection/AppServerConnection.h"

#include "Support/AwaitTask.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix {
namespace {

using test::awaitTask;
using test::spinUntil;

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
struct Harness {
    AsyncStream<AppServerEvent>::Continuation incoming;
    std::shared_ptr<int> disconnects { std::make_shared<int>(0) };
    std::shared_ptr<std::vector<std::string>> sent = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<bool> failSends = std::make_shared<bool>(false);
    std::shared_ptr<AppServerConnection> connection {};

    static Harness make()
    {
        auto [stream, continuation] = AsyncStream<AppServerEvent>::makeStream();
        Harness h { continuation };
        auto disconnects = h.disconnects;
        auto sent = h.sent;
        auto failSends = h.failSends;
        h.connection = AppServerConnection::make(
            std::move(stream),
            [sent, failSends](AppServerClientMessage message, std::stop_token) -> Task<> {
                if (*failSends)
                    throw SendFailure();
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

// Lets posted resumptions run, so work the test ended leaves nothing suspended behind it.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

std::vector<std::string> drain(AppServerConnection& connection)
{
    std::vector<std::string> payloads;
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
        awaitTask(h.connection->disconnect());
        EXPECT_EQ(*h.disconnects, 1);
        EXPECT_FALSE(h.connection->isConnected());
        EXPECT_FALSE(h.connection->hasForwardingTask());
        EXPECT_TRUE(drain(*h.connection).empty());
    }
    {
        auto h = Harness::make();
        h.incoming.finish();
        ASSERT_TRUE(spinUntil([&] { return !h.connection->isConnected(); }));
        awaitTask(h.connection->disconnect());
        EXPECT_EQ(*h.disconnects, 0);
        // The finished forwarding task stays in place when the other side ended it.
        EXPECT_TRUE(h.connection->hasForwardingTask());
    }
}

TEST(AppServerConnectionTests, EventsReachTheirSinkFirstAndAreRepublishedInOrderUntilTheIncomingStreamEnds)
{
    auto h = Harness::make();
    std::vector<std::string> seenBySink;
    h.connection->setWireEventSink(AppServerSubscriptionID("A"), [&](const AppServerWireEvent& event) {
        seenBySink.push_back(stringFromData(event.payload));
    });
    h.incoming.yield(eventFor("A", "a1"));
    h.incoming.yield(eventFor("B", "b1")); // no sink: only republished
    h.incoming.yield(eventFor("A", "a2"));
    h.incoming.finish();
    EXPECT_EQ(drain(*h.connection), (std::vector<std::string> { "a1", "b1", "a2" }));
    EXPECT_EQ(seenBySink, (std::vector<std::string> { "a1", "a2" }));
    EXPECT_FALSE(h.connection->isConnected());
}

TEST(AppServerConnectionTests, EventsAfterDisconnectAppearNowhere)
{
    auto h = Harness::make();
    int sinkCalls = 0;
    h.connection->setWireEventSink(AppServerSubscriptionID("A"), [&](const AppServerWireEvent&) { ++sinkCalls; });
    awaitTask(h.connection->disconnect());
    h.incoming.yield(eventFor("A", "late"));
    EXPECT_TRUE(drain(*h.connection).empty());
    EXPECT_EQ(sinkCalls, 0);
}

TEST(AppServerConnectionTests, DroppingTheLastReferenceKeepsForwardingToSinksAndTellsTheOtherSideNothing)
{
    auto h = Harness::make();
    int sinkCalls = 0;
    h.connection->setWireEventSink(AppServerSubscriptionID("A"), [&](const AppServerWireEvent&) { ++sinkCalls; });
    h.connection.reset();
    h.incoming.yield(eventFor("A", "a1"));
    ASSERT_TRUE(spinUntil([&] { return sinkCalls == 1; }));
    h.incoming.finish();
    settle();
    EXPECT_EQ(*h.disconnects, 0);
}

TEST(AppServerConnectionTests, SendPassesRequestsAndFailuresThroughUnchanged)
{
    auto h = Harness::make();
    awaitTask(h.connection->send(AppServerClientMessage::RefreshProjects {}));
    EXPECT_EQ(*h.sent, std::vector<std::string> { "refreshProjects" });
    *h.failSends = true;
    EXPECT_THROW(awaitTask(h.connection->send(AppServerClientMessage::RefreshProjects {})), SendFailure);
    EXPECT_TRUE(h.connection->isConnected());
    h.incoming.finish();
    settle();
}

TEST(AppServerConnectionTests, DisconnectInBackgroundClosesWithoutWaiting)
{
    auto h = Harness::make();
    h.connection->disconnectInBackground();
    EXPECT_FALSE(h.connection->isConnected());
    ASSERT_TRUE(spinUntil([&] { return *h.disconnects == 1; }));
    settle();
}

} // namespace
} // namespace vorlix
