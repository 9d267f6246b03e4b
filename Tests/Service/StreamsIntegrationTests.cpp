/*
 * Runs WebsocketClient, and StreamViewer on top of it, against a websocket server inside the test
 * process, and checks both ends: what the server received and what the client published, threw or
 * logged. The usual path is a route set up by answerHandshake, a connect, the reply to the
 * handshake, and then any further frames, which come out as decoded messages or as changed values.
 * Server and client work asynchronously, so a test awaits a task or polls with spinUntil before it
 * looks at the other side. Routes, clocks and log captures have to be in place before the connect
 * that depends on them.
 */
#include "Base/Async/Race.h"
#include "Base/JSON/JSONRecord.h"
#include "Base/Logging/Console.h"
#include "Service/Streams/StreamViewer.h"
#include "Service/Streams/WebsocketClient.h"
#include "Foundation/Platforms/BundleInfo.h"
#include "Net/WebSocket/WebSocketTask.h"
#include "Support/AwaitTask.h"
#include "Support/WebSocketTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlix::streamsIntegrationTests {

using namespace std::chrono_literals;
using namespace vorlix;
using vorlix::test::awaitTask;
using vorlix::test::failureAs;
using vorlix::test::spinUntil;
using vorlix::test::WebSocketTestServer;
using Frame = WebSocketTestServer::Frame;

