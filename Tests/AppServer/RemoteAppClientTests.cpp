/*
 * Runs a RemoteAppClient against a server played by the test itself, over a pair of joined
 * in-memory transports. A test starts connect() without awaiting it, reads the hello at the server
 * end, then answers, rejects, closes or stays silent, and only then awaits the pending task.
 * Awaiting it earlier would block, because the handshake needs the test's own next step. Once
 * connected, the same link carries requests one way and events the other, and the client end's
 * close count shows how the connection was ended.
 */
#include "ProjectClient/Connection/RemoteAppClient.h"

#include "Support/AppServer/InMemoryTransport.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix::remoteAppClientTests {
namespace {

using test::awaitTask;
using test::InMemoryTransport;
using test::settle;
using test::spinUntil;

AppServerHello iPadHello()
{
    AppServerHello hello;
    hello.deviceType = AppServerDeviceType::iPad;
    hello.deviceName = "Studio iPad";
    return hello;
}

// The transport carries raw bytes, so each value is sent as the JSON text the other side decodes.
Data encoded(const auto& value)
{
    return dataFromString(JSONEncoder().encode(value));
}

// Subscription and event type are fixed, so tests tell events apart by payload alone.
AppServerEvent event(const std::string& payload)
{
    return AppServerEvent::SubscriptionEvent {
        AppServerWireEvent { AppServerSubscriptionID("S"), AppServerWireEvent::EventType::message, dataFromString(payload) }
    };
}

// The client's transport and the end a test plays the server on.
struct Link {
    std::shared_ptr<InMemoryTransport> client;
    std::shared_ptr<InMemoryTransport> server;
    static Link make()
    {
        // Both ends have the same type, so the order matters: the first is handed to the client
        // and the second is kept for the test.
        auto [c, s] = InMemoryTransport::makePair();
        return { c, s };
    }
    // Waits for the next message at the server end, so connect() must have been started before. If
    // the channel ended instead, the expectation records a failure and empty data goes on to the
    // decoder.
    AppServerHello readHello() const
    {
        auto first = awaitTask(server->messages().next());
        EXPECT_TRUE(first);
        return JSONDecoder().decode<AppServerHello>(first.value_or(Data {}));
    }
};

// Returns the text of the connection error, or "connected" when the handshake succeeds, so an
// unexpected success shows up as a plain mismatch in the caller. An exception of another type is
// not caught here.
std::string connectFailure(const Link& link, AppServerHelloResponse response)
{
    RemoteAppClient client(link.client, iPadHello());
    auto connecting = client.connect();
    EXPECT_EQ(link.readHello(), iPadHello());
    awaitTask(link.server->send(encoded(response)));
    try {
        awaitTask(std::move(connecting));
    } catch (const AppServerConnectionError& error) {
        return error.displayDescription();
    }
    return "connected";
}

TEST(RemoteAppClientTests, ARejectionFailsWithTheServersReasonAndClosesTheTransport)
{
    struct Case {
        std::optional<std::string> reason;
        std::string expected;
    };
    // The server's reason is passed on word for word after "Connection rejected: ". Without a
    // reason the text ends in "Unknown reason".
    for (const Case& c : std::vector<Case> {
             { "Unsupported protocol version 29 (server is v28)", "Connection rejected: Unsupported protocol version 29 (server is v28)" },
             { std::nullopt, "Connection rejected: Unknown reason" },
         }) {
        auto link = Link::make();
        AppServerHelloResponse response;
        response.deviceName = "Mac";
        response.rejected = true;
        response.rejectionReason = c.reason;
        EXPECT_EQ(connectFailure(link, response), c.expected);
        EXPECT_EQ(link.client->closeCount(), 1);
    }
}

TEST(RemoteAppClientTests, ASilentServerFailsTheHandshakeAfterFifteenSeconds)
{
    auto link = Link::make();
    ManualClock clock;
    Logger::Capture log;
    RemoteAppClient client(link.client, iPadHello(), clock);
    bool finished = false;
    std::string failure;
    // The client and both pointers are parameters because a coroutine keeps copies of its
    // parameters in its frame. The pointers refer to the test's locals, so the task has to finish
    // before those go.
    auto run = [](RemoteAppClient c, bool* done, std::string* text) -> Task<> {
        try {
            co_await c.connect();
        } catch (const AppServerConnectionError& error) {
            *text = error.displayDescription();
        }
        *done = true;
    };
    auto running = run(client, &finished, &failure);
    link.readHello();
    // The clock moves only when the test advances it. Time advanced before the client has set its
    // alarm would not count towards the timeout, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() > 0; }));
    // The limit is approached in two steps: after 14 seconds the handshake is still pending, and
    // one more makes 15 and ends it.
    clock.advance(std::chrono::seconds(14));
    EXPECT_FALSE(finished);
    clock.advance(std::chrono::seconds(1));
    awaitTask(std::move(running));
    // The caller gets the same text for a timeout as for a lost connection. Only the log tells
    // that the time ran out.
    EXPECT_EQ(failure, "Server disconnected during handshake");
    EXPECT_TRUE(log.contains("Connection handshake timed out"));
    EXPECT_EQ(link.client->closeCount(), 1);
    settle();
}

TEST(RemoteAppClientTests, AServerThatClosesAfterTheHelloFailsTheHandshakeAtOnce)
{
    auto link = Link::make();
    RemoteAppClient client(link.client, iPadHello());
    auto connecting = client.connect();
    link.readHello();
    awaitTask(link.server->close());
    try {
        awaitTask(std::move(connecting));
        FAIL() << "connected";
    } catch (const AppServerConnectionError& error) {
        EXPECT_EQ(error.errorCase(), AppServerConnectionError::Case::disconnectedDuringHandshake);
    }
    EXPECT_EQ(link.client->closeCount(), 1);
}

TEST(RemoteAppClientTests, AfterTheHelloRequestsGoOutAndUndecodableEventsAreSkipped)
{
    auto link = Link::make();
    Logger::Capture log;
    RemoteAppClient client(link.client, iPadHello());
    auto connecting = client.connect();
    link.readHello();
    AppServerHelloResponse accepted;
    accepted.deviceName = "Office Mac";
    awaitTask(link.server->send(encoded(accepted)));
    auto connection = awaitTask(std::move(connecting));
    // The test set nothing but the device name on the response, so "mac" and 28 are not values it
    // supplied.
    EXPECT_TRUE(log.contains("Connected to Office Mac (mac) v28"));

    awaitTask(connection->send(AppServerClientMessage::RefreshProjects {}));
    auto request = awaitTask(link.server->messages().next());
    ASSERT_TRUE(request);
    EXPECT_EQ(JSONDecoder().decode<AppServerClientMessage>(*request).handlerName(), "refreshProjects");

    awaitTask(link.server->send(encoded(event("first"))));
    // The broken message stands between two good ones, so receiving "second" proves that a
    // decoding failure neither ends the event stream nor drops what follows.
    awaitTask(link.server->send(dataFromString("{not json")));
    awaitTask(link.server->send(encoded(event("second"))));
    // The close ends the event stream. Without it the loop below would wait for a third event
    // forever.
    awaitTask(link.server->close());
    std::vector<std::string> received;
    while (auto e = awaitTask(connection->events().next()))
        received.push_back(stringFromData(e->wireEvent().payload));
    EXPECT_EQ(received, (std::vector<std::string> { "first", "second" }));
    EXPECT_TRUE(log.contains("Failed to decode ServerEvent: "));
    EXPECT_FALSE(connection->isConnected());
}

TEST(RemoteAppClientTests, DisconnectStopsReadingAndClosesTheTransportOnce)
{
    auto link = Link::make();
    RemoteAppClient client(link.client, iPadHello());
    auto connecting = client.connect();
    link.readHello();
    awaitTask(link.server->send(encoded(AppServerHelloResponse {})));
    auto connection = awaitTask(std::move(connecting));
    // Disconnecting twice is allowed, and the second call must not close the transport again.
    awaitTask(connection->disconnect());
    awaitTask(connection->disconnect());
    EXPECT_EQ(link.client->closeCount(), 1);
    // The server side sees the channel end.
    EXPECT_FALSE(awaitTask(link.server->messages().next()));
    EXPECT_FALSE(client.fileSystemInfo(AgentProject::ID("p")));
    settle();
}

} // namespace
} // namespace vorlix::remoteAppClientTests
