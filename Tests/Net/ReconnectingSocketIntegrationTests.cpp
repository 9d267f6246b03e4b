#include "Base/Logging/Logger.h"
#include "Net/Socket/ReconnectingSocket.h"
#include "Support/AwaitTask.h"
#include "Support/FakeLogind.h"
#include "Support/SecretServiceHarness.h"
#include "Support/WebSocketTestServer.h"

#include <gtest/gtest.h>

namespace vorlix::reconnectingSocketIntegrationTests {

using namespace std::chrono_literals;
using vorlix::test::spinUntil;
using vorlix::test::WebSocketTestServer;
using Loss = ReconnectingSocket::Loss;

namespace {

Clock::Duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

// A socket on a local server and a manual clock, with the owner every user of it is: a text
// frame "ok" confirms the connection, a loss tears down and reopens while armed.
struct Fixture {
    vorlix::test::DrainEventsAtEnd drain;
    WebSocketTestServer server;
    ManualClock clock;
    std::vector<Loss> losses;
    std::vector<double> waits;
    std::size_t wakes = 0;
    std::size_t revivals = 0;
    std::unique_ptr<ReconnectingSocket> socket;

    explicit Fixture(std::string wakeBus = {})
    {
        auto request = [url = server.url("/live")] { return WebSocketTask::Request { url, {}, 60s }; };
        ReconnectingSocket::Handlers handlers;
        handlers.message = [this](const WebSocketTask::Message& frame) {
            if (const auto* text = std::get_if<std::string>(&frame); text && *text == "ok") {
                socket->setConnectionState(ServerConnectionState::connected);
                socket->backoff().delay = 0;
            }
        };
        handlers.loss = [this](Loss loss, const std::exception_ptr&) {
            losses.push_back(loss);
            socket->tearDown();
            if (socket->shouldReconnect())
                socket->scheduleReconnect();
            else
                socket->setConnectionState(ServerConnectionState::disconnected);
        };
        handlers.wake = [this] { ++wakes; };
        handlers.reconnecting = [this](double wait) { waits.push_back(wait); };
        handlers.reopen = [this](std::stop_token stop) { return reopen(socket.get(), stop); };
        handlers.revive = [this] {
            ++revivals;
            socket->open(ServerConnectionState::reconnecting);
            socket->startPings();
        };
        socket = std::make_unique<ReconnectingSocket>(
            ReconnectingSocket::Configuration { request, 1024 * 1024, 10s, 1001, std::move(wakeBus), nullptr }, std::move(handlers), clock);
    }

    // The socket outlives every reopening it runs (its stop ends them).
    static Task<> reopen(ReconnectingSocket* socket, std::stop_token stop)
    {
        if (!stop.stop_requested()) {
            socket->open(ServerConnectionState::reconnecting);
            socket->startPings();
        }
        co_return;
    }

    bool connectionsAre(std::size_t count) { return spinUntil([&] { return server.connectionCount() == count; }); }
    bool stateIs(ServerConnectionState state) { return spinUntil([&] { return socket->connectionState().value() == state; }); }
    const std::shared_ptr<WebSocketTestServer::Connection>& last() const { return server.connections().back(); }

