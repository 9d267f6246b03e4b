/*
 * Drives a relay client connection over real local sockets, mostly against a relay that echoes
 * each frame. A frame goes from send() to the server and back into every stream taken from
 * messages(), where collectors gather it. Results arrive asynchronously, so the tests spin until a
 * condition holds before comparing. Together they fix the life of a connection: connect, shared
 * delivery, the end of the streams on a disconnect, server close, refusal or oversized frame, and
 * the limit on what may wait for a slow reader.
 */
#include "Base/Logging/Logger.h"
#include "Service/Relay/RelayClientConnection.h"
#include "Service/Relay/RelayWire.h"
#include "Support/AwaitTask.h"
#include "Support/FakeRelay.h"
#include "Support/HttpTestServer.h"
#include "Support/StreamCollector.h"

#include <gtest/gtest.h>

namespace vorlix::relayClientIntegrationTests {

using namespace vorlix;
using vorlix::test::awaitTask;
using vorlix::test::failureAs;
using vorlix::test::spinUntil;
using vorlix::test::WebSocketTestServer;
using Message = RelayClientConnection::Message;

namespace {

// A relay whose "/relay/connect/" sockets echo every frame, and close on "close".
struct EchoRelay {
    vorlix::test::FakeRelay relay { "tok" };
    EchoRelay()
    {
        relay.server().route("/relay/connect/", [](const std::shared_ptr<WebSocketTestServer::Connection>& connection) {
            // The handler is stored in the connection itself, so capturing the shared pointer
            // would form a cycle and keep the connection alive for good.
            std::weak_ptr<WebSocketTestServer::Connection> weak = connection;
            connection->onFrame = [weak](const WebSocketTestServer::Frame& frame) {
                if (auto c = weak.lock())
                    frame.bytes == "close" ? c->close(1000) : c->send(frame);
            };
        });
    }
    VorlixClientEnvironment environment() const { return VorlixClientEnvironment::makeLocal(relay.port()); }
};

using Reader = vorlix::test::StreamCollector<Message>;

} // namespace

TEST(RelayClientConnection, FramesSentRightAfterConnectArriveAndEveryConsumerIsServed)
{
    // Declared first and therefore destroyed last, after the client and the relay are gone. Keep
    // it at the top of the test.
    const vorlix::test::DrainEventsAtEnd drain;
    EchoRelay echo;
    RelayClientConnection client(echo.environment(), "tok");
    // Each call to messages() gives a separate stream. Both are taken before connect() so that
    // neither misses a frame.
    Reader first(client.messages());
    Reader second(client.messages());
    client.connect(RelayHostID { "host 1/x" });
    // The state is already connected when connect() returns, which says nothing yet about the
    // server having accepted the socket.
    EXPECT_EQ(client.connectionState().value(), ServerConnectionState::connected);
    // Sent before the upgrade has completed.
    awaitTask(client.send(Data { 1, 2 }));
    awaitTask(client.send(std::string("hi")));
    ASSERT_TRUE(spinUntil([&] { return first.elements.size() == 2 && second.elements.size() == 2; }));
    EXPECT_EQ(first.elements, (std::vector<Message> { Data { 1, 2 }, std::string("hi") }));
    EXPECT_EQ(second.elements, first.elements);
    const auto& socket = echo.relay.server().connection(0);
    // The space and the slash in the host identifier are percent-encoded, so "host 1/x" stays a
    // single path segment.
    EXPECT_EQ(socket->path(), "/relay/connect/host%201%2Fx");
    EXPECT_EQ(socket->header("Authorization"), "Bearer tok");

    // This stream starts after two frames have passed. Nothing is replayed, so it sees just
    // "again", while the first reader reaches three.
    Reader late(client.messages());
    try {
        client.connect(RelayHostID { "other" });
        ADD_FAILURE() << "a second connect was accepted";
    } catch (const RelayError& error) {
        EXPECT_EQ(error.errorCase(), RelayError::Case::alreadyConnected);
    }
    awaitTask(client.send(std::string("again")));
    ASSERT_TRUE(spinUntil([&] { return late.elements.size() == 1 && first.elements.size() == 3; }));
    EXPECT_EQ(late.elements, (std::vector<Message> { std::string("again") }));
    // The refused second connect must not have opened a socket, and the first one must have
    // survived it.
    EXPECT_EQ(echo.relay.server().connectionCount(), 1u);
}

TEST(RelayClientConnection, SendNeedsAConnectionAndDisconnectEndsTheStreams)
{
    const vorlix::test::DrainEventsAtEnd drain;
    EchoRelay echo;
    RelayClientConnection client(echo.environment(), "tok");
    // Sending without a connection fails through the returned task with notConnected; the same is
    // expected after a disconnect.
    EXPECT_EQ(failureAs<RelayError>(client.send(Data { 1 }))->errorCase(), RelayError::Case::notConnected);
    Reader reader(client.messages());
    client.connect(RelayHostID { "h" });
    client.disconnect();
    // A repeated disconnect has to be harmless.
    client.disconnect();
    EXPECT_EQ(client.connectionState().value(), ServerConnectionState::disconnected);
    EXPECT_TRUE(spinUntil([&] { return reader.ended; }));
    EXPECT_EQ(failureAs<RelayError>(client.send(std::string("x")))->errorCase(), RelayError::Case::notConnected);

    // A stream taken after the disconnect hears the next connection.
    Reader next(client.messages());
    client.connect(RelayHostID { "h" });
    awaitTask(client.send(std::string("second")));
    ASSERT_TRUE(spinUntil([&] { return next.elements.size() == 1; }));
    // A server close ends everything.
    awaitTask(client.send(std::string("close")));
    EXPECT_TRUE(spinUntil([&] { return next.ended && client.connectionState().value() == ServerConnectionState::disconnected; }));
}

TEST(RelayClientConnection, RefusedUpgradeEndsEverySequenceAfterConnectReturned)
{
    const vorlix::test::DrainEventsAtEnd drain;
    vorlix::test::HttpTestServer http;
    // The 401 answers the upgrade request. As connect() has returned by then, the refusal shows up
    // as ended streams and a changed state, not as an exception.
    http.enqueue(vorlix::test::HttpResponse::text(401, "no"));
    RelayClientConnection client(VorlixClientEnvironment::makeLocal(http.port()), "tok");
    Reader reader(client.messages());
    client.connect(RelayHostID { "h" });
    EXPECT_EQ(client.connectionState().value(), ServerConnectionState::connected);
    EXPECT_TRUE(spinUntil([&] { return reader.ended && client.connectionState().value() == ServerConnectionState::disconnected; }));
    EXPECT_EQ(http.request(0).path, "/relay/connect/h");
}

TEST(RelayClientConnection, HostIdentifiersThatCannotBeOneSegmentAreRefused)
{
    const vorlix::test::DrainEventsAtEnd drain;
    EchoRelay echo;
    RelayClientConnection client(echo.environment(), "tok");
    // Percent-encoding cannot rescue these: an empty identifier leaves no segment, and dot
    // segments are resolved away in a URL path.
    for (const std::string bad : { "", ".", ".." }) {
        EXPECT_ANY_THROW(client.connect(RelayHostID { bad })) << bad;
        // The refusal must come before any change of state, so the same client can be tried with
        // the next identifier.
        EXPECT_EQ(client.connectionState().value(), ServerConnectionState::disconnected) << bad;
    }
}

TEST(RelayClientConnection, FrameOverThreeMebibytesEndsTheConnection)
{
    const vorlix::test::DrainEventsAtEnd drain;
    EchoRelay echo;
    RelayClientConnection client(echo.environment(), "tok");
    Reader reader(client.messages());
    client.connect(RelayHostID { "h" });
    // The limit is inclusive: 3145728 bytes come back as one message, while one byte more ends the
    // connection and is never delivered.
    awaitTask(client.send(Data(3 * 1024 * 1024, 7)));
    ASSERT_TRUE(spinUntil([&] { return reader.elements.size() == 1; }));
    awaitTask(client.send(Data(3 * 1024 * 1024 + 1, 7)));
    EXPECT_TRUE(spinUntil([&] { return reader.ended; }));
    EXPECT_EQ(reader.elements.size(), 1u);
    EXPECT_EQ(client.connectionState().value(), ServerConnectionState::disconnected);
}

TEST(RelayClientConnection, AReaderThatFallsBehindIsEndedAndTheOthersGoOn)
{
    const vorlix::test::DrainEventsAtEnd drain;
    Logger::Capture logs;
    EchoRelay echo;
    // Room for ten of the frames below and what holding each costs.
    RelayClientConnection client(echo.environment(), "tok", Clock::current(), 10 * (1000 + 64));
    Reader reading(client.messages());
    // Taken but not read until the end of the test, so its frames pile up from the first one on.
    auto idle = client.messages();
    client.connect(RelayHostID { "h" });
    // One at a time, so the reader keeps up and only the idle one falls behind.
    for (std::size_t i = 0; i < 30; ++i) {
        // The fill byte numbers the frame, which later tells the first ten frames from the last
        // ten.
        awaitTask(client.send(Data(1000, std::uint8_t(i))));
        ASSERT_TRUE(spinUntil([&] { return reading.elements.size() == i + 1; }));
    }
    EXPECT_FALSE(reading.ended);
    // Ten frames cost 10 * (1000 + 64) = 10640 bytes, which just fits. The eleventh would bring
    // the total to 11704, so it ends the idle stream.
    EXPECT_TRUE(logs.contains("Ending a reader of relay frames: more than 10640 bytes wait for it"));

    // The idle reader gets the frames that fitted, in order, then the end.
    std::vector<Message> kept;
    // The loop stops when next() yields no frame, which relies on the stream having been ended
    // while the connection is still open.
    while (auto frame = awaitTask(idle.next()))
        kept.push_back(std::move(*frame));
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(kept.front(), Message(Data(1000, 0)));
    EXPECT_EQ(kept.back(), Message(Data(1000, 9)));
    // Dropping one slow reader must leave the connection itself up.
    EXPECT_EQ(client.connectionState().value(), ServerConnectionState::connected);
    client.disconnect();
}

} // namespace vorlix::relayClientIntegrationTests
