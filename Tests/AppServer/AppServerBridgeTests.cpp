#include "AppServer/Connection/AppServerBridge.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "ProjectClient/Connection/RemoteAppClient.h"

#include "AppServerTestSupport.h"
#include "Support/AppServer/InMemoryTransport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"
#include "Base/Async/Event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix {
namespace {

using test::awaitTask;
using test::firstConnection;
using test::InMemoryTransport;
using test::ServerFixture;
using test::settle;
using test::spinUntil;

AppServerHello remoteHello(std::int64_t version = currentProtocolVersion)
{
    AppServerHello hello;
    hello.protocolVersion = version;
    hello.deviceType = AppServerDeviceType::iPhone;
    hello.deviceName = "Pocket";
    hello.connectionSource = AppServerConnectionSource::Remote { AppInfo { "app.vorlix.mobile", "12", "1.2", Platform::iOS } };
    return hello;
}

Data encoded(const auto& value)
{
    return dataFromString(JSONEncoder().encode(value));
}

// A bridge serving the server end of an in-memory pair; the test holds the client end.
struct Bridged {
    std::shared_ptr<InMemoryTransport> client;
    std::shared_ptr<InMemoryTransport> server;
    std::optional<Task<>> serving;

    Bridged(AppServer& appServer, Clock& clock = Clock::current())
    {
        auto [c, s] = InMemoryTransport::makePair();
        client = c;
        server = s;
        serving.emplace(AppServerBridge::serve(server, appServer.connectionOpener(), {}, clock));
    }
    void finish()
    {
        awaitTask(std::move(*serving));
        settle();
    }
};

TEST(AppServerBridgeTests, HellosThatCannotBeServedAreAnsweredOrLoggedAndOpenNothing)
{
    struct Case {
        const char* name;
        std::optional<AppServerHello> hello; // none: the client leaves without one
        std::optional<std::string> rejection;
        const char* logged;
    };
    AppServerHello local = remoteHello();
    local.connectionSource = AppServerConnectionSource::Local {};
    const std::vector<Case> cases {
        { "newer client", remoteHello(29), "Unsupported protocol version 29 (server is v28)", "Rejected client: protocol version 29 != 28" },
        { "remote claiming local", local, "Remote clients cannot connect as local", "claimed the local source" },
        { "gone before hello", std::nullopt, std::nullopt, "Client disconnected before sending Hello" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerFixture fixture;
        Logger::Capture capture;
        Bridged bridged(*fixture.server);
        if (c.hello)
            awaitTask(bridged.client->send(encoded(*c.hello)));
        else
            awaitTask(bridged.client->close());
        if (c.rejection) {
            auto answer = awaitTask(bridged.client->messages().next());
            ASSERT_TRUE(answer);
            auto response = JSONDecoder().decode<AppServerHelloResponse>(*answer);
            EXPECT_TRUE(response.rejected);
            EXPECT_EQ(response.protocolVersion, 28);
            EXPECT_EQ(response.rejectionReason, c.rejection);
        }
        bridged.finish();
        EXPECT_EQ(bridged.server->closeCount(), 1);
        EXPECT_TRUE(test::connections(*fixture.server).count() == 0);
        std::size_t matching = 0;
        for (const auto& record : capture.records())
            matching += record.message.find(c.logged) != std::string::npos;
        EXPECT_EQ(matching, 1u);
    }
}

TEST(AppServerBridgeTests, AClientThatSendsNoHelloIsDroppedAfterFifteenSeconds)
{
    ServerFixture fixture;
    ManualClock clock;
    Bridged bridged(*fixture.server, clock);
    ASSERT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() > 0; }));
    clock.advance(std::chrono::seconds(15));
    bridged.finish();
    EXPECT_EQ(bridged.server->closeCount(), 1);
    EXPECT_TRUE(test::connections(*fixture.server).count() == 0);
}

