/*
 * Exercises relay discovery, which keeps one socket open and turns its JSON messages into an
 * ordered host list and a connection state. A fake relay plays the server and a manual clock
 * supplies the time, so pings and reconnect waits come due when a test advances the clock. Real
 * socket traffic is awaited by spinning, and events are drained before a test claims that nothing
 * happened. The order matters: a wait has to be scheduled before the clock is moved past it.
 * Captured log lines serve both as expectations and as progress marks.
 */
#include "Base/Logging/Logger.h"
#include "Service/Relay/RelayDiscovery.h"
#include "Support/AwaitTask.h"
#include "Support/FakeLogind.h"
#include "Support/FakeRelay.h"
#include "Support/HttpTestServer.h"
#include "Support/SecretServiceHarness.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace vorlix::relayDiscoveryIntegrationTests {

using namespace std::chrono_literals;
using namespace vorlix;
using vorlix::test::FakeRelay;
using vorlix::test::spinUntil;

namespace {

// Used before checks that something did not happen. Such a condition cannot be spun for, so
// pending events get their chance to break it first.
void settle()
{
    vorlix::test::drainEvents();
}

Clock::Duration seconds(double value)
{
    // The cast cuts off whatever is finer than a clock tick, so boundary checks need a margin
    // larger than one tick.
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

nlohmann::json host(const std::string& id, const std::string& name)
{
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    return { { "id", id }, { "name", name } };
}

std::string snapshot(const std::vector<nlohmann::json>& hosts)
{
    return nlohmann::json { { "type", "snapshot" }, { "hosts", hosts } }.dump();
}

// The hosts' "id/name" texts, in list order.
std::vector<std::string> listed(const RelayDiscovery& discovery)
{
    std::vector<std::string> texts;
    for (const auto& h : discovery.hosts().value())
        texts.push_back(h.id.rawValue + "/" + h.name);
    return texts;
}

// How many messages begin with the text.
std::size_t linesStartingWith(const Logger::Capture& capture, std::string_view text)
{
    std::size_t count = 0;
    for (const auto& record : capture.records())
        count += record.message.starts_with(text) ? 1 : 0;
    return count;
}

// Counts the records of the discovery category alone, so lines logged by other parts do not
// disturb the waits built on this number.
std::size_t discoveryLines(const Logger::Capture& capture)
{
    std::size_t count = 0;
    for (const auto& record : capture.records())
        count += record.category == "VorlixClient.RelayDiscovery" ? 1 : 0;
    return count;
}

// A discovery object on a fake relay and a manual clock.
struct Fixture {
    // Members are built in this order and destroyed in reverse. The relay must exist before
    // discovery asks for its port, the clock must outlive discovery, and the drain runs after all
    // of them.
    vorlix::test::DrainEventsAtEnd drain;
    FakeRelay relay { "tok" };
    ManualClock clock;
    RelayDiscovery discovery;
    explicit Fixture(std::string wakeBus = {}) : discovery(VorlixClientEnvironment::makeLocal(relay.port()), "tok", clock, std::move(wakeBus)) { }

    // The count covers every socket opened so far, including closed and refused ones, so it grows
    // and never shrinks.
    bool socketCountIs(std::size_t count) { return spinUntil([&] { return relay.discoveryConnectionCount() == count; }); }
    // Starts and waits for the socket, then confirms it with a snapshot.
    void startConnected(const std::vector<nlohmann::json>& hosts)
    {
        // Taken before start() so that the wait is for one socket more than there were. A failed
        // ASSERT leaves this helper but not the calling test.
        const auto before = relay.discoveryConnectionCount();
        discovery.start();
        ASSERT_TRUE(socketCountIs(before + 1));
        relay.discovery()->sendText(snapshot(hosts));
        ASSERT_TRUE(spinUntil([&] { return discovery.connectionState().value() == ServerConnectionState::connected; }));
    }
    bool stateIs(ServerConnectionState state)
    {
        return spinUntil([&] { return discovery.connectionState().value() == state; });
    }
};

} // namespace

TEST(RelayDiscovery, StaysConnectingUntilAFrameDecodesAndIgnoresASecondStart)
{
    Logger::Capture logs;
    Fixture f;
    f.discovery.start();
    // An open socket is not enough: the state stays connecting until a text frame has been
    // decoded.
    EXPECT_EQ(f.discovery.connectionState().value(), ServerConnectionState::connecting);
    ASSERT_TRUE(f.socketCountIs(1));
    f.discovery.start();
    // Without the drain, a second socket on its way might not be counted yet.
    settle();
    EXPECT_EQ(f.relay.discoveryConnectionCount(), 1u);
    const auto& socket = f.relay.discovery();
    EXPECT_EQ(socket->path(), "/relay/discover");
    EXPECT_EQ(socket->header("Authorization"), "Bearer tok");
    EXPECT_TRUE(logs.contains("Discovery connecting"));

    // Neither a frame that does not decode nor a binary one confirms the socket, and silence
    // sends no ping.
    socket->sendText(R"({"type":"host_meta","name":"x"})");
    socket->sendText("not json");
    socket->sendBinary(snapshot({ host("a", "A") }));
    // Frames arrive in order, so once the binary one has been logged the two text frames before it
    // have been handled too.
    ASSERT_TRUE(spinUntil([&] { return logs.contains("Unexpected binary frame on discovery connection"); }));
    EXPECT_TRUE(logs.contains("Failed to decode discovery message: "));
    // Three ping intervals go by without a ping, because pinging starts once the socket is
    // confirmed.
    f.clock.advance(30s);
    settle();
    EXPECT_EQ(f.discovery.connectionState().value(), ServerConnectionState::connecting);
    EXPECT_TRUE(f.discovery.hosts().value().empty());
    EXPECT_EQ(socket->pingCount(), 0u);

    socket->sendText(snapshot({ host("a", "A") }));
    ASSERT_TRUE(f.stateIs(ServerConnectionState::connected));
    EXPECT_TRUE(logs.contains("Discovery connected"));
    EXPECT_TRUE(logs.contains("Discovery snapshot: 1 hosts"));
    EXPECT_EQ(listed(f.discovery), (std::vector<std::string> { "a/A" }));
    // Now that the socket is confirmed, one interval of ten seconds brings the first ping.
    f.clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return socket->pingCount() == 1; }));

    // Data frames change nothing once connected either.
    socket->sendBinary("x");
    // Seven lines are: connecting, two decode failures, the first binary frame, connected, the
    // snapshot, and this second binary frame.
    ASSERT_TRUE(spinUntil([&] { return discoveryLines(logs) >= 7; }));
    EXPECT_EQ(listed(f.discovery), (std::vector<std::string> { "a/A" }));
    EXPECT_EQ(f.discovery.connectionState().value(), ServerConnectionState::connected);
}

