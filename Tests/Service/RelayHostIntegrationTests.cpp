#include "Base/Logging/Logger.h"
#include "Service/Relay/RelayHostConnection.h"
#include "Net/WebSocket/WebSocketTask.h"
#include "Support/AwaitTask.h"
#include "Support/FakeLogind.h"
#include "Support/FakeRelay.h"
#include "Support/SecretServiceHarness.h"
#include "Support/StreamCollector.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vorlix::relayHostIntegrationTests {

using namespace std::chrono_literals;
using namespace vorlix;
using vorlix::test::awaitTask;
using vorlix::test::failureAs;
using vorlix::test::FakeRelay;
using vorlix::test::spinUntil;
using HostEvent = RelayHostConnection::ClientEvent;

namespace {

const std::string clientA = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
const std::string clientALower = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
const std::string clientB = "11111111-2222-3333-4444-555555555555";
const std::string clientC = "66666666-7777-8888-9999-aaaaaaaaaaaa";

// Lets queued work run without waiting for anything in particular (absence checks).
void settle()
{
    vorlix::test::drainEvents();
}

// A relay host registered on a fake relay, on a manual clock.
struct Fixture {
    vorlix::test::DrainEventsAtEnd drain;
    FakeRelay relay { "tok" };
    ManualClock clock;
    RelayHostConnection host;
    explicit Fixture(std::string wakeBus = {}) : host(VorlixClientEnvironment::makeLocal(relay.port()), "tok", clock, std::move(wakeBus)) { }

    void connect() { awaitTask(host.connect("Mac", 28, RelayHostDeviceType::macMini)); }
    void connectClients(std::initializer_list<std::string> ids)
    {
        const auto before = host.connectedClientIds().value().size();
        for (const auto& id : ids)
            relay.sendClientConnected(id);
        ASSERT_TRUE(spinUntil([&] { return host.connectedClientIds().value().size() == before + ids.size(); }));
    }
};

using Consumer = vorlix::test::StreamCollector<HostEvent>;

bool logged(const Logger::Capture& capture, std::string_view text)
{
    return capture.contains(text);
}

} // namespace

TEST(RelayHostConnection, RegistersThenDeliversClientEventsToEveryConsumer)
{
    Logger::Capture logs;
    Fixture f;
    Consumer first(f.host.events());
    auto second = std::make_unique<Consumer>(f.host.events());
    f.connect();
    EXPECT_EQ(f.host.hostId().value(), RelayHostID { "host-1" });
    EXPECT_EQ(f.host.connectionState().value(), ServerConnectionState::connected);
    EXPECT_EQ(f.relay.host()->header("Authorization"), "Bearer tok");
    EXPECT_EQ(JSON::parse(f.relay.metaMessages().at(0)),
        JSON::parse(R"({"type":"host_meta","name":"Mac","device_type":"mac_mini","min_protocol_version":28,"max_protocol_version":28})"));
    EXPECT_TRUE(logged(logs, "Registered as host host-1"));

    f.relay.sendClientConnected(clientA);
    f.relay.sendFrame(clientA, true, "xy");
    f.relay.sendFrame(clientALower, false, "hi");
    ASSERT_TRUE(spinUntil([&] { return first.elements.size() == 3 && second->elements.size() == 3; }));
    const std::vector<HostEvent> expected = {
        HostEvent { HostEvent::Connected { RelayClientID { clientALower } } },
        HostEvent { HostEvent::DataFrame { RelayClientID { clientALower }, Data { 'x', 'y' } } },
        HostEvent { HostEvent::TextFrame { RelayClientID { clientALower }, "hi" } },
    };
    EXPECT_EQ(first.elements, expected);
    EXPECT_EQ(second->elements, expected);
    EXPECT_EQ(f.host.connectedClientIds().value(), (std::set<RelayClientID> { RelayClientID { clientALower } }));

    // A consumer that goes away is dropped; the other keeps receiving. Bad frames are logged.
    second.reset();
    f.relay.host()->sendBinary(FakeRelay::muxHeader(clientA, false).substr(0, 16));
    f.relay.host()->sendBinary(FakeRelay::muxHeader(clientA, false) + "\xff\xfe");
    f.relay.host()->sendText(R"({"type":"host_meta"})");
    f.relay.sendFrame(clientB, true, "");
    f.relay.sendClientDisconnected(clientC);
    ASSERT_TRUE(spinUntil([&] { return first.elements.size() == 5; }));
    EXPECT_EQ(first.elements[3], (HostEvent { HostEvent::DataFrame { RelayClientID { clientB }, {} } }));
    EXPECT_EQ(first.elements[4], (HostEvent { HostEvent::Disconnected { RelayClientID { clientC } } }));
    EXPECT_TRUE(logged(logs, "Mux frame too short or invalid type: 16 bytes"));
    EXPECT_TRUE(logged(logs, "Invalid UTF-8 in text frame from " + clientALower + ", dropping"));
    EXPECT_TRUE(logged(logs, "Failed to decode control message: "));
    EXPECT_FALSE(logged(logs, "xy")) << "payloads are never logged";
}

