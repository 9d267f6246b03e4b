#include "ProjectClient/Connection/RelayTransport.h"
#include "Service/Relay/RelayHostConnection.h"

#include "RelayTestSupport.h"
#include "Support/StreamCollector.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"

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

    explicit Joined(std::size_t backlogLimit = RelayClientConnection::defaultConsumerBacklogLimit)
    {
        awaitTask(host.connect("Mac", 28, std::nullopt));
        client = std::make_unique<RelayClient>(relay, "tok", "host-1", backlogLimit);
        EXPECT_TRUE(spinUntil([&] { return host.connectedClientIds().value().size() == 1; }));
    }
    RelayClientID clientID() const { return RelayClientID { client->id }; }
};

// The host's end of one relay client's channel, as the relay listener serves it: that client's
// data frames in, sends to that client out.
class HostEnd : public AppTransport {
public:
    HostEnd(RelayHostConnection& host, RelayClientID client) : HostEnd(host, std::move(client), AsyncStream<Data>::makeStream()) { }

    Task<> send(Data message, std::stop_token stop = {}) override { return m_host.send(m_client, std::move(message), std::move(stop)); }
    AsyncStream<Data>& messages() override { return m_messages; }
    Task<> close(std::stop_token = {}) override
    {
        m_reading.cancel();
        m_continuation.finish();
        co_return;
    }

private:
    HostEnd(RelayHostConnection& host, RelayClientID client, std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream)
        : m_host(host)
        , m_client(std::move(client))
        , m_messages(std::move(stream.first))
        , m_continuation(std::move(stream.second))
    {
        auto events = std::make_shared<AsyncStream<HostEvent>>(host.events());
        m_reading = TaskHandle([events, id = m_client, out = m_continuation](std::stop_token stop) { return read(events, id, out, stop); });
    }

    static Task<> read(
        std::shared_ptr<AsyncStream<HostEvent>> events, RelayClientID client, AsyncStream<Data>::Continuation out, std::stop_token stop)
    {
        while (auto event = co_await events->next(stop)) {
            const auto* frame = std::get_if<HostEvent::DataFrame>(&event->value);
            if (frame && frame->clientId == client)
                out.yield(frame->payload);
        }
        out.finish();
    }

    RelayHostConnection& m_host;
    RelayClientID m_client;
    AsyncStream<Data> m_messages;
    AsyncStream<Data>::Continuation m_continuation;
    TaskHandle m_reading;
};

// A client that stops reading while the host sends holds no more than the relay connection's
// backlog limit, in the relay transport and in the encryption over it as the windows use it:
// once that much waits, the reader gets what was held, then the end, and the relay connection
// is let go.
TEST(RelayTransport, AReaderThatFallsBehindHoldsNoMoreThanTheBacklogLimit)
{
    constexpr std::size_t backlogLimit = 256 * 1024;
    constexpr std::size_t frameSize = 16 * 1024;
    constexpr int frameCount = 64;
    for (const bool encrypted : { false, true }) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        Logger::Capture capture;
        Joined joined(backlogLimit);
        auto hostEnd = std::make_shared<HostEnd>(joined.host, joined.clientID());
        std::shared_ptr<AppTransport> reader = joined.client->transport;
        std::shared_ptr<AppTransport> writer = hostEnd;
        if (encrypted) {
            auto makingHostSide = EncryptedTransport::make(hostEnd);
            reader = joined.client->encrypted();
            writer = awaitTask(std::move(makingHostSide));
        }
        for (int i = 0; i < frameCount; ++i)
            awaitTask(writer->send(Data(frameSize, static_cast<std::uint8_t>(i))));
        ASSERT_TRUE(spinUntil([&] { return capture.contains("Ending a reader of relay frames"); }, std::chrono::seconds(20)))
            << "everything sent was taken off the relay connection";

        std::vector<std::uint8_t> received;
        while (auto message = awaitTask(reader->messages().next())) {
            ASSERT_EQ(message->size(), frameSize);
            received.push_back(message->front());
        }
        ASSERT_FALSE(received.empty());
        EXPECT_LE(received.size(), backlogLimit / frameSize + 2) << "held past the limit";
        for (std::size_t i = 0; i < received.size(); ++i)
            EXPECT_EQ(received[i], i) << "what was held comes in order, from the first";
        EXPECT_EQ(joined.client->connection->connectionState().value(), ServerConnectionState::disconnected);
        EXPECT_TRUE(spinUntil([&] { return joined.host.connectedClientIds().value().empty(); }));
    }
}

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
