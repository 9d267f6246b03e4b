#include "AppServer/Connection/AppServerBridge.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "ProjectClient/Connection/RemoteAppClient.h"
#include "Net/LocalNetwork/BonjourTransport.h"
#include "ProjectProtocol/Connection/EncryptedTransport.h"

#include "AppServerTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::firstConnection;
using test::ServerFixture;
using test::spinUntil;

// A remote client and the real project server, each end encrypting over its end of one framed
// TCP connection on 127.0.0.1, as a relay client and the hosting Mac do over the relay.
TEST(EncryptedTransportIntegrationTests, ARemoteClientIsServedThroughEncryptionAndItsDisconnectClosesTheWholeStack)
{
    ServerFixture fixture;
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    auto outgoing = std::make_unique<QTcpSocket>();
    outgoing->connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(spinUntil([&] { return listener.hasPendingConnections(); }));
    QTcpSocket* accepted = listener.nextPendingConnection();
    accepted->setParent(nullptr);
    auto clientInner = std::make_shared<BonjourTransport>(std::move(outgoing));
    auto serverInner = std::make_shared<BonjourTransport>(std::unique_ptr<QTcpSocket>(accepted));

    auto serverKeys = EncryptedTransport::make(serverInner);
    auto clientKeys = EncryptedTransport::make(clientInner);
    std::shared_ptr<AppTransport> serverSide = awaitTask(std::move(serverKeys));
    std::shared_ptr<AppTransport> clientSide = awaitTask(std::move(clientKeys));
    auto serving = AppServerBridge::serve(serverSide, fixture.server->connectionOpener());

    AppServerHello hello;
    hello.protocolVersion = currentProtocolVersion;
    hello.deviceType = AppServerDeviceType::mac;
    hello.deviceName = "Laptop";
    hello.connectionSource = AppServerConnectionSource::Remote { AppInfo { "app.vorlix.vorlix", "7", "1.0", Platform::macOS } };
    auto connection = awaitTask(RemoteAppClient(clientSide, hello).connect());
    ASSERT_EQ(test::connections(*fixture.server).count(), 1u);

    awaitTask(connection->send(AppServerClientMessage::SubscribeResource { AppServerSubscriptionID("list"), "projectList", dataFromString("{}") }));
    ASSERT_TRUE(spinUntil([&] { return firstConnection(*fixture.server)->subscriptions.size() == 1; }));
    // The subscription's first message: the registry's snapshot.
    auto snapshot = awaitTask(connection->events().next());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(stringFromData(snapshot->wireEvent().payload), R"({"snapshot":{"_0":[]}})");
    fixture.server->fanOut().publish("projectList", std::string("through the boxes"));
    auto event = awaitTask(connection->events().next());
    ASSERT_TRUE(event);
    EXPECT_EQ(stringFromData(event->wireEvent().payload), "\"through the boxes\"");

    // The client closes its encrypted transport, which closes the TCP connection under it; the
    // server's end sees it and the bridge tears the connection down.
    awaitTask(connection->disconnect());
    awaitTask(std::move(serving));
    test::settle();
    EXPECT_TRUE(test::connections(*fixture.server).count() == 0);
}

} // namespace
} // namespace vorlix