TEST(RelayHostConnection, SendsMuxFramesOnlyWhenRegisteredAndToUUIDs)
{
    Logger::Capture logs;
    Fixture f;
    EXPECT_EQ(failureAs<RelayError>(f.host.send(RelayClientID { clientALower }, Data { 1 }))->errorCase(), RelayError::Case::notConnected);
    EXPECT_EQ(failureAs<RelayError>(f.host.updateName("New"))->errorCase(), RelayError::Case::notConnected);
    f.connect();
    awaitTask(f.host.send(RelayClientID { clientALower }, Data { 1, 2 }));
    awaitTask(f.host.send(RelayClientID { clientA }, std::string("text")));
    EXPECT_EQ(failureAs<RelayError>(f.host.send(RelayClientID { "nope" }, std::string("x")))->errorCase(), RelayError::Case::invalidClientId);
    awaitTask(f.host.updateName("New"));
    ASSERT_TRUE(spinUntil([&] { return f.relay.host()->received().size() == 4; }));
    const auto& received = f.relay.host()->received();
    EXPECT_EQ(received[1].bytes, FakeRelay::muxHeader(clientALower, true) + std::string("\x01\x02", 2));
    EXPECT_EQ(received[2].bytes, FakeRelay::muxHeader(clientALower, false) + "text");
    EXPECT_EQ(JSON::parse(received[3].bytes),
        JSON::parse(R"({"type":"host_meta","name":"New","device_type":"mac_mini","min_protocol_version":28,"max_protocol_version":28})"));
    EXPECT_TRUE(logged(logs, "Updated host name to New"));
    EXPECT_EQ(failureAs<RelayError>(f.host.connect("Again", 28, std::nullopt))->errorCase(), RelayError::Case::alreadyConnected);
    EXPECT_EQ(f.relay.hostConnectionCount(), 1u);
}

TEST(RelayHostConnection, ClientEventsBeforeRegistrationAreIgnored)
{
    Fixture f;
    f.relay.setAnswersRegistration(false);
    auto connecting = f.host.connect("Mac", 28, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return f.relay.hostConnectionCount() == 1 && f.relay.host()->received().size() == 1; }));
    EXPECT_EQ(failureAs<RelayError>(f.host.connect("Mac", 28, std::nullopt))->errorCase(), RelayError::Case::alreadyConnected);
    f.relay.sendClientConnected(clientA);
    f.relay.host()->sendText(R"({"type":"registered","host_id":"Late-Id"})");
    awaitTask(std::move(connecting));
    EXPECT_EQ(f.host.hostId().value(), RelayHostID { "Late-Id" });
    EXPECT_TRUE(f.host.connectedClientIds().value().empty());
    // A second "registered" while connected changes nothing.
    f.relay.host()->sendText(R"({"type":"registered","host_id":"Other"})");
    f.connectClients({ clientB });
    EXPECT_EQ(f.host.hostId().value(), RelayHostID { "Late-Id" });
}

TEST(RelayHostConnection, AClientAnnouncedRightBehindTheRegistrationIsKept)
{
    Fixture f;
    f.relay.setAnswersRegistration(false);
    Consumer consumer(f.host.events());
    auto connecting = f.host.connect("Mac", 28, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return f.relay.hostConnectionCount() == 1 && f.relay.host()->received().size() == 1; }));
    // Both frames reach the host before the waiting connect resumes.
    f.relay.host()->sendText(R"({"type":"registered","host_id":"host-1"})");
    f.relay.sendClientConnected(clientA);
    awaitTask(std::move(connecting));
    ASSERT_TRUE(spinUntil([&] { return f.host.connectedClientIds().value().size() == 1; }));
    EXPECT_EQ(*f.host.connectedClientIds().value().begin(), RelayClientID { clientALower });
    ASSERT_TRUE(spinUntil([&] { return consumer.elements.size() == 1; }));
    EXPECT_EQ(consumer.elements.at(0), (HostEvent { HostEvent::Connected { RelayClientID { clientALower } } }));
}

