/*
 * Drives a WebSocketTask against local servers through its whole life: opening, sending,
 * receiving, pinging, closing and failing. A task is made, configured, then started with resume();
 * operations may be asked for before the connection is open. Once the task has ended, pending and
 * later operations fail with a WebSocketTaskError that names the cause. The WebSocket server
 * records what it sees, while a plain HTTP server plays the peers that refuse the upgrade or never
 * answer it.
 */
#include "Base/Async/Clock.h"
#include "Net/WebSocket/WebSocketTask.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Support/WebSocketTestServer.h"

#include <gtest/gtest.h>

namespace vorlix::webSocketTaskIntegrationTests {

using namespace std::chrono_literals;
using namespace vorlix;
using vorlix::test::awaitTask;
using vorlix::test::failureAs;
using vorlix::test::HttpResponse;
using vorlix::test::HttpTestServer;
using vorlix::test::spinUntil;
using vorlix::test::WebSocketTestServer;
using Frame = WebSocketTestServer::Frame;

namespace {

// Makes a Data message, which travels as a binary frame, where a std::string travels as a text
// frame.
Data bytes(std::string_view text)
{
    return Data(text.begin(), text.end());
}

} // namespace

TEST(WebSocketTask, FramesSentBeforeTheUpgradeArriveInOrder)
{
    // Declared first so that it is destroyed last, after the task and the server; the other tests
    // keep the same order.
    const vorlix::test::DrainEventsAtEnd drain;
    WebSocketTestServer server;
    auto task = WebSocketTask::make({ server.url("/early"), {} });
    task->resume();
    // Both sends are asked for before either is awaited, so the order has to come from the task
    // and not from the test.
    auto first = task->send(std::string("one"));
    auto second = task->send(bytes("two"));
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    // A completed send does not say that the server has read the frame, so the test waits for
    // both. The connection count is checked first because connection(0) needs a connection.
    ASSERT_TRUE(spinUntil([&] { return server.connectionCount() == 1 && server.connection(0)->received().size() == 2; }));
    EXPECT_EQ(server.connection(0)->received(), (std::vector<Frame> { Frame::text("one"), Frame::binary("two") }));
}

TEST(WebSocketTask, ReceivesFramesInOrderThenTheCloseOfThePeer)
{
    const vorlix::test::DrainEventsAtEnd drain;
    WebSocketTestServer server;
    server.route("/", [](const auto& connection) {
        connection->sendText("hello");
        // The length is given because a zero byte would otherwise end the string before its first
        // character.
        connection->sendBinary(std::string("\x00\x01", 2));
        connection->close(4000, "done");
    });
    auto task = WebSocketTask::make({ server.url("/"), {} });
    int peerCloseCode = 0;
    // Only the second callback is set; it receives the peer's close code.
    task->setObserver({ {}, [&](int code) { peerCloseCode = code; }, {} });
    task->resume();
    EXPECT_EQ(awaitTask(task->receive()), WebSocketTask::Message(std::string("hello")));
    EXPECT_EQ(awaitTask(task->receive()), WebSocketTask::Message(Data { 0, 1 }));
    // The two messages sent before the close are delivered first; only the third receive reports
    // it, with the code 4000.
    const auto error = failureAs<WebSocketTaskError>(task->receive());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), WebSocketTaskError::Case::closed);
    EXPECT_EQ(error->closeCode(), 4000);
    EXPECT_EQ(peerCloseCode, 4000);
    // Every later operation fails the same way.
    EXPECT_EQ(failureAs<WebSocketTaskError>(task->send(std::string("late")))->errorCase(), WebSocketTaskError::Case::closed);
}

TEST(WebSocketTask, PingCompletesOnThePongAndFailsWhenTheTaskIsCancelled)
{
    const vorlix::test::DrainEventsAtEnd drain;
    WebSocketTestServer server;
    auto task = WebSocketTask::make({ server.url("/"), {} });
    task->resume();
    // Completes only when the pong is back, so the connection is open from here on.
    awaitTask(task->sendPing());
    ASSERT_TRUE(spinUntil([&] { return server.connectionCount() == 1; }));
    EXPECT_EQ(server.connection(0)->pingCount(), 1u);

    // Without a pong the second ping stays pending, which leaves something for cancel() to fail.
    server.connection(0)->setAnswersPings(false);
    auto unanswered = task->sendPing();
    // Waits until the ping has reached the server, so the cancel meets one that is truly in
    // flight.
    ASSERT_TRUE(spinUntil([&] { return server.connection(0)->pingCount() == 2; }));
    task->cancel();
    EXPECT_EQ(failureAs<WebSocketTaskError>(std::move(unanswered))->errorCase(), WebSocketTaskError::Case::cancelled);
    // An operation begun after the cancel fails with the same cause as the one it interrupted.
    EXPECT_EQ(failureAs<WebSocketTaskError>(task->receive())->errorCase(), WebSocketTaskError::Case::cancelled);
}

