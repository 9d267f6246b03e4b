#include "Service/Relay/RelayClientConnection.h"
#include "Service/Relay/RelayHostConnection.h"
#include "Support/AwaitTask.h"
#include "Support/FakeRelay.h"
#include "Support/StreamCollector.h"

#include <gtest/gtest.h>

using namespace vorlix;
using vorlix::test::awaitTask;
using vorlix::test::spinUntil;
using HostEvent = RelayHostConnection::ClientEvent;
using ClientMessage = RelayClientConnection::Message;

namespace {

// Both ends of the relay, joined by the fake relay, which only moves frames between them.
struct Pair {
    vorlix::test::DrainEventsAtEnd drain;
    vorlix::test::FakeRelay relay { "tok", "mac-1" };
    RelayHostConnection host { VorlixClientEnvironment::makeLocal(relay.port()), "tok" };
    vorlix::test::StreamCollector<HostEvent> hostEvents { host.events() };

    Pair() { awaitTask(host.connect("Mac", 28, RelayHostDeviceType::macMini)); }

    // A client joined to the host, once the host has heard of it.
    RelayClientID join(RelayClientConnection& client)
    {
        const auto before = host.connectedClientIds().value();
        client.connect(RelayHostID { "mac-1" });
        EXPECT_TRUE(spinUntil([&] { return host.connectedClientIds().value().size() == before.size() + 1; }));
        for (const auto& id : host.connectedClientIds().value())
            if (!before.contains(id))
                return id;
        return {};
    }
};

} // namespace

TEST(RelayPair, HostAndClientExchangeDataAndTextFramesThroughTheRelay)
{
    Pair pair;
    RelayClientConnection client(VorlixClientEnvironment::makeLocal(pair.relay.port()), "tok");
    vorlix::test::StreamCollector<ClientMessage> received(client.messages());
    const auto id = pair.join(client);
    ASSERT_FALSE(id.rawValue.empty());

    awaitTask(client.send(Data { 0, 1, 255 }));
    awaitTask(client.send(std::string("hello")));
    awaitTask(client.send(Data {}));
    ASSERT_TRUE(spinUntil([&] { return pair.hostEvents.elements.size() == 4; }));
    EXPECT_EQ(pair.hostEvents.elements, (std::vector<HostEvent> {
                                            HostEvent { HostEvent::Connected { id } },
                                            HostEvent { HostEvent::DataFrame { id, Data { 0, 1, 255 } } },
                                            HostEvent { HostEvent::TextFrame { id, "hello" } },
                                            HostEvent { HostEvent::DataFrame { id, Data {} } },
                                        }));

    awaitTask(pair.host.send(id, Data { 9, 8 }));
    awaitTask(pair.host.send(id, std::string("hi back")));
    ASSERT_TRUE(spinUntil([&] { return received.elements.size() == 2; }));
    EXPECT_EQ(received.elements, (std::vector<ClientMessage> { Data { 9, 8 }, std::string("hi back") }));

    // The client leaving reaches the host as its disconnection.
    client.disconnect();
    ASSERT_TRUE(spinUntil([&] { return pair.hostEvents.elements.size() == 5; }));
    EXPECT_EQ(pair.hostEvents.elements.back(), (HostEvent { HostEvent::Disconnected { id } }));
    EXPECT_TRUE(pair.host.connectedClientIds().value().empty());
}

TEST(RelayPair, FramesOfTwoClientsStaySeparateAndTheHostLeavingEndsThem)
{
    Pair pair;
    RelayClientConnection first(VorlixClientEnvironment::makeLocal(pair.relay.port()), "tok");
    RelayClientConnection second(VorlixClientEnvironment::makeLocal(pair.relay.port()), "tok");
    vorlix::test::StreamCollector<ClientMessage> toFirst(first.messages());
    vorlix::test::StreamCollector<ClientMessage> toSecond(second.messages());
    const auto firstID = pair.join(first);
    const auto secondID = pair.join(second);
    ASSERT_NE(firstID, secondID);

    awaitTask(pair.host.send(secondID, std::string("for the second")));
    awaitTask(pair.host.send(firstID, std::string("for the first")));
    ASSERT_TRUE(spinUntil([&] { return toFirst.elements.size() == 1 && toSecond.elements.size() == 1; }));
    EXPECT_EQ(toFirst.elements, (std::vector<ClientMessage> { std::string("for the first") }));
    EXPECT_EQ(toSecond.elements, (std::vector<ClientMessage> { std::string("for the second") }));

    pair.host.disconnect();
    EXPECT_TRUE(spinUntil([&] { return toFirst.ended && toSecond.ended; }));
    EXPECT_EQ(first.connectionState().value(), ServerConnectionState::disconnected);
    EXPECT_EQ(second.connectionState().value(), ServerConnectionState::disconnected);
}