TEST(RelayDiscovery, KeepsTheHostListInOrderAndNotifiesOnlyRealChanges)
{
    // One message with what must follow it: the full list, whether observers are called, and the
    // last line logged.
    struct Step {
        std::string message;
        std::vector<std::string> hosts;
        bool notifies;
        std::string line;
    };
    const auto connected = [](const nlohmann::json& h) { return nlohmann::json { { "type", "host_connected" }, { "host", h } }.dump(); };
    const auto updated = [](const nlohmann::json& h) { return nlohmann::json { { "type", "host_updated" }, { "host", h } }.dump(); };
    const auto gone = [](const std::string& id) { return nlohmann::json { { "type", "host_disconnected" }, { "host_id", id } }.dump(); };
    // The steps build on each other, so their order matters. A connected host with a known id is
    // replaced in place, as b becomes "b/B2" in second position, and a new one is appended. An
    // update or a disconnect for an unknown id changes nothing but is still logged. Whole lists
    // are compared: an equal snapshot is silent, a reordered one notifies.
    const std::vector<Step> steps = {
        { snapshot({ host("a", "A"), host("b", "B") }), { "a/A", "b/B" }, true, "Discovery snapshot: 2 hosts" },
        { connected(host("b", "B2")), { "a/A", "b/B2" }, true, "Host connected: B2" },
        { connected(host("c", "C")), { "a/A", "b/B2", "c/C" }, true, "Host connected: C" },
        { updated(host("x", "X")), { "a/A", "b/B2", "c/C" }, false, "Host updated: X" },
        { updated(host("a", "A2")), { "a/A2", "b/B2", "c/C" }, true, "Host updated: A2" },
        { updated(host("a", "A2")), { "a/A2", "b/B2", "c/C" }, false, "Host updated: A2" },
        { gone("x"), { "a/A2", "b/B2", "c/C" }, false, "Host disconnected: x" },
        { gone("b"), { "a/A2", "c/C" }, true, "Host disconnected: b" },
        // Identifiers compare by their exact text.
        { gone("A"), { "a/A2", "c/C" }, false, "Host disconnected: A" },
        { snapshot({ host("a", "A2"), host("c", "C") }), { "a/A2", "c/C" }, false, "Discovery snapshot: 2 hosts" },
        { snapshot({ host("c", "C"), host("a", "A2") }), { "c/C", "a/A2" }, true, "Discovery snapshot: 2 hosts" },
        { snapshot({}), {}, true, "Discovery snapshot: 0 hosts" },
    };

    Logger::Capture logs;
    Fixture f;
    std::size_t notifications = 0;
    // The counter is declared before the observation because the callback writes to it by
    // reference.
    const auto watching = f.discovery.hosts().observe([&](const std::vector<RelayHost>&) { ++notifications; });
    f.discovery.start();
    ASSERT_TRUE(f.socketCountIs(1));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        const auto linesBefore = discoveryLines(logs);
        // Comparing with the count before each message ties a notification to its own step.
        const auto notificationsBefore = notifications;
        f.relay.discovery()->sendText(step.message);
        // The first message also logs "Discovery connected".
        ASSERT_TRUE(spinUntil([&] { return discoveryLines(logs) >= linesBefore + (i == 0 ? 2 : 1); })) << i;
        EXPECT_EQ(logs.records().back().message, step.line) << i;
        EXPECT_EQ(listed(f.discovery), step.hosts) << i;
        EXPECT_EQ(notifications - notificationsBefore, step.notifies ? 1u : 0u) << i;
    }
    EXPECT_EQ(f.discovery.connectionState().value(), ServerConnectionState::connected);
}

