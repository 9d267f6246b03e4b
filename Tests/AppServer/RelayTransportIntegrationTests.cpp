#include "AppServer/Transport/RelayTransport.h"
#include "Client/Relay/RelayHostConnection.h"

#include "RelayTestSupport.h"
#include "Support/StreamCollector.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::failureAs;
using test::FakeRelay;
using test::RelayClient;
using test::spinUntil;
using HostEvent = RelayHostConnection::ClientEvent;

// A relay host on the fake relay, and one relay client's transport to it.
struct Joined {
    test::DrainEventsAtEnd drain;
    FakeRelay relay { "tok" };
    RelayHostConnection host { VorlixClientEnvironment::makeLocal(relay.port()), "tok" };
    test::StreamCollector<HostEvent> hostEvents { host.events() };
    std::unique_ptr<RelayClient> client;

    Joined()
    {
        awaitTask(host.connect("Mac", 28, std::nullopt));
        client = std::make_unique<RelayClient>(relay, "tok");
        EXPECT_TRUE(spinUntil([&] { return host.connectedClientIds().value().size() == 1; }));
    }
    RelayClientID clientID() const { return RelayClientID { client->id }; }
};

TEST(RelayTransport, CarriesEachFrameAsOneMessageAndTextAsItsBytes)
{
    Joined joined;
    awaitTask(joined.host.send(joined.clientID(), std::string("hi")));
    awaitTask(joined.host.send(joined.clientID(), Data { 0, 255 }));
    auto& messages = joined.client->transport->messages();
    EXPECT_EQ(awaitTask(messages.next()), (Data { 0x68, 0x69 }));
    EXPECT_EQ(awaitTask(messages.next()), (Data { 0, 255 }));

    awaitTask(joined.client->transport->send(Data { 1, 2, 3 }));
    ASSERT_TRUE(spinUntil([&] { return joined.hostEvents.elements.size() == 2; }));
    EXPECT_EQ(joined.hostEvents.elements[1], (HostEvent { HostEvent::DataFrame { joined.clientID(), Data { 1, 2, 3 } } }));
}

TEST(RelayTransport, CloseEndsTheMessagesAndLaterSendsFail)
{
    Joined joined;
    awaitTask(joined.client->transport->close());
    EXPECT_EQ(awaitTask(joined.client->transport->messages().next()), std::nullopt);
    EXPECT_EQ(joined.client->connection->connectionState().value(), ServerConnectionState::disconnected);
    EXPECT_EQ(failureAs<RelayError>(joined.client->transport->send(Data { 1 }))->errorCase(), RelayError::Case::notConnected);
    // The relay tells the host the client has gone.
    EXPECT_TRUE(spinUntil([&] { return joined.host.connectedClientIds().value().empty(); }));
}

TEST(RelayTransport, AStoppedCloseStillClosesAndEndsOnlyTheWait)
{
    Joined joined;
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(failureAs<CancelledError>(joined.client->transport->close(stopped.get_token())));
    EXPECT_EQ(awaitTask(joined.client->transport->messages().next()), std::nullopt);
    EXPECT_EQ(joined.client->connection->connectionState().value(), ServerConnectionState::disconnected);
    EXPECT_TRUE(spinUntil([&] { return joined.host.connectedClientIds().value().empty(); }));
}

TEST(RelayTransport, TheRelayDroppingTheSocketEndsTheMessages)
{
    Joined joined;
    joined.relay.closeClient(joined.client->id);
    EXPECT_EQ(awaitTask(joined.client->transport->messages().next()), std::nullopt);
    EXPECT_EQ(joined.client->connection->connectionState().value(), ServerConnectionState::disconnected);
}

} // namespace
} // namespace vorlix