TEST(AppServerBridgeTests, ARemoteClientIsServedThroughTheRealServerAndClosesItOnce)
{
    ServerFixture fixture;
    Bridged bridged(*fixture.server);
    auto connection = awaitTask(RemoteAppClient(bridged.client, remoteHello()).connect());
    ASSERT_EQ(test::connections(*fixture.server).count(), 1u);
    EXPECT_EQ(firstConnection(*fixture.server)->source, remoteHello().connectionSource);

    // Not a request: skipped and logged, and the next one is served.
    std::optional<Logger::Capture> capture(std::in_place);
    awaitTask(bridged.client->send(dataFromString("[1,2")));
    const AppServerSubscriptionID id("list");
    awaitTask(connection->send(AppServerClientMessage::SubscribeResource { id, "projectList", dataFromString("{}") }));
    // A remote send returns once the transport took it; the server records it soon after.
    ASSERT_TRUE(spinUntil([&] { return firstConnection(*fixture.server)->subscriptions.size() == 1; }));
    EXPECT_TRUE(capture->contains("Dropped a request that does not decode")) << "the drop is logged";
    capture.reset();
    // The subscription's first message, the registry as it is.
    auto snapshot = awaitTask(connection->events().next());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(stringFromData(snapshot->wireEvent().payload), R"({"snapshot":{"_0":[]}})");

    // Events made while the bridge's send to the client is held leave later, one message
    // each, in order.
    bridged.server->stallSends();
    fixture.server->fanOut().publish("projectList", std::string("e1"));
    ASSERT_TRUE(spinUntil([&] { return bridged.server->stalledSendCount() == 1; }));
    fixture.server->fanOut().publish("projectList", std::string("e2"));
    fixture.server->fanOut().publish("projectList", std::string("e3"));
    settle();
    bridged.server->resumeSends();
    std::vector<std::string> received;
    while (received.size() < 3) {
        auto event = awaitTask(connection->events().next());
        ASSERT_TRUE(event);
        received.push_back(stringFromData(event->wireEvent().payload));
    }
    EXPECT_EQ(received, (std::vector<std::string> { "\"e1\"", "\"e2\"", "\"e3\"" }));
    EXPECT_EQ(bridged.server->deliveredCount(), 5u); // the hello response, the snapshot and three events

    awaitTask(connection->disconnect());
    bridged.finish();
    EXPECT_TRUE(test::connections(*fixture.server).count() == 0);
    EXPECT_EQ(bridged.server->closeCount(), 1);
    EXPECT_EQ(bridged.client->closeCount(), 1);
}

TEST(AppServerBridgeTests, AClientThatStopsReadingIsDroppedOnceItsEventsPassTheBudget)
{
    ServerFixture fixture;
    Logger::Capture capture;
    auto [client, server] = InMemoryTransport::makePair();
    auto serving = AppServerBridge::serveWithBudget(server, fixture.server->connectionOpener(), 8);
    auto connection = awaitTask(RemoteAppClient(client, remoteHello()).connect());
    awaitTask(connection->send(AppServerClientMessage::SubscribeResource { AppServerSubscriptionID("s"), "projectList", dataFromString("{}") }));
    ASSERT_TRUE(spinUntil([&] { return firstConnection(*fixture.server)->subscriptions.size() == 1; }));
    // The subscription's snapshot, alone past the budget, has reached the client before the
    // sends stall: only the events published afterwards wait.
    auto snapshot = awaitTask(connection->events().next());
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(stringFromData(snapshot->wireEvent().payload).starts_with(R"({"snapshot":)"));
    server->stallSends();
    fixture.server->fanOut().publish("projectList", std::string("first"));
    ASSERT_TRUE(spinUntil([&] { return server->stalledSendCount() == 1; }));
    fixture.server->fanOut().publish("projectList", std::string("0123456789"));
    awaitTask(std::move(serving));
    EXPECT_TRUE(capture.contains("bytes of events wait for it"));
    EXPECT_TRUE(test::connections(*fixture.server).count() == 0);
    EXPECT_EQ(server->closeCount(), 1);
    settle();
}

// A client that creates a project while the service is slow, asks to delete it and leaves:
// the delete, still waiting behind the creation when the client went, is never carried out.
TEST(AppServerBridgeTests, RequestsStillWaitingWhenTheClientLeavesAreDropped)
{
    ServerFixture fixture;
    Event serviceAnswers;
    auto handled = std::make_shared<std::vector<std::string>>();
    fixture.server->scriptedHandler = [handled, serviceAnswers](AppServerClientMessage message, AppServer::ConnectionID) -> Task<> {
        const std::string type(AppServerClientMessage::typeName(message.type()));
        handled->push_back("start " + type);
        if (type == "createProject")
            co_await serviceAnswers.wait();
        handled->push_back("end " + type);
    };
    Bridged bridged(*fixture.server);
    auto connection = awaitTask(RemoteAppClient(bridged.client, remoteHello()).connect());
    awaitTask(connection->send(AppServerClientMessage::CreateProject { AgentProject::ID("p1"), "App" }));
    ASSERT_TRUE(spinUntil([&] { return handled->size() == 1; }));
    awaitTask(connection->send(AppServerClientMessage::DeleteProject { AgentProject::ID("p1") }));
    awaitTask(connection->send(AppServerClientMessage::RefreshProjects {}));
    awaitTask(bridged.client->close());
    settle();

    serviceAnswers.set();
    bridged.finish();
    EXPECT_EQ(*handled, (std::vector<std::string> { "start createProject", "end createProject" }));
    EXPECT_TRUE(test::connections(*fixture.server).count() == 0);
    EXPECT_EQ(bridged.server->closeCount(), 1);
}

} // namespace
} // namespace vorlix