TEST(RelayDiscovery, RetriesWithTheGrowingBackoffAndKeepsTheHosts)
{
    Logger::Capture logs;
    Fixture f;
    f.startConnected({ host("a", "A") });
    // Set before the close, so that the very first attempt to reopen is refused already.
    f.relay.setRejectsDiscovery(true);
    f.relay.discovery()->close(1000);
    ASSERT_TRUE(f.stateIs(ServerConnectionState::reconnecting));
    EXPECT_TRUE(logs.contains("Discovery receive loop ended: "));
    EXPECT_TRUE(logs.contains("Discovery reconnecting in "));

    // Each wait lies within a quarter either way of the stored delay.
    std::size_t sockets = 1;
    // Each delay is 1.5 times the one before, capped at five seconds: 3.796875 * 1.5 would be
    // about 5.7, so 5.0 is stored, and it stays there.
    const std::vector<double> stored = { 0.5, 0.75, 1.125, 1.6875, 2.53125, 3.796875, 5.0, 5.0 };
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // The reopening is scheduled once the previous socket's loss has been seen.
        ASSERT_TRUE(spinUntil([&] { return linesStartingWith(logs, "Discovery reconnecting in ") == i + 1; })) << i;
        EXPECT_EQ(f.discovery.backoff().delay, stored[i]) << i;
        // For a stored delay of 0.5 the wait lies between 0.375 and 0.625 s. The first advance
        // stops at 0.373, just too early for any attempt; the second reaches 0.627, just past the
        // latest one.
        f.clock.advance(seconds(stored[i] * 0.75 - 0.002));
        settle();
        EXPECT_EQ(f.relay.discoveryConnectionCount(), sockets) << "too early at step " << i;
        f.clock.advance(seconds(stored[i] * 0.5 + 0.004));
        ASSERT_TRUE(f.socketCountIs(++sockets)) << i;
        // A refused attempt neither changes the state nor clears the hosts.
        EXPECT_EQ(f.discovery.connectionState().value(), ServerConnectionState::reconnecting) << i;
        EXPECT_EQ(listed(f.discovery), (std::vector<std::string> { "a/A" })) << i;
    }

    // A socket confirmed by a frame resets the back-off: the next loss waits about 0.5 s again.
    ASSERT_TRUE(spinUntil([&] { return linesStartingWith(logs, "Discovery reconnecting in ") == stored.size() + 1; }));
    // Accepting again has to be set before the clock moves, since the advance triggers the next
    // attempt.
    f.relay.setRejectsDiscovery(false);
    // The longest wait for a stored delay of 5 s is 6.25 s, so 6.3 s is sure to pass it.
    f.clock.advance(seconds(6.3));
    ASSERT_TRUE(f.socketCountIs(++sockets));
    f.relay.discovery()->sendText(snapshot({ host("b", "B") }));
    ASSERT_TRUE(f.stateIs(ServerConnectionState::connected));
    // The delay falls to zero on the confirming frame, not on the opening of the socket; the
    // refusals above left it growing.
    EXPECT_EQ(f.discovery.backoff().delay, 0);
    f.relay.discovery()->abort();
    ASSERT_TRUE(f.stateIs(ServerConnectionState::reconnecting));
    EXPECT_EQ(f.discovery.backoff().delay, 0.5);
    EXPECT_EQ(listed(f.discovery), (std::vector<std::string> { "b/B" }));
}