TEST(RelayHostConnection, RegistrationThatIsNeverAnsweredFailsAfterSixtySeconds)
{
    Fixture f;
    f.relay.setAnswersRegistration(false);
    Consumer consumer(f.host.events());
    auto connecting = f.host.connect("Mac", 28, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return f.relay.hostConnectionCount() == 1 && f.relay.host()->received().size() == 1; }));
    f.clock.advance(59s);
    settle();
    EXPECT_EQ(f.host.connectionState().value(), ServerConnectionState::connecting);
    f.clock.advance(1s);
    EXPECT_EQ(failureAs<WebSocketTaskError>(std::move(connecting))->errorCase(), WebSocketTaskError::Case::timedOut);
    EXPECT_EQ(f.host.connectionState().value(), ServerConnectionState::disconnected);
    EXPECT_TRUE(spinUntil([&] { return consumer.ended; }));
}

TEST(RelayHostConnection, FailedFirstConnectEndsDisconnectedWithStreamsFinished)
{
    Fixture f;
    f.relay.setRejectsHosts(true);
    Consumer consumer(f.host.events());
    EXPECT_EQ(failureAs<RelayError>(f.host.connect("Mac", 28, std::nullopt))->errorCase(), RelayError::Case::disconnected);
    EXPECT_EQ(f.host.connectionState().value(), ServerConnectionState::disconnected);
    EXPECT_TRUE(spinUntil([&] { return consumer.ended; }));
    f.clock.advance(10s);
    settle();
    EXPECT_EQ(f.relay.hostConnectionCount(), 1u) << "a failed first connect never reopens";
}

TEST(RelayHostConnection, DisconnectDropsEveryClientThenEndsTheStreams)
{
    Fixture f;
    Consumer consumer(f.host.events());
    f.connect();
    f.connectClients({ clientA, clientB, clientC });
    f.host.disconnect();
    ASSERT_TRUE(spinUntil([&] { return consumer.ended; }));
    ASSERT_EQ(consumer.elements.size(), 6u);
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_TRUE(std::holds_alternative<HostEvent::Disconnected>(consumer.elements[i].value)) << i;
    EXPECT_TRUE(f.host.connectedClientIds().value().empty());
    EXPECT_FALSE(f.host.hostId().value());
    EXPECT_EQ(f.host.connectionState().value(), ServerConnectionState::disconnected);
    ASSERT_TRUE(spinUntil([&] { return f.relay.host()->clientCloseCode().has_value(); }));
    EXPECT_EQ(f.relay.host()->clientCloseCode(), 1001);
    f.host.disconnect(); // again: nothing
}

TEST(RelayHostConnection, PingsTenSecondsAfterRegistration)
{
    Fixture f;
    f.connect();
    f.clock.advance(9s);
    settle();
    EXPECT_EQ(f.relay.host()->pingCount(), 0u);
    // Between pings only the next one's alarm waits; a ping adds its pong's deadline.
    const auto alarmsBetweenPings = f.clock.pendingAlarmCount();
    f.clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return f.relay.host()->pingCount() == 1; }));
    // The pong must be back before the clock reaches its deadline, or the ping counts as lost.
    ASSERT_TRUE(spinUntil([&] { return f.clock.pendingAlarmCount() == alarmsBetweenPings; }));
    f.clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return f.relay.host()->pingCount() == 2; }));
    EXPECT_EQ(f.host.connectionState().value(), ServerConnectionState::connected);
}

