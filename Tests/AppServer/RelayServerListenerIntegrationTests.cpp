#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Transport/RelayServerListener.h"

#include "AppServerTestSupport.h"
#include "RelayTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vorlix::relayServerListenerIntegrationTests {
namespace {

using test::awaitTask;
using test::FakeRelay;
using test::linesEqualTo;
using test::RelayClient;
using test::remoteHello;
using test::ServerFixture;
using test::settle;
using test::spinUntil;

const std::string token = "session-token-1";
const std::string strangerID = "11111111-2222-3333-4444-555555555555";

// A real project server hosted through the fake relay by a listener on a manual clock.
struct Hosting {
    test::DrainEventsAtEnd drain;
    FakeRelay relay { token };
    ServerFixture fixture { VorlixClientEnvironment::makeLocal(relay.port()) };
    ManualClock clock;
    int connectedCalls = 0;
    RelayServerListener listener;

    explicit Hosting(std::size_t budget = RelayServerListener::defaultClientByteBudget)
        : listener(fixture.server->connectionOpener(), [this] { ++connectedCalls; }, clock, budget)
    {
    }
    ~Hosting() { listener.stop(); }

    void start() { awaitTask(listener.start(VorlixClientEnvironment::makeLocal(relay.port()), token, "Mac")); }