TEST(RelayDiscovery, RefusedUpgradeIsRetried)
{
    const vorlix::test::DrainEventsAtEnd drain;
    Logger::Capture logs;
    vorlix::test::HttpTestServer http;
    // Even a 401 does not end discovery: it counts as a loss like any other and starts the
    // back-off at 0.5 s.
    http.enqueue(vorlix::test::HttpResponse::text(401, "no"));
    ManualClock clock;
    RelayDiscovery discovery(VorlixClientEnvironment::makeLocal(http.port()), "tok", clock);
    discovery.start();
    ASSERT_TRUE(spinUntil([&] { return discovery.connectionState().value() == ServerConnectionState::reconnecting; }));
    EXPECT_EQ(http.request(0).path, "/relay/discover");
    EXPECT_TRUE(logs.contains("Discovery receive loop ended: "));
    EXPECT_EQ(discovery.backoff().delay, 0.5);
}

TEST(RelayDiscovery, StopDuringAWaitOpensNothingAndAStartBeginsAgainAtTheFirstDelay)
{
    Fixture f;
    f.startConnected({ host("a", "A") });
    f.relay.setRejectsDiscovery(true);
    f.relay.discovery()->close(1000);
    ASSERT_TRUE(f.stateIs(ServerConnectionState::reconnecting));
    // One second is beyond the longest first wait of 0.625 s, so the second socket opens. Its
    // refusal raises the delay to 0.75.
    f.clock.advance(1s);
    ASSERT_TRUE(f.socketCountIs(2));
    ASSERT_TRUE(spinUntil([&] { return f.discovery.backoff().delay == 0.75; }));

    f.discovery.stop();
    EXPECT_EQ(f.discovery.connectionState().value(), ServerConnectionState::disconnected);
    // A stop clears the hosts, whereas a mere loss of the socket keeps them.
    EXPECT_TRUE(f.discovery.hosts().value().empty());
    EXPECT_EQ(f.discovery.backoff().delay, 0);
    // The pending wait was at most 0.9375 s, so a timer that survived the stop would have opened a
    // third socket by now.
    f.clock.advance(30s);
    settle();
    EXPECT_EQ(f.relay.discoveryConnectionCount(), 2u);
    f.discovery.stop(); // again: nothing

    f.discovery.start();
    EXPECT_EQ(f.discovery.connectionState().value(), ServerConnectionState::connecting);
    ASSERT_TRUE(f.socketCountIs(3));
    // The relay still refuses, so the fresh start fails at once. A delay of 0.5 instead of 1.125
    // shows that the stop reset the back-off.
    ASSERT_TRUE(f.stateIs(ServerConnectionState::reconnecting));
    EXPECT_EQ(f.discovery.backoff().delay, 0.5);
}