    // Opens, waits for the server's side and confirms it.
    void openConnected()
    {
        const auto before = server.connectionCount();
        socket->setShouldReconnect(true);
        socket->open(ServerConnectionState::connecting);
        socket->startPings();
        ASSERT_TRUE(connectionsAre(before + 1));
        last()->sendText("ok");
        ASSERT_TRUE(stateIs(ServerConnectionState::connected));
    }
};

} // namespace

// Each reopening waits the grown delay with its jitter, no less and hardly more; a confirmed
// connection starts the back-off again from the first delay.
TEST(ReconnectingSocket, ReopensAfterAGrowingJitteredDelayThatAHealthyConnectionResets)
{
    Fixture f;
    f.openConnected();
    const std::vector<double> stored = { 0.5, 0.75, 1.125, 1.6875, 2.53125, 3.796875, 5.0, 5.0 };
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Lost by a close of the peer, then (for the others) by a dropped connection.
        if (i == 0)
            f.last()->close(1000);
        else
            f.last()->abort();
        ASSERT_TRUE(spinUntil([&] { return f.waits.size() == i + 1; })) << i;
        EXPECT_EQ(f.losses.back(), Loss::receiveEnded);
        EXPECT_EQ(f.socket->connectionState().value(), ServerConnectionState::reconnecting);
        EXPECT_EQ(f.socket->backoff().delay, stored[i]);
        const double wait = f.waits.back();
        EXPECT_GE(wait, stored[i] * 0.75) << i;
        EXPECT_LE(wait, stored[i] * 1.25) << i;
        f.clock.advance(seconds(wait - 0.002));
        vorlix::test::drainEvents();
        EXPECT_EQ(f.server.connectionCount(), i + 1) << "reopened too early at step " << i;
        f.clock.advance(seconds(0.004));
        ASSERT_TRUE(f.connectionsAre(i + 2)) << i;
    }
    // The waits are not all the same multiple of their delay: the jitter is drawn each time.
    bool varied = false;
    for (std::size_t i = 1; i < stored.size(); ++i)
        varied = varied || std::abs(f.waits[i] / stored[i] - f.waits[0] / stored[0]) > 1e-9;
    EXPECT_TRUE(varied);

    f.last()->sendText("ok");
    ASSERT_TRUE(f.stateIs(ServerConnectionState::connected));
    EXPECT_EQ(f.socket->backoff().delay, 0);
    f.last()->abort();
    ASSERT_TRUE(spinUntil([&] { return f.waits.size() == stored.size() + 1; }));
    EXPECT_EQ(f.socket->backoff().delay, 0.5);
}

// A pong missing for a whole interval is a loss: the socket is closed as going away and a new
// one opened after the first delay. A socket the owner tore down itself reports nothing.
TEST(ReconnectingSocket, AMissedPongTearsDownAndReconnects)
{
    Fixture f;
    f.openConnected();
    const auto first = f.last();
    f.clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return first->pingCount() == 1; }));
    vorlix::test::drainEvents();
    EXPECT_TRUE(f.losses.empty()) << "an answered ping is no loss";

    first->setAnswersPings(false);
    f.clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return first->pingCount() == 2; }));
    EXPECT_TRUE(f.losses.empty());
    f.clock.advance(10s);
    ASSERT_TRUE(f.stateIs(ServerConnectionState::reconnecting));
    EXPECT_EQ(f.losses, (std::vector<Loss> { Loss::pingFailed }));
    EXPECT_TRUE(spinUntil([&] { return first->clientCloseCode() == 1001; }));
    f.clock.advance(1s);
    ASSERT_TRUE(f.connectionsAre(2));

    // Pings go out only while connected.
    f.clock.advance(30s);
    vorlix::test::drainEvents();
    EXPECT_EQ(f.last()->pingCount(), 0u);

    f.socket->tearDown();
    ASSERT_TRUE(spinUntil([&] { return !f.last()->isOpen(); }));
    vorlix::test::drainEvents();
    EXPECT_EQ(f.losses.size(), 1u);
}