    // A client through the relay, encrypted, past its hello.
    std::shared_ptr<AppServerConnection> connectClient(RelayClient& client)
    {
        return awaitTask(RemoteAppClient(client.encrypted(), remoteHello()).connect());
    }
    struct HeldClient {
        RelayClient client;
        std::shared_ptr<EncryptedTransport> encrypted;
        std::shared_ptr<AppServerConnection> connection;
    };
    // Starts hosting a server that takes the first request and no other until `release` is
    // set, and connects one client past its hello.
    HeldClient startHoldingRequests(Event release)
    {
        fixture.server->scriptedHandler = [release](AppServerClientMessage, AppServer::ConnectionID) -> Task<> {
            co_await release.wait();
        };
        start();
        RelayClient client(relay, token);
        auto encrypted = client.encrypted();
        auto connection = awaitTask(RemoteAppClient(encrypted, remoteHello()).connect());
        return { std::move(client), std::move(encrypted), std::move(connection) };
    }
    // The client's project-list subscription hears what the server publishes.
    void expectServed(const std::shared_ptr<AppServerConnection>& connection, const std::string& payload)
    {
        const AppServerSubscriptionID id("list-" + payload);
        awaitTask(connection->send(AppServerClientMessage::SubscribeResource { id, "projectList", dataFromString("{}") }));
        ASSERT_TRUE(spinUntil([&] {
            for (const auto& connectionID : test::connections(*fixture.server).connectionIDs())
                if (test::connections(*fixture.server).state(connectionID)->subscriptions.contains(id))
                    return true;
            return false;
        }));
        fixture.server->fanOut().publish("projectList", payload);
        // Past the subscription's first message, the registry's snapshot, and what earlier
        // subscriptions of the connection hear.
        while (true) {
            auto event = awaitTask(connection->events().next());
            ASSERT_TRUE(event);
            const auto text = stringFromData(event->wireEvent().payload);
            if (event->wireEvent().subscriptionID != id || text.rfind(R"({"snapshot")", 0) == 0)
                continue;
            EXPECT_EQ(text, "\"" + payload + "\"");
            break;
        }
    }
};

TEST(RelayServerListener, CountsTheClientsBeforeEachAndServesThemEncrypted)
{
    Logger::Capture logs;
    Hosting hosting;
    hosting.start();
    EXPECT_TRUE(logs.contains("Starting relay host 'Mac'"));
    EXPECT_TRUE(logs.contains("Relay host registered as host-1"));
    EXPECT_EQ(hosting.relay.metaMessages().size(), 1u);
    // A second start while hosting does nothing and says nothing.
    const auto linesBefore = logs.records().size();
    hosting.start();
    EXPECT_EQ(logs.records().size(), linesBefore);
    EXPECT_EQ(hosting.relay.hostConnectionCount(), 1u);

    RelayClient first(hosting.relay, token);
    ASSERT_TRUE(spinUntil([&] { return logs.contains("Relay client connected: " + first.id + " (active clients: 0)"); }));
    RelayClient second(hosting.relay, token);
    ASSERT_TRUE(spinUntil([&] { return logs.contains("Relay client connected: " + second.id + " (active clients: 1)"); }));
    EXPECT_EQ(hosting.connectedCalls, 2);

    auto firstConnection = hosting.connectClient(first);
    auto secondConnection = hosting.connectClient(second);
    EXPECT_EQ(test::connections(*hosting.fixture.server).count(), 2u);
    hosting.expectServed(firstConnection, "to the first");
    hosting.expectServed(secondConnection, "to both");

    // The relay carries only handshakes and boxes: no request is readable on the way.
    for (const auto& frame : hosting.relay.host()->received())
        EXPECT_EQ(frame.bytes.find("projectList"), std::string::npos);

    // A client leaving ends its connection only.
    first.connection->disconnect();
    ASSERT_TRUE(spinUntil([&] { return logs.contains("Relay client disconnected: " + first.id); }));
    ASSERT_TRUE(spinUntil([&] { return test::connections(*hosting.fixture.server).count() == 1; }));
    EXPECT_EQ(hosting.listener.clientBridgeCount(), 1u);
    hosting.expectServed(secondConnection, "still served");
}

TEST(RelayServerListener, FramesForAClientItDoesNotHoldAreLoggedAndDropped)
{
    Logger::Capture logs;
    Hosting hosting;
    hosting.start();
    hosting.relay.sendFrame(strangerID, true, "abc");
    hosting.relay.sendFrame(strangerID, false, "hello");
    ASSERT_TRUE(spinUntil([&] { return logs.contains("Text for unknown client " + strangerID); }));
    EXPECT_TRUE(logs.contains("Data for unknown client " + strangerID + " (3 bytes)"));
    EXPECT_EQ(hosting.listener.clientTransportCount(), 0u);
}

TEST(RelayServerListener, StopEndsEveryClientAndTheRegistration)
{
    Logger::Capture logs;
    Hosting hosting;
    hosting.start();
    std::vector<std::unique_ptr<RelayClient>> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(std::make_unique<RelayClient>(hosting.relay, token));
    ASSERT_TRUE(spinUntil([&] { return hosting.listener.clientBridgeCount() == 3; }));

    hosting.listener.stop();
    EXPECT_TRUE(logs.contains("Stopping relay host (3 active clients)"));
    EXPECT_EQ(hosting.listener.clientBridgeCount(), 0u);
    EXPECT_EQ(hosting.listener.clientTransportCount(), 0u);
    for (auto& client : clients)
        EXPECT_TRUE(spinUntil([&] { return client->connection->connectionState().value() == ServerConnectionState::disconnected; }));
    ASSERT_TRUE(spinUntil([&] { return hosting.relay.host()->clientCloseCode().has_value(); }));
    EXPECT_EQ(hosting.relay.host()->clientCloseCode(), 1001);

    // Stopped means stopped: a start registers anew.
    hosting.start();
    EXPECT_EQ(hosting.relay.hostConnectionCount(), 2u);
}

TEST(RelayServerListener, AFailedKeyExchangeEndsThatClientOnly)
{
    enum class Fault { silence, shortHandshake, laterVersion };
    struct Case {
        Fault fault;
        std::string description;
    };
    const Case cases[] = {
        { Fault::silence, "Encryption key exchange failed" },
        { Fault::shortHandshake, "Handshake size mismatch: expected 34 bytes, got 33" },
        { Fault::laterVersion, "Unsupported encryption version: peer=2, local=1" },
    };
    for (const auto& c : cases) {
        Logger::Capture logs;
        Hosting hosting;
        hosting.start();
        RelayClient good(hosting.relay, token);
        auto goodConnection = hosting.connectClient(good);
        RelayClient bad(hosting.relay, token);
        // The listener's side has sent its handshake, so its wait for the client's has begun.
        auto handshake = awaitTask(bad.transport->messages().next());
        ASSERT_TRUE(handshake) << c.description;
        EXPECT_EQ(handshake->size(), 34u) << c.description;
        switch (c.fault) {
        case Fault::silence:
            hosting.clock.advance(9s);
            settle();
            EXPECT_EQ(hosting.listener.clientTransportCount(), 2u) << c.description;
            hosting.clock.advance(1s);
            break;
        case Fault::shortHandshake: awaitTask(bad.transport->send(Data(33, 1))); break;
        case Fault::laterVersion: {
            Data later(34, 7);
            later[0] = 2;
            later[1] = 1;
            awaitTask(bad.transport->send(later));
            break;
        }
        }
        const auto line = "Key exchange failed for client " + bad.id + ": " + c.description;
        ASSERT_TRUE(spinUntil([&] { return logs.contains(line); })) << c.description;
        ASSERT_TRUE(spinUntil([&] { return hosting.listener.clientTransportCount() == 1; })) << c.description;
        // Its bridge stays until the relay says it left; the other client goes on.
        EXPECT_EQ(hosting.listener.clientBridgeCount(), 2u) << c.description;
        hosting.expectServed(goodConnection, "after a failed exchange");
        awaitTask(bad.transport->send(Data(5, 0)));
        ASSERT_TRUE(spinUntil([&] { return logs.contains("Data for unknown client " + bad.id + " (5 bytes)"); })) << c.description;
    }
}

TEST(RelayServerListener, AClientWhoseBytesWaitPastTheBudgetIsDropped)
{
    Logger::Capture logs;
    Hosting hosting(4096);
    Event release;
    auto held = hosting.startHoldingRequests(release);
    auto& client = held.client;
    auto& connection = held.connection;
    const auto request = [](int i) {
        return AppServerClientMessage::SubscribeResource { AppServerSubscriptionID("s" + std::to_string(i)), "projectList", dataFromString("{}") };
    };
    for (int i = 0; i < 60; ++i)
        awaitTask(connection->send(request(i)));
    ASSERT_TRUE(spinUntil([&] { return logs.contains("Dropping relay client " + client.id + ": more than 4096 bytes wait for the server"); }));
    EXPECT_EQ(hosting.listener.clientTransportCount(), 0u);
    release.set();
    ASSERT_TRUE(spinUntil([&] { return test::connections(*hosting.fixture.server).count() == 0; }));
    // Its later frames find no transport.
    awaitTask(client.transport->send(Data(3, 0)));
    EXPECT_TRUE(spinUntil([&] { return logs.contains("Data for unknown client " + client.id + " (3 bytes)"); }));

    // Bytes that could never fit are refused as they come off the relay, before any reading.
    RelayClient greedy(hosting.relay, token);
    ASSERT_TRUE(spinUntil([&] { return hosting.listener.clientTransportCount() == 1; }));
    awaitTask(greedy.transport->send(Data(4097, 1)));
    ASSERT_TRUE(spinUntil([&] { return logs.contains("Dropping relay client " + greedy.id + ": more than 4096 bytes wait for the server"); }));
    EXPECT_EQ(hosting.listener.clientTransportCount(), 0u);
    EXPECT_FALSE(logs.contains("Key exchange failed for client " + greedy.id));
}

TEST(RelayServerListener, ManyEmptyMessagesWaitingForABusyServerStillCountAgainstTheBudget)
{
    Logger::Capture logs;
    // Room for every box this client sends, counted by its bytes alone.
    Hosting hosting(64 * 1024);
    Event release;
    auto held = hosting.startHoldingRequests(release);
    awaitTask(held.connection->send(AppServerClientMessage::RefreshProjects {}));
    ASSERT_TRUE(spinUntil([&] { return test::connections(*hosting.fixture.server).count() == 1; }));
    // Each waiting message holds memory of its own even with no bytes in it: 2,000 of them
    // (56,000 bytes of boxes) behind the busy server must not wait for free.
    const std::string dropped = "Dropping relay client " + held.client.id + ": more than 65536 bytes wait for the server";
    for (int i = 0; i < 2000 && !logs.contains(dropped); ++i)
        awaitTask(held.encrypted->send(Data {}));
    EXPECT_TRUE(spinUntil([&] { return logs.contains(dropped); }));
    EXPECT_EQ(hosting.listener.clientTransportCount(), 0u);
    release.set();
}

TEST(RelayServerListener, BoxesThatDoNotOpenAreCountedAndWrittenAboutAtABoundedRate)
{
    Logger::Capture logs;
    Hosting hosting;
    hosting.start();
    RelayClient client(hosting.relay, token);
    auto connection = hosting.connectClient(client);
    const auto failureLines = [&] {
        std::size_t count = 0;
        for (const auto& record : logs.records())
            count += record.message.starts_with("Failed to decrypt message") ? 1 : 0;
        return count;
    };
    // Boxes below the encryption that its key does not open, as a broken peer or a meddling
    // carrier sends them.
    for (int i = 0; i < 50; ++i)
        awaitTask(client.transport->send(Data(40, std::uint8_t(i))));
    // Served after them, so every one of them has been read by then.
    hosting.expectServed(connection, "between bad boxes");
    EXPECT_EQ(failureLines(), 1u);

    hosting.clock.advance(EncryptedTransport::unopenedBoxReportInterval);
    awaitTask(client.transport->send(Data(40, 0)));
    ASSERT_TRUE(spinUntil([&] { return failureLines() == 2; }));
    EXPECT_TRUE(logs.contains("(50 messages failed since the last report)"));
    hosting.expectServed(connection, "after bad boxes");
}

} // namespace
} // namespace vorlix::relayServerListenerIntegrationTests
