// Runs inside run-in-local-network: the real project server hosts on a private local network
// with its own avahi daemon, and a client finds it with the browser and connects to it.
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"
#include "ProjectClient/Connection/BonjourBrowser.h"
#include "AppServer/Transport/BonjourServerListener.h"
#include "Service/Relay/RelayHostDeviceType.h"

#include "../AppServerTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace vorlix;
using vorlix::test::awaitTask;
using vorlix::test::firstConnection;
using vorlix::test::ServerFixture;
using vorlix::test::spinUntil;

namespace {

// Picks the entry by port, as the test sets no service name to look for. The first match is
// returned as a copy, so it stays usable after the browser's list changes; nullopt means no such
// server is listed at the moment.
std::optional<BonjourBrowser::DiscoveredServer> listedOnPort(const BonjourBrowser& browser, std::uint16_t port)
{
    for (const auto& server : browser.discoveredServers().value())
        if (server.endpoint.port == port)
            return server;
    return std::nullopt;
}

// The Remote source matters here: the test later checks that the server's own record of the
// connection holds that alternative.
AppServerHello tabletHello()
{
    AppServerHello hello;
    hello.deviceType = AppServerDeviceType::iPad;
    hello.deviceName = "Studio iPad";
    hello.connectionSource = AppServerConnectionSource::Remote { AppInfo { "app.vorlix.mobile", "12", "1.2", Platform::iOS } };
    return hello;
}

ProjectListSubscription::ServerMessage listOf(const std::string& projectID, const std::string& name)
{
    AppServerProjectRecord record;
    record.name = name;
    return ProjectListSubscription::ServerMessage::Upsert { AgentProjectID(projectID), record };
}

} // namespace

TEST(AppServerLocalHostingTests, AClientFoundOnTheNetworkIsServedAndStaysServedAfterHostingStops)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    server.startBonjourListener();
    BonjourServerListener* listener = server.bonjourListener();
    ASSERT_NE(listener, nullptr);
    // A second start must leave the running listener in place. The pointer is compared rather than
    // the port, so a replacement listener would fail even if it served equally well.
    server.startBonjourListener();
    EXPECT_EQ(server.bonjourListener(), listener);
    // Copied now because bonjourListener() is null after the stop, while the checks that the entry
    // and the open port are gone still need the number.
    const std::uint16_t port = listener->port();

    BonjourBrowser browser;
    browser.startBrowsing();
    std::optional<BonjourBrowser::DiscoveredServer> found;
    // Each pass assigns found again, so a successful wait leaves it holding the entry just seen.
    // It has to be an ASSERT, as found is dereferenced from here on.
    ASSERT_TRUE(spinUntil([&] { return (found = listedOnPort(browser, port)).has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(found->minProtocolVersion, currentProtocolVersion);
    EXPECT_EQ(found->maxProtocolVersion, currentProtocolVersion);
    EXPECT_EQ(found->deviceType, currentRelayHostDeviceType());

    // The client is built from the browsed entry alone, so the advertised address and port have to
    // be good enough to connect with; the listener's own port is not handed to it.
    auto client = BonjourBrowser::makeClient(*found, tabletHello());
    auto connection = awaitTask(client.connect(), std::chrono::seconds(20));
    auto projects = awaitTask(connection->subscribe(ProjectListSubscription {}));
    // Over a transport a request is on its way once sent; the server records it soon after.
    // The subscription's own snapshot comes first: what is published after it is applied on top.
    ASSERT_TRUE(spinUntil([&] {
        // The count is tested first, so firstConnection is asked for only once there is a
        // connection to return.
        return test::connections(server).count() == 1 && firstConnection(server)->subscriptions.size() == 1 && projects->state().hasReceivedSnapshot;
    }));
    const auto& source = firstConnection(server)->source.value;
    EXPECT_TRUE(std::holds_alternative<AppServerConnectionSource::Remote>(source));
    server.fanOut().publish(SubscriptionTraits<ProjectListSubscription>::kind, listOf("p1", "Weather"));
    ASSERT_TRUE(spinUntil([&] { return projects->state().projects.contains(AgentProjectID("p1")); }));
    EXPECT_EQ(projects->state().projects.at(AgentProjectID("p1")).name, "Weather");

    server.stopBonjourListener();
    EXPECT_EQ(server.bonjourListener(), nullptr);
    // The browser is still running, so the entry can only leave its list because the withdrawal
    // reached it over the network.
    EXPECT_TRUE(spinUntil([&] { return !listedOnPort(browser, port); }, std::chrono::seconds(20)));
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    // connectToHost moves the socket out of UnconnectedState, so finding it there again means the
    // attempt failed. The existing client is connected to the same port number all the while.
    EXPECT_TRUE(spinUntil([&] { return late.state() == QAbstractSocket::UnconnectedState; }));

    // The client accepted before the stop is still served.
    server.fanOut().publish(SubscriptionTraits<ProjectListSubscription>::kind, listOf("p2", "Notes"));
    // p2 arrives through the subscription made before the stop; nothing reconnects or subscribes
    // again in between.
    EXPECT_TRUE(spinUntil([&] { return projects->state().projects.contains(AgentProjectID("p2")); }));
    // The client leaves first and the server's count must fall to 0 before the fixture goes, so
    // the server is seen to notice the disconnect itself.
    awaitTask(connection->disconnect());
    EXPECT_TRUE(spinUntil([&] { return test::connections(server).count() == 0; }));
    browser.stopBrowsing();
    test::settle();
}

TEST(AppServerLocalHostingTests, StaysOffWhenNoListenerCanBeMade)
{
    // The bus library reads the bus address once per process, so this runs in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 when the start returned and left no listener, 1
    // when there is one. std::_Exit ends it on the spot, without running the fixture's destructor.
    EXPECT_EXIT(
        {
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
            auto fixture = std::make_unique<ServerFixture>();
            fixture->server->startBonjourListener();
            std::_Exit(fixture->server->bonjourListener() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
