/*
 * Runs a real server against a fake relay and checks how relay hosting starts, fails, stops and
 * starts again, and that a remote client can use the server through it. Starting returns before
 * registration is done, so tests poll with spinUntil for what they expect and use settle() before
 * checking that nothing more happened. Whether a host is active is process-wide state, which is
 * why RelayHosting stops it at the end of each test.
 */
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"

#include "AppServerTestSupport.h"
#include "ProjectProtocol/ProtocolTestSupport.h"
#include "RelayTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::firstConnection;
using test::FakeRelay;
using test::linesEqualTo;
using test::RelayClient;
using test::remoteHello;
using test::ServerFixture;
using test::settle;
using test::spinUntil;

const std::string token = "session-token-1";

// A real project server whose service is the fake relay; the process-wide relay host is
// stopped when the test ends, whatever it did.
struct RelayHosting {
    // Members are destroyed in reverse order, so this one goes last, after the server and the
    // relay. The relay must come before the fixture, which needs its port.
    test::DrainEventsAtEnd drain;
    FakeRelay relay { token };
    ServerFixture fixture { VorlixClientEnvironment::makeLocal(relay.port()) };
    AppServer& server = *fixture.server;

    ~RelayHosting() { server.stopRelayHost(); }

    // The host count runs on across restarts and includes rejected connections, so a second start
    // waits for 2. The number of meta messages is expected to be 1 each time.
    bool registered(std::size_t hosts) const
    {
        return spinUntil([&] { return relay.hostConnectionCount() == hosts && relay.metaMessages().size() == 1; });
    }
};

TEST(AppServerRelayHosting, StartingTwiceRegistersOnceAndAStopLetsTheNextStartRegisterAnew)
{
    Logger::Capture logs;
    RelayHosting hosting;
    hosting.server.startRelayHost("Studio");
    hosting.server.startRelayHost("Studio");
    EXPECT_TRUE(AppServer::isRelayHostActive());
    ASSERT_TRUE(hosting.registered(1));
    // Gives a second registration, if the repeated start had caused one, time to arrive before the
    // count is checked again.
    settle();
    EXPECT_EQ(hosting.relay.hostConnectionCount(), 1u);
    EXPECT_EQ(linesEqualTo(logs, "Starting relay host 'Studio'"), 1u);
    EXPECT_EQ(JSON::parse(hosting.relay.metaMessages().at(0)).at("name"), "Studio");

    hosting.server.stopRelayHost();
    EXPECT_FALSE(AppServer::isRelayHostActive());
    hosting.server.stopRelayHost(); // nothing held: nothing to do
    hosting.server.startRelayHost("Studio");
    ASSERT_TRUE(hosting.registered(2));
    EXPECT_FALSE(logs.contains("Failed to start relay host"));
}

TEST(AppServerRelayHosting, AFailedStartIsLoggedAndALaterStartTriesAgain)
{
    Logger::Capture logs;
    RelayHosting hosting;
    hosting.relay.setRejectsHosts(true);
    hosting.server.startRelayHost("Mac");
    // The rejection arrives some time after the start call returns; the failed host must then
    // clear the active state by itself, or the later start would count as a repeat.
    ASSERT_TRUE(spinUntil([&] { return !AppServer::isRelayHostActive(); }));
    EXPECT_TRUE(logs.contains("Failed to start relay host: Disconnected from relay"));

    hosting.relay.setRejectsHosts(false);
    hosting.server.startRelayHost("Mac");
    ASSERT_TRUE(hosting.registered(2));
    EXPECT_TRUE(AppServer::isRelayHostActive());
}

TEST(AppServerRelayHosting, AStopDuringRegistrationKeepsTheListenerStartedAfterIt)
{
    Logger::Capture logs;
    RelayHosting hosting;
    // Leaves the first registration unanswered, so the stop below falls in the middle of it.
    hosting.relay.setAnswersRegistration(false);
    hosting.server.startRelayHost("Mac");
    ASSERT_TRUE(spinUntil([&] { return hosting.relay.hostConnectionCount() == 1 && hosting.relay.metaMessages().size() == 1; }));
    hosting.server.stopRelayHost();
    hosting.server.startRelayHost("Mac");
    // Once the second host has connected, settle() lets the end of the first start come through
    // late, which is when it could wrongly clear the new listener.
    ASSERT_TRUE(spinUntil([&] { return hosting.relay.hostConnectionCount() == 2; }));
    settle();
    // The first start's registration ended with the stop; that is neither a failure to report
    // nor a reason to let go of the second listener.
    EXPECT_TRUE(AppServer::isRelayHostActive());
    EXPECT_FALSE(logs.contains("Failed to start relay host"));
}

TEST(AppServerRelayHosting, ARemoteClientReachesTheProjectListThroughTheEncryptedRelay)
{
    RelayHosting hosting;
    int remoteConnections = 0;
    hosting.server.hosting().setOnRemoteConnection([&] { ++remoteConnections; });
    AppServerProjectRecord record;
    record.name = "Weather";
    hosting.server.projectRegistry().registerProject(AgentProject::ID("p-1"), record);
    hosting.server.startRelayHost("Mac");
    ASSERT_TRUE(spinUntil([&] { return hosting.relay.hostConnectionCount() == 1 && hosting.relay.host()->received().size() == 1; }));
    ASSERT_TRUE(spinUntil([] { return AppServer::isRelayHostActive(); }));

    RelayClient client(hosting.relay, token);
    auto connection = awaitTask(RemoteAppClient(client.encrypted(), remoteHello()).connect());
    EXPECT_EQ(remoteConnections, 1);
    ASSERT_EQ(test::connections(hosting.server).count(), 1u);
    EXPECT_EQ(firstConnection(hosting.server)->source, remoteHello().connectionSource);

    const AppServerSubscriptionID id("projects");
    awaitTask(connection->send(AppServerClientMessage::SubscribeResource { id, "projectList", dataFromString("{}") }));
    // Sending the request does not mean that the server has handled it. A snapshot published
    // before the subscription exists would reach nobody, and the wait for an event below would not
    // end.
    ASSERT_TRUE(spinUntil([&] { return firstConnection(hosting.server)->subscriptions.contains(id); }));
    // Published by hand, so the event does not depend on when the registry announces a change.
    hosting.server.fanOut().publish("projectList", ProjectListSubscription::ServerMessage(ProjectListSubscription::ServerMessage::Snapshot { hosting.server.projectRegistry().projects() }));
    auto event = awaitTask(connection->events().next());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->wireEvent().subscriptionID, id);
    const auto message = test::decodeWire<ProjectListSubscription::ServerMessage>(stringFromData(event->wireEvent().payload));
    const auto* snapshot = std::get_if<ProjectListSubscription::ServerMessage::Snapshot>(&message.value);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->projects, hosting.server.projectRegistry().projects());

    // Stopping the relay host ends the remote connection.
    hosting.server.stopRelayHost();
    // Both ends are checked: the server forgets the connection, and the client learns that it is
    // disconnected.
    EXPECT_TRUE(spinUntil([&] { return test::connections(hosting.server).count() == 0; }));
    EXPECT_TRUE(spinUntil([&] { return client.connection->connectionState().value() == ServerConnectionState::disconnected; }));
}

} // namespace
} // namespace vorlix