TEST(WebSocketTask, CancelSendsItsCloseCodeOrGoingAway)
{
    const vorlix::test::DrainEventsAtEnd drain;
    struct Case {
        std::optional<std::uint16_t> code;
        int seen;
    };
    // A code given to cancel() goes out as it is; without one the close frame carries 1001, the
    // protocol's "going away".
    for (const auto& c : { Case { 4001, 4001 }, Case { std::nullopt, 1001 } }) {
        WebSocketTestServer server;
        auto task = WebSocketTask::make({ server.url("/"), {} });
        task->resume();
        // The pong proves the connection is open, so cancel() has a peer to send its close frame
        // to.
        awaitTask(task->sendPing());
        if (c.code)
            task->cancel(*c.code, "bye");
        else
            task->cancel();
        ASSERT_TRUE(spinUntil([&] { return server.connectionCount() == 1 && server.connection(0)->clientCloseCode().has_value(); }));
        EXPECT_EQ(server.connection(0)->clientCloseCode(), c.seen);
    }
}

TEST(WebSocketTask, RefusedUpgradeFailsTheTask)
{
    const vorlix::test::DrainEventsAtEnd drain;
    HttpTestServer http;
    http.enqueue(HttpResponse::text(401, "no"));
    auto task = WebSocketTask::make({ QUrl(QStringLiteral("ws://127.0.0.1:%1/relay").arg(http.port())), { { "Authorization", "Bearer t" } } });
    task->resume();
    // Asked for before the upgrade is answered, so this send is waiting when the 401 arrives and
    // must fail with it instead of hanging.
    auto held = task->send(std::string("never"));
    EXPECT_EQ(failureAs<WebSocketTaskError>(task->receive())->errorCase(), WebSocketTaskError::Case::upgradeFailed);
    EXPECT_EQ(failureAs<WebSocketTaskError>(std::move(held))->errorCase(), WebSocketTaskError::Case::upgradeFailed);
    EXPECT_EQ(http.request(0).header("Authorization"), "Bearer t");
}

TEST(WebSocketTask, MessageOverTheMaximumSizeEndsTheTask)
{
    const vorlix::test::DrainEventsAtEnd drain;
    WebSocketTestServer server;
    server.route("/", [](const auto& connection) { connection->sendBinary(std::string(64, 'x')); });
    auto task = WebSocketTask::make({ server.url("/"), {} });
    // Set before resume(), so the limit already holds for the first frame: 64 bytes against 32.
    task->setMaximumMessageSize(32);
    task->resume();
    EXPECT_EQ(failureAs<WebSocketTaskError>(task->receive())->errorCase(), WebSocketTaskError::Case::messageTooLarge);
}

TEST(WebSocketTask, OpeningThatNeverCompletesTimesOutOnTheClock)
{
    const vorlix::test::DrainEventsAtEnd drain;
    // A listener that accepts the connection and never answers the upgrade.
    HttpTestServer http;
    // Built in a lambda because the hold is a field to be set after the response is made.
    http.enqueue([] {
        HttpResponse response = HttpResponse::empty(101);
        response.hold = HttpResponse::Hold::BeforeHead;
        return response;
    }());
    // Time moves only through advance(), so the test needs no real minute.
    ManualClock clock;
    auto task = WebSocketTask::make({ QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(http.port())), {} }, clock);
    task->resume();
    // The opening must be under way before the clock moves, or the seconds might pass before the
    // task starts counting them.
    ASSERT_TRUE(spinUntil([&] { return http.heldCount() == 1; }));
    // The limit is 60 seconds: at 59 the task is still connecting, and one more second ends it,
    // failing the receive that is waiting.
    clock.advance(59s);
    auto receive = task->receive();
    EXPECT_EQ(task->state(), WebSocketTask::State::connecting);
    clock.advance(1s);
    EXPECT_EQ(failureAs<WebSocketTaskError>(std::move(receive))->errorCase(), WebSocketTaskError::Case::timedOut);
}

} // namespace vorlix::webSocketTaskIntegrationTests