TEST(RelayHostConnection, LossDropsTheClientsAndReopensAfterTheFirstBackoffDelay)
{
    enum class Loss { unansweredPing, closedSocket, droppedConnection };
    for (const auto loss : { Loss::unansweredPing, Loss::closedSocket, Loss::droppedConnection }) {
        Logger::Capture logs;
        Fixture f;
        Consumer consumer(f.host.events());
        f.connect();
        f.connectClients({ clientA, clientB });
        switch (loss) {
        case Loss::unansweredPing:
            f.relay.host()->setAnswersPings(false);
            f.clock.advance(10s);
            ASSERT_TRUE(spinUntil([&] { return f.relay.host()->pingCount() == 1; }));
            f.clock.advance(10s);
            break;
        case Loss::closedSocket: f.relay.host()->close(1000); break;
        case Loss::droppedConnection: f.relay.host()->abort(); break;
        }
        ASSERT_TRUE(spinUntil([&] { return f.host.connectionState().value() == ServerConnectionState::reconnecting; }));
        // The clients' disconnections reach the consumer through its own task, which may run
        // after the state has changed.
        EXPECT_TRUE(spinUntil([&] { return consumer.elements.size() >= 4u; }));
        EXPECT_EQ(consumer.elements.size(), 4u);
        EXPECT_TRUE(f.host.connectedClientIds().value().empty());
        EXPECT_FALSE(f.host.hostId().value());
        EXPECT_EQ(f.host.backoff().delay, 0.5);
        EXPECT_TRUE(logged(logs, loss == Loss::unansweredPing ? "Relay host ping failed: " : "Relay host receive loop ended: "));
        EXPECT_TRUE(logged(logs, "Relay host reconnecting in "));

        f.clock.advance(374ms);
        settle();
        EXPECT_EQ(f.relay.hostConnectionCount(), 1u);
        f.clock.advance(252ms);
        ASSERT_TRUE(spinUntil([&] { return f.host.connectionState().value() == ServerConnectionState::connected; }));
        EXPECT_EQ(f.relay.hostConnectionCount(), 2u);
        EXPECT_EQ(f.host.backoff().delay, 0);
        EXPECT_FALSE(consumer.ended) << "streams outlive a reopening";
        // The new socket's first ping comes ten seconds after its registration.
        f.clock.advance(10s);
        ASSERT_TRUE(spinUntil([&] { return f.relay.host()->pingCount() == 1; }));
    }
}

TEST(RelayHostConnection, RepeatedReopeningFailuresFollowTheBackoff)
{
    Logger::Capture logs;
    Fixture f;
    f.connect();
    f.relay.setRejectsHosts(true);
    f.relay.host()->close(1000);
    ASSERT_TRUE(spinUntil([&] { return f.host.connectionState().value() == ServerConnectionState::reconnecting; }));
    std::size_t connections = 1;
    for (const double stored : { 0.75, 1.125, 1.6875 }) {
        f.clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(stored / 1.5 * 1.25 + 0.001)));
        ASSERT_TRUE(spinUntil([&] { return f.relay.hostConnectionCount() == connections + 1 && f.host.backoff().delay == stored; })) << stored;
        ++connections;
        EXPECT_EQ(f.host.connectionState().value(), ServerConnectionState::reconnecting);
    }
    EXPECT_TRUE(logged(logs, "Relay host reconnect failed: "));
}

TEST(RelayHostConnection, DisconnectDuringAPendingReopeningMakesNoAttempt)
{
    Logger::Capture logs;
    Fixture f;
    Consumer consumer(f.host.events());
    f.connect();
    f.relay.host()->close(1000);
    ASSERT_TRUE(spinUntil([&] { return f.host.connectionState().value() == ServerConnectionState::reconnecting; }));
    f.host.disconnect();
    EXPECT_EQ(f.host.connectionState().value(), ServerConnectionState::disconnected);
    ASSERT_TRUE(spinUntil([&] { return consumer.ended; }));
    f.clock.advance(10s);
    settle();
    EXPECT_EQ(f.relay.hostConnectionCount(), 1u);
    EXPECT_FALSE(logged(logs, "Relay host reconnect failed"));
    EXPECT_EQ(f.host.backoff().delay, 0);
}

TEST(RelayHostConnection, WakeWhileConnectedPingsOnce)
{
    auto bus = test::SecretServiceHarness::start(test::SecretServiceHarness::Service::Absent);
    test::FakeLogind logind(bus->busAddress());
    ASSERT_TRUE(logind.isReady());

    Logger::Capture logs;
    Fixture f(bus->busAddress().toStdString());
    f.connect();
    settle();
    ASSERT_TRUE(logind.prepareForSleep(true)); // going to sleep: nothing
    ASSERT_TRUE(logind.prepareForSleep(false));
    ASSERT_TRUE(spinUntil([&] { return f.relay.host()->pingCount() == 1; }));
    EXPECT_TRUE(logged(logs, "System wake — checking relay host health"));
    settle();
    EXPECT_EQ(f.relay.host()->pingCount(), 1u);
    EXPECT_EQ(f.host.connectionState().value(), ServerConnectionState::connected);
}

} // namespace vorlix::relayHostIntegrationTests