namespace {

// An incoming message with a date, as the stream's records carry them.
struct Stamped {
    std::string type;
    Date at;
    // Maps the JSON keys to the members. As "at" is read as a Date, a record whose date has a form
    // the decoder refuses fails as a whole, which the receive loop test relies on.
    static constexpr auto codingFields() { return std::tuple { jsonField("type", &Stamped::type), jsonField("at", &Stamped::at) }; }
};

// The error a task failed with, as E; fails the test when it did not fail so.

// A stream endpoint that answers the handshake with `reply`, then sends `after`.
void answerHandshake(WebSocketTestServer& server, const std::string& path, Frame reply, std::vector<Frame> after = {})
{
    // The handler runs long after this function has returned, so reply and after are captured by
    // value, here and again in the frame callback.
    server.route(path, [reply, after](const std::shared_ptr<WebSocketTestServer::Connection>& connection) {
        // The callback is stored in the connection itself. Capturing the shared pointer would make
        // the connection own itself and keep it alive for good, so the callback holds a weak one
        // and locks it on use.
        std::weak_ptr<WebSocketTestServer::Connection> weak = connection;
        connection->onFrame = [weak, reply, after](const Frame&) {
            auto c = weak.lock();
            // The frame being handled is already counted in received(), so the size is 1 for the
            // handshake. Later frames, such as a viewer's display name, make it 2 or more and get
            // no answer; otherwise reply and after would go out again.
            if (!c || c->received().size() != 1)
                return;
            // The reply has to go first, because the client judges the handshake by the first
            // frame it gets.
            c->send(reply);
            for (const auto& frame : after)
                c->send(frame);
        };
    });
}

// A text frame, since the same kind of JSON in a binary frame is refused. The id "conn-1" is what
// the tests expect to find in the opened connection.
const Frame accepted = Frame::text(R"({"type":"handshake_response","id":"conn-1"})");

// Looks for text anywhere within a captured line, so tests can name the fixed part of a message
// and leave out details that follow it. With nothing captured yet the answer is false, which makes
// it usable as a polling condition.
bool hasLine(const Console::Capture& capture, std::string_view text)
{
    const auto lines = capture.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

} // namespace

TEST(StreamsWebSocketTask, OpeningRequestCarriesTheDefaultHeadersAndNoSubProtocol)
{
    // Declared first and therefore destroyed last, after the client and the server below it have
    // gone.
    const vorlix::test::DrainEventsAtEnd drain;
    // Has to be in place before the client connects: the version and build headers checked below
    // carry these values.
    BundleInfo::Override bundle(BundleInfo { "app.vorlix", "2.0", "9" });
    WebSocketTestServer server;
    // The route is "/" while the client opens "/stream", so the handshake is answered only because
    // the route also serves paths below its own.
    answerHandshake(server, "/", accepted);
    struct Case {
        std::optional<std::string> token;
        std::optional<std::string> authorization;
    };
    // Without a token the header must be missing altogether, which nullopt expresses; an empty
    // Authorization header would fail the comparison.
    for (const auto& c : { Case { "tok", "Bearer tok" }, Case { std::nullopt, std::nullopt } }) {
        WebsocketClient client(server.url("/stream"), "vorlix-view", c.token);
        awaitTask(client.connect<JSON>(3, "Me"));
        // Both rounds share one server, so the connection of the current round is the last in the
        // list.
        const auto& connection = server.connections().back();
        EXPECT_EQ(connection->path(), "/stream");
        EXPECT_EQ(connection->header("Authorization"), c.authorization);
        EXPECT_EQ(connection->header("X-Vorlix-Version"), "2.0");
        EXPECT_EQ(connection->header("X-Vorlix-Build"), "9");
        EXPECT_EQ(connection->header("Sec-WebSocket-Protocol"), std::nullopt);
        // Read before disconnect(), which empties this value.
        const auto& task = client.task().value();
        EXPECT_EQ(task->request().timeout, 60s);
        EXPECT_EQ(task->maximumMessageSize(), 500'000'000);
        client.disconnect();
    }
}

TEST(WebsocketClient, HandshakeOutcomesFollowTheFirstFrame)
{
    const vorlix::test::DrainEventsAtEnd drain;
    struct Case {
        std::string name;
        Frame reply;
        std::function<void(const std::exception_ptr&)> check; // null: succeeds
    };
    // Builds a checker for one WebsocketError case. Rethrowing is how the type behind an
    // exception_ptr is found out; another standard exception fails the test with its own text. The
    // captures are copies because the checker runs after this call has ended. Leaving message out
    // means that the error's message must be empty.
    auto websocketCase = [](WebsocketError::Case expected, std::string message = {}) {
        return [expected, message](const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const WebsocketError& e) {
                EXPECT_EQ(e.errorCase(), expected);
                EXPECT_EQ(e.message(), message);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        };
    };
    // Searches the chain of errors, so the DecodingError may also be the cause of another error.
    auto decodingError = [](const std::exception_ptr& error) { EXPECT_TRUE(findInChain<DecodingError>(error)); };
    // A server's error frame, a frame of the wrong kind and a frame that doesn't decode give three
    // different failures. "content_update" is a type known to the edit stream, but it isn't
    // accepted as the answer to a handshake.
    const std::vector<Case> cases = {
        { "accepted", accepted, nullptr },
        { "refused", Frame::text(R"({"type":"error","message":"no such project"})"), websocketCase(WebsocketError::Case::serverError, "no such project") },
        { "binary", Frame::binary(R"({"type":"handshake_response","id":"x"})"), websocketCase(WebsocketError::Case::unexpectedMessageReceived) },
        { "unknown type", Frame::text(R"({"type":"content_update","updates":{}})"), decodingError },
        { "no id", Frame::text(R"({"type":"handshake_response"})"), decodingError },
    };
    for (const auto& c : cases) {
        WebSocketTestServer server;
        answerHandshake(server, "/", c.reply);
        WebsocketClient client(server.url("/edit"), "vorlix-host", "tok");
        std::vector<ServerConnectionState> states;
        // Observing starts before connect, so "connecting" is recorded. The value at the time of
        // subscribing isn't reported: the lists expected below begin with connecting, not with
        // disconnected.
        auto subscription = client.connectionState().observe([&](ServerConnectionState s) { states.push_back(s); });
        std::exception_ptr failure;
        // The exception is kept instead of being handled here, so that the checks of states and of
        // the sent handshake below run for both outcomes.
        try {
            auto connection = awaitTask(client.connect<JSON>(3, "Ann's Mac"));
            EXPECT_EQ(connection.id, "conn-1") << c.name;
        } catch (...) {
            failure = std::current_exception();
        }
        if (c.check) {
            // Has to stop the test here, because the checker rethrows the pointer and
            // std::rethrow_exception must not be given a null one.
            ASSERT_TRUE(failure) << c.name;
            c.check(failure);
            // A failed handshake goes straight back to disconnected, so an observer doesn't see a
            // moment of being connected.
            EXPECT_EQ(states, (std::vector { ServerConnectionState::connecting, ServerConnectionState::disconnected })) << c.name;
            EXPECT_TRUE(client.task().value()) << c.name << ": the socket is kept";
        } else {
            EXPECT_FALSE(failure) << c.name;
            EXPECT_EQ(states, (std::vector { ServerConnectionState::connecting, ServerConnectionState::connected })) << c.name;
        }
        // The client sends its handshake before it knows the outcome, so this holds for refused
        // connections too. It travels as a binary frame although the replies have to be text, and
        // it is compared as parsed JSON so that the order of keys doesn't matter.
        const auto& handshake = server.connection(0)->received().at(0);
        EXPECT_EQ(handshake.kind, Frame::Kind::binary) << c.name;
        EXPECT_EQ(JSON::parse(handshake.bytes), JSON::parse(R"({"type":"handshake","protocol_version":3,"display_name":"Ann's Mac"})")) << c.name;
    }
}

TEST(WebsocketClient, ReceiveLoopDropsWhatItCannotReadAndEndsWithTheSocket)
{
    const vorlix::test::DrainEventsAtEnd drain;
    Console::Capture lines;
    WebSocketTestServer server;
    // Of the four frames after the reply, three are dropped: a binary one, one that isn't JSON,
    // and a tick whose date has no fraction of a second. The loop goes on after each of them, and
    // the fourth frame is the first to reach the reader.
    answerHandshake(server, "/", accepted,
        {
            Frame::binary("data"),
            Frame::text("not json"),
            Frame::text(R"({"type":"tick","at":"2025-01-31T08:15:30Z"})"),
            Frame::text(R"({"type":"tick","at":"2025-01-31T08:15:30.250Z"})"),
        });
    WebsocketClient client(server.url("/"), "vorlix-host", std::nullopt);
    auto connection = awaitTask(client.connect<Stamped>(3, "Me"));
    // Frames are handled in order, so once this message is out the three before it have been
    // dropped and logged. That is why the log is checked below without polling.
    const auto first = awaitTask(connection.messages.next());
    ASSERT_TRUE(first);
    // Both ticks have the same type and the same second; the fraction tells which of them arrived.
    EXPECT_EQ(first->at.iso8601(Date::FractionalSeconds::With), "2025-01-31T08:15:30.250Z");
    EXPECT_TRUE(hasLine(lines, "Unexpected data message received."));
    EXPECT_TRUE(hasLine(lines, "Failed to decode message from JSON "));
    EXPECT_TRUE(hasLine(lines, "Date parsing failed"));

    // After a normal close by the server the message stream ends with an empty value rather than
    // an exception.
    server.connection(0)->close(1000);
    EXPECT_FALSE(awaitTask(connection.messages.next()));
    EXPECT_EQ(client.connectionState().value(), ServerConnectionState::disconnected);
    EXPECT_TRUE(client.task().value()) << "the ended socket stays until disconnect";
    EXPECT_TRUE(hasLine(lines, "Reached end of websocket connection"));
    EXPECT_TRUE(hasLine(lines, "Disconnecting"));
    EXPECT_TRUE(hasLine(lines, "Closed socket"));
    // Fits the opening request, which offers no sub-protocol.
    EXPECT_TRUE(hasLine(lines, "Opened with protocol: (none)"));
}

TEST(WebsocketClient, HandshakeThatIsNeverAnsweredFailsAfterTheOpeningTimeout)
{
    const vorlix::test::DrainEventsAtEnd drain;
    WebSocketTestServer server; // upgrades and never replies
    ManualClock clock;
    WebsocketClient client(server.url("/"), "vorlix-host", std::nullopt, clock);
    auto opening = client.connect<JSON>(3, "Me");
    // The count is tested first because connection(0) needs a connection to exist. Waiting for the
    // handshake to arrive makes sure the client has got as far as waiting for the reply before the
    // clock is moved.
    ASSERT_TRUE(spinUntil([&] { return server.connectionCount() == 1 && server.connection(0)->received().size() == 1; }));
    // Moves the manual clock, so the timeout passes without a real minute of waiting.
    clock.advance(60s);
    EXPECT_TRUE(failureAs<TimeoutError>(std::move(opening)));
    EXPECT_EQ(client.connectionState().value(), ServerConnectionState::disconnected);
    // Giving up also closes the socket. The server learns of that a little later, hence the
    // polling.
    EXPECT_TRUE(spinUntil([&] { return server.openConnectionCount() == 0; }));
}

TEST(WebsocketClient, ConnectWhileNotDisconnectedIsRefused)
{
    const vorlix::test::DrainEventsAtEnd drain;
    WebSocketTestServer server;
    answerHandshake(server, "/", accepted);
    WebsocketClient client(server.url("/"), "vorlix-host", std::nullopt);
    // Not awaited yet, so the next call meets a client that is still connecting. The call after
    // the first one has finished meets a connected client, and both are refused in the same way.
    auto first = client.connect<JSON>(3, "Me");
    const auto refused = failureAs<WebsocketError>(client.connect<JSON>(3, "Me"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCase(), WebsocketError::Case::alreadyConnected);
    EXPECT_EQ(awaitTask(std::move(first)).id, "conn-1");
    EXPECT_EQ(failureAs<WebsocketError>(client.connect<JSON>(3, "Me"))->errorCase(), WebsocketError::Case::alreadyConnected);
    // The refused calls failed before opening a socket, and the first connection wasn't disturbed
    // by them.
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(WebsocketClient, SendNeedsASocketAndDisconnectClearsIt)
{
    const vorlix::test::DrainEventsAtEnd drain;
    WebSocketTestServer server;
    answerHandshake(server, "/", accepted);
    WebsocketClient client(server.url("/"), "vorlix-host", std::nullopt);
    int taskChanges = 0;
    auto subscription = client.task().observe([&](const auto&) { ++taskChanges; });
    // Disconnecting a client that has no socket changes nothing, so observers of the task aren't
    // notified.
    client.disconnect();
    EXPECT_EQ(taskChanges, 0);
    const auto unopened = failureAs<WebsocketClient::SocketNotConnectedError>(client.send(JSON { { "type", "x" } }));
    ASSERT_TRUE(unopened);
    EXPECT_EQ(unopened->description(), "Socket is not connected");

    auto connection = awaitTask(client.connect<JSON>(3, "Me"));
    awaitTask(client.send(JSON { { "type", "x" } }));
    // A finished send doesn't tell that the server has recorded the frame, so the test polls. The
    // count is 2 because the handshake is the first frame; the message is at index 1.
    ASSERT_TRUE(spinUntil([&] { return server.connection(0)->received().size() == 2; }));
    EXPECT_EQ(server.connection(0)->received().at(1), Frame::binary(R"({"type":"x"})"));

    client.disconnect();
    EXPECT_FALSE(client.task().value());
    // A reader of the old connection gets the end of the stream, so it isn't left waiting after a
    // disconnect.
    EXPECT_FALSE(awaitTask(connection.messages.next()));
    EXPECT_EQ(client.connectionState().value(), ServerConnectionState::disconnected);
    EXPECT_TRUE(failureAs<WebsocketClient::SocketNotConnectedError>(client.send(JSON { { "type", "x" } })));
}

namespace {

// The view stream of one project on the test server: accepts the handshake and records what
// the viewer sends.
struct ViewStream {
    WebSocketTestServer server;
    // The path has to equal the one StreamViewer builds for project "abc", so viewers in these
    // tests use that id.
    ViewStream(std::vector<Frame> after = {}) { answerHandshake(server, "/projects/abc/stream/view", accepted, std::move(after)); }
    VorlixClientEnvironment environment() const { return VorlixClientEnvironment::makeLocal(server.port()); }
    // Gives the frames of the newest connection, parsed, with the handshake at index 0 and display
    // name updates after it. A frame that isn't JSON would make the parse throw.
    std::vector<JSON> sentByViewer() const
    {
        std::vector<JSON> sent;
        // Tests poll this before the viewer has connected, when there is no last connection to
        // ask; the result is then empty.
        if (server.connectionCount() > 0)
            for (const auto& frame : server.connections().back()->received())
                sent.push_back(JSON::parse(frame.bytes));
        return sent;
    }
};

} // namespace

TEST(StreamViewerIntegration, AnnouncesTheHostNameThenTheDisplayName)
{
    const vorlix::test::DrainEventsAtEnd drain;
    struct Case {
        std::optional<std::string> hostName;
        std::string announced;
    };
    for (const auto& c : { Case { "Studio", "Studio" }, Case { std::nullopt, "Unknown macOS" } }) {
        ViewStream stream;
        // The callback refers to the loop's c, which is fine because the viewer is destroyed at
        // the end of the same round.
        StreamViewer viewer(stream.environment(), "Ann", ClassicProject::ID("abc"), [&] { return c.hostName; });
        viewer.connect();
        // Waits for the handshake and the first update, and stops the test if they don't come, as
        // the lines below index both.
        ASSERT_TRUE(spinUntil([&] { return stream.sentByViewer().size() == 2; }));
        EXPECT_EQ(stream.sentByViewer()[0]["display_name"], c.announced);
        EXPECT_EQ(stream.sentByViewer()[0]["protocol_version"], 1);
        EXPECT_EQ(stream.sentByViewer()[1], JSON::parse(R"({"type":"update","display_name":"Ann"})"));
        EXPECT_EQ(stream.server.connections().back()->header("Authorization"), std::nullopt);
    }
}

TEST(StreamViewerIntegration, FollowsUpdatesAndSendsEachAssignmentWhileConnected)
{
    const vorlix::test::DrainEventsAtEnd drain;
    Console::Capture lines;
    // The second frame has no code, so it doesn't decode as an update. The third is logged and
    // doesn't end the stream, so the fourth still arrives and brings the name "Two".
    ViewStream stream({
        Frame::text(R"({"type":"update","project_name":"One","code":"A"})"),
        Frame::text(R"({"type":"update","project_name":"Two"})"),
        Frame::text(R"({"type":"error","message":"busy"})"),
        Frame::text(R"({"type":"update","project_name":"Two","code":"A"})"),
    });
    StreamViewer viewer(stream.environment(), "Ann", ClassicProject::ID("abc"), [] { return std::optional<std::string>("Mac"); });
    std::vector<std::string> codes;
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
    auto codeWatch = viewer.code().observe([&](const std::string& v) { codes.push_back(v); });
    auto nameWatch = viewer.projectName().observe([&](const std::string& v) { names.push_back(v); });
    auto displayWatch = viewer.displayName().observe([&](const std::string& v) { displayNames.push_back(v); });

    viewer.setDisplayName("Before"); // not connected: stored only
    viewer.connect();
    ASSERT_TRUE(spinUntil([&] { return names.size() == 2 && hasLine(lines, "Error from server: busy"); }));
    // The code "A" came twice but was reported once: observers hear of changes, not of repeated
    // values.
    EXPECT_EQ(codes, (std::vector<std::string> { "A" }));
    EXPECT_EQ(names, (std::vector<std::string> { "One", "Two" }));
    ASSERT_TRUE(spinUntil([&] { return stream.sentByViewer().size() == 2; }));
    // The first update carries the name stored before connecting, not the "Ann" given to the
    // constructor.
    EXPECT_EQ(stream.sentByViewer()[1]["display_name"], "Before");

    viewer.setDisplayName("Before"); // unchanged: sent again, nobody notified
    viewer.setDisplayName("After");
    // Four frames: the handshake, the update sent on connecting, and one for each of the two
    // assignments above.
    ASSERT_TRUE(spinUntil([&] { return stream.sentByViewer().size() == 4; }));
    EXPECT_EQ(stream.sentByViewer()[2]["display_name"], "Before");
    EXPECT_EQ(stream.sentByViewer()[3]["display_name"], "After");
    // Three assignments gave two notifications, because the second "Before" changed nothing for
    // observers even though it was sent.
    EXPECT_EQ(displayNames, (std::vector<std::string> { "Before", "After" }));
    EXPECT_TRUE(hasLine(lines, "Sent display name to server"));

    viewer.disconnect();
    // The viewer's state follows its disconnect with a delay, so it is polled. The last code and
    // project name stay readable afterwards.
    ASSERT_TRUE(spinUntil([&] { return viewer.connectionState().value() == ServerConnectionState::disconnected; }));
    EXPECT_EQ(viewer.code().value(), "A");
    EXPECT_EQ(viewer.projectName().value(), "Two");
}

TEST(StreamViewerIntegration, FailedHandshakeLeavesTheValuesAndWritesNothingOfItsOwn)
{
    const vorlix::test::DrainEventsAtEnd drain;
    Console::Capture lines;
    WebSocketTestServer server;
    answerHandshake(server, "/projects/abc/stream/view", Frame::text(R"({"type":"error","message":"gone"})"));
    StreamViewer viewer(VorlixClientEnvironment::makeLocal(server.port()), "Ann", ClassicProject::ID("abc"), [] { return std::optional<std::string>("Mac"); });
    viewer.connect();
    // The state is disconnected before the connect has begun as well, so the connection count is
    // needed to keep this condition from holding at once.
    ASSERT_TRUE(spinUntil([&] { return server.connectionCount() == 1 && viewer.connectionState().value() == ServerConnectionState::disconnected; }));
    EXPECT_EQ(viewer.code().value(), "");
    EXPECT_EQ(viewer.projectName().value(), "");
    // The server's error frame answered the handshake, so it is the connect that fails; the viewer
    // must not log it as an error message of a running stream, nor write about sending a name.
    for (const auto& line : lines.lines()) {
        EXPECT_EQ(line.find("display name"), std::string::npos) << line;
        EXPECT_EQ(line.find("Error from server"), std::string::npos) << line;
    }
    // Just the handshake arrived: no display name follows a refused connection.
    EXPECT_EQ(server.connection(0)->received().size(), 1u);
}

} // namespace vorlix::streamsIntegrationTests