TEST(RelayDiscovery, UnansweredPingIsALoss)
{
    Logger::Capture logs;
    Fixture f;
    f.startConnected({ host("a", "A") });
    f.relay.discovery()->setAnswersPings(false);
    f.clock.advance(10s);
    // The ping must have reached the relay before the clock moves again, so that the next ten
    // seconds pass with an answer outstanding.
    ASSERT_TRUE(spinUntil([&] { return f.relay.discovery()->pingCount() == 1; }));
    f.clock.advance(10s);
    // A socket that stays open but silent is treated as lost, and the hosts are kept as after a
    // close.
    ASSERT_TRUE(f.stateIs(ServerConnectionState::reconnecting));
    EXPECT_TRUE(logs.contains("Discovery ping failed: "));
    EXPECT_EQ(listed(f.discovery), (std::vector<std::string> { "a/A" }));
    f.clock.advance(1s);
    ASSERT_TRUE(f.socketCountIs(2));
}

TEST(RelayDiscovery, WakeWhileConnectedPingsOnceAndWhileReconnectingOpensNothing)
{
    // The harness is used for its message bus here, with the secret service left out. The fake
    // logind joins that bus, and discovery listens there for wakes.
    auto bus = test::SecretServiceHarness::start(test::SecretServiceHarness::Service::Absent);
    test::FakeLogind logind(bus->busAddress());
    ASSERT_TRUE(logind.isReady());

    Logger::Capture logs;
    Fixture f(bus->busAddress().toStdString());
    f.startConnected({});
    settle();
    ASSERT_TRUE(logind.sleepAndWake());
    // The clock has not been advanced, so this ping can only come from the wake and not from the
    // regular interval.
    ASSERT_TRUE(spinUntil([&] { return f.relay.discovery()->pingCount() == 1; }));
    EXPECT_TRUE(logs.contains("System wake — checking discovery health"));
    settle();
    EXPECT_EQ(f.relay.discovery()->pingCount(), 1u);

    f.relay.discovery()->close(1000);
    ASSERT_TRUE(f.stateIs(ServerConnectionState::reconnecting));
    // The line is in the log already from the first wake, so the second one has to be recognised
    // by counting.
    const auto wakesLogged = [&] {
        std::size_t count = 0;
        for (const auto& record : logs.records())
            count += record.message == "System wake — checking discovery health" ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(logind.sleepAndWake());
    ASSERT_TRUE(spinUntil([&] { return wakesLogged() == 2; }));
    settle();
    // The clock stands still, so the reconnect wait is still pending. A wake must not cut it short
    // by opening a socket early.
    EXPECT_EQ(f.relay.discoveryConnectionCount(), 1u);
    EXPECT_EQ(f.discovery.connectionState().value(), ServerConnectionState::reconnecting);
}

} // namespace vorlix::relayDiscoveryIntegrationTests