// After a wake a connected socket is pinged once; a dead one that should reconnect is handed
// back to its owner, which opens it again; a reconnecting one is left to its wait.
TEST(ReconnectingSocket, AWakeCheckRestartsADeadConnection)
{
    auto bus = test::SecretServiceHarness::start(test::SecretServiceHarness::Service::Absent);
    test::FakeLogind logind(bus->busAddress());
    ASSERT_TRUE(logind.isReady());

    Fixture f(bus->busAddress().toStdString());
    f.socket->startWakeChecks();
    f.socket->startWakeChecks(); // a second start changes nothing
    f.openConnected();
    vorlix::test::drainEvents();
    ASSERT_TRUE(logind.sleepAndWake());
    ASSERT_TRUE(spinUntil([&] { return f.last()->pingCount() == 1; }));
    EXPECT_EQ(f.wakes, 1u);
    vorlix::test::drainEvents();
    EXPECT_EQ(f.last()->pingCount(), 1u);

    f.last()->close(1000);
    ASSERT_TRUE(f.stateIs(ServerConnectionState::reconnecting));
    ASSERT_TRUE(logind.sleepAndWake());
    ASSERT_TRUE(spinUntil([&] { return f.wakes == 2; }));
    vorlix::test::drainEvents();
    EXPECT_EQ(f.server.connectionCount(), 1u);
    EXPECT_EQ(f.revivals, 0u);

    // Dead: no socket, no pending reopening, still armed.
    f.socket->cancelReconnect();
    f.socket->setConnectionState(ServerConnectionState::disconnected);
    ASSERT_TRUE(logind.sleepAndWake());
    ASSERT_TRUE(f.connectionsAre(2));
    EXPECT_EQ(f.revivals, 1u);
    EXPECT_EQ(f.socket->connectionState().value(), ServerConnectionState::reconnecting);

    // Stopped checks see no more wakes, and a start right after a stop listens again.
    f.socket->stopWakeChecks();
    f.socket->startWakeChecks();
    f.socket->tearDown();
    f.socket->setConnectionState(ServerConnectionState::disconnected);
    vorlix::test::drainEvents();
    ASSERT_TRUE(logind.sleepAndWake());
    ASSERT_TRUE(f.connectionsAre(3));
    EXPECT_EQ(f.revivals, 2u);
}

// stop() closes the socket as going away, drops a pending reopening, the pings and the wake
// checks, and leaves nothing running: no alarm on the clock, no task holding the socket, no
// reopening however long the clock runs or however often the machine wakes. Dropping the socket
// does the same.
TEST(ReconnectingSocket, StopEndsEverythingWithNoLeftoverTask)
{
    auto bus = test::SecretServiceHarness::start(test::SecretServiceHarness::Service::Absent);
    test::FakeLogind logind(bus->busAddress());
    ASSERT_TRUE(logind.isReady());

    enum class Ending { stopWhileConnected, stopWhileReconnecting, dropWhileReconnecting };
    for (const auto ending : { Ending::stopWhileConnected, Ending::stopWhileReconnecting, Ending::dropWhileReconnecting }) {
        SCOPED_TRACE(static_cast<int>(ending));
        Fixture f(bus->busAddress().toStdString());
        f.socket->startWakeChecks();
        f.openConnected();
        std::weak_ptr<WebSocketTask> opened = f.socket->current();
        // A ping in flight, whose pong never comes.
        f.last()->setAnswersPings(false);
        f.socket->ping();
        ASSERT_TRUE(spinUntil([&] { return f.last()->pingCount() == 1; }));
        if (ending != Ending::stopWhileConnected) {
            f.last()->close(1000);
            ASSERT_TRUE(f.stateIs(ServerConnectionState::reconnecting));
        } else {
            EXPECT_GT(f.clock.pendingAlarmCount(), 0u);
        }
        if (ending == Ending::dropWhileReconnecting)
            f.socket.reset();
        else
            f.socket->stop();
        vorlix::test::drainEvents();

        if (ending == Ending::stopWhileConnected) {
            EXPECT_TRUE(spinUntil([&] { return f.last()->clientCloseCode() == 1001; }));
        }
        EXPECT_EQ(f.clock.pendingAlarmCount(), 0u);
        EXPECT_TRUE(spinUntil([&] { return opened.expired(); })) << "a task still holds the socket";
        if (f.socket) {
            EXPECT_FALSE(f.socket->shouldReconnect());
            EXPECT_EQ(f.socket->backoff().delay, 0);
            EXPECT_EQ(f.socket->current(), nullptr);
            // The owner sets the state; a health check of a disarmed socket revives nothing.
            f.socket->setConnectionState(ServerConnectionState::disconnected);
        }
        const auto wakesBefore = f.wakes;
        ASSERT_TRUE(logind.sleepAndWake());
        f.clock.advance(60s);
        vorlix::test::drainEvents();
        EXPECT_EQ(f.server.connectionCount(), 1u);
        EXPECT_EQ(f.wakes, wakesBefore);
        EXPECT_EQ(f.revivals, 0u);
        EXPECT_TRUE(f.losses.size() <= 1u);
    }
}

} // namespace vorlix::reconnectingSocketIntegrationTests
