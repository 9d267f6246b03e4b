#include "Net/LocalNetwork/BonjourTransport.h"

#include "Support/AwaitTask.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

using namespace vorlix;
using vorlix::test::awaitTask;
using vorlix::test::failureAs;
using vorlix::test::spinUntil;

namespace {

// A transport on one end of a real loopback connection and a raw socket on the other, so
// every byte on the wire is the test's to write or read.
struct RawPeerFixture {
    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;
    std::shared_ptr<BonjourTransport> transport;

    RawPeerFixture()
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        auto outgoing = std::make_unique<QTcpSocket>();
        outgoing->connectToHost(QHostAddress::LocalHost, server.serverPort());
        EXPECT_TRUE(spinUntil([&] { return server.hasPendingConnections(); }));
        peer.reset(server.nextPendingConnection());
        peer->setParent(nullptr);
        peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        EXPECT_TRUE(spinUntil([&] { return outgoing->state() == QAbstractSocket::ConnectedState; }));
        transport = std::make_shared<BonjourTransport>(std::move(outgoing));
    }

    // Hands the bytes to the system and lets the transport see them before anything else is
    // written, so each call arrives as its own segment.
    void write(const std::string& bytes)
    {
        peer->write(bytes.data(), qint64(bytes.size()));
        peer->flush();
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    std::vector<std::string> readAll()
    {
        std::vector<std::string> messages;
        while (auto message = awaitTask(transport->messages().next()))
            messages.emplace_back(message->begin(), message->end());
        return messages;
    }

    // Starts a send too large for the system to take while the peer reads nothing, so the rest
    // of its frame still waits in the transport's socket.
    Task<> sendHeldBack(const Data& message, std::stop_token stop = {})
    {
        peer->setReadBufferSize(64 * 1024);
        auto sending = transport->send(message, std::move(stop));
        QCoreApplication::processEvents();
        return sending;
    }

    std::string peerReads(std::size_t count)
    {
        EXPECT_TRUE(spinUntil([&] { return peer->bytesAvailable() >= qint64(count); }));
        return peer->read(qint64(count)).toStdString();
    }
};

std::string lengthPrefix(std::size_t length)
{
    const auto n = static_cast<std::uint32_t>(length);
    return std::string { char(n >> 24), char(n >> 16), char(n >> 8), char(n) };
}

std::string frame(const std::string& payload)
{
    return lengthPrefix(payload.size()) + payload;
}

Data bytes(const std::string& text)
{
    return Data(text.begin(), text.end());
}

// Bytes that differ from their neighbours, so a payload read from the wrong offset shows.
Data patterned(std::size_t size, std::uint8_t seed)
{
    Data data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = std::uint8_t((i * 31 + seed) % 251);
    return data;
}

// A transport on each end of a loopback connection.
std::pair<std::shared_ptr<BonjourTransport>, std::shared_ptr<BonjourTransport>> transportPair(QTcpServer& server)
{
    auto outgoing = std::make_unique<QTcpSocket>();
    outgoing->connectToHost(QHostAddress::LocalHost, server.serverPort());
    EXPECT_TRUE(spinUntil([&] { return server.hasPendingConnections() && outgoing->state() == QAbstractSocket::ConnectedState; }));
    std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
    accepted->setParent(nullptr);
    return { std::make_shared<BonjourTransport>(std::move(outgoing)), std::make_shared<BonjourTransport>(std::move(accepted)) };
}

// Large enough that the loopback connection's buffers cannot take it all while the peer does
// not read, so its send is still waiting.
constexpr std::size_t largerThanTheSystemTakes = 24u * 1024u * 1024u;

} // namespace

TEST(BonjourTransportTests, CutsTheIncomingByteStreamIntoWholeMessages)
{
    struct Case {
        const char* name;
        std::vector<std::string> segments; // written one after another, then the peer closes
        std::vector<std::string> expected;
    };
    const std::string header = frame("hello").substr(0, 4);
    const std::string largePayload(700 * 1024, 'q');
    const std::vector<Case> cases {
        { "a zero-length message and one after it", { frame("") + frame("after") }, { "", "after" } },
        { "a header split 2 + 2", { header.substr(0, 2), header.substr(2), "hello" }, { "hello" } },
        { "two frames in one segment", { frame("one") + frame("two") }, { "one", "two" } },
        { "a payload split across segments", { frame("abcdef").substr(0, 7), "def" }, { "abcdef" } },
        { "the peer closes inside a payload", { frame("kept") + frame("0123456789").substr(0, 9) }, { "kept" } },
        { "the peer closes inside a header", { frame("kept") + std::string("\0\0", 2) }, { "kept" } },
        { "a header above the limit ends the stream", { frame("kept") + "\x10\x00\x00\x01" + "x" }, { "kept" } },
        // More than the socket reads ahead and than one read from the system takes.
        { "a large frame just before the end", { frame(largePayload) }, { largePayload } },
        { "the peer closes inside a large payload", { frame("kept") + frame(largePayload).substr(0, 600 * 1024) }, { "kept" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeerFixture fixture;
        for (const auto& segment : c.segments)
            fixture.write(segment);
        fixture.peer->disconnectFromHost();
        EXPECT_EQ(fixture.readAll(), c.expected);
    }
}

TEST(BonjourTransportTests, CutsTheStreamRightWhereverTheSegmentsEnd)
{
    const std::vector<std::string> expected { "", "abc", std::string(40, 'p'), "z" };
    std::string stream;
    for (const auto& payload : expected)
        stream += frame(payload);
    // Every frame in one segment, then every place the stream can be cut in two.
    std::vector<std::vector<std::string>> splits { { stream } };
    for (std::size_t at = 1; at < stream.size(); ++at)
        splits.push_back({ stream.substr(0, at), stream.substr(at) });
    for (const auto& segments : splits) {
        SCOPED_TRACE("first segment of " + std::to_string(segments.front().size()) + " bytes");
        RawPeerFixture fixture;
        for (const auto& segment : segments)
            fixture.write(segment);
        fixture.peer->disconnectFromHost();
        EXPECT_EQ(fixture.readAll(), expected);
    }
}

TEST(BonjourTransportTests, SendsStartedTogetherArriveWholeAndInOrder)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    auto [client, serverSide] = transportPair(server);
    // Later frames are queued while earlier ones are still in the socket's buffer; the last is
    // larger than what the receiver sets aside from a header alone.
    const std::vector<Data> messages { patterned(1024 * 1024, 1), Data {}, patterned(300, 2), patterned(1024 * 1024, 3),
        patterned(20u * 1024u * 1024u + 7, 4) };
    std::vector<Task<>> sends;
    for (const auto& message : messages)
        sends.push_back(client->send(message));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        const auto received = awaitTask(serverSide->messages().next());
        ASSERT_TRUE(received);
        EXPECT_TRUE(*received == messages[i]) << "got " << received->size() << " bytes";
    }
    for (auto& send : sends)
        awaitTask(std::move(send));
}

TEST(BonjourTransportTests, AStoppedSendStillDeliversItsWholeFrame)
{
    RawPeerFixture fixture;
    const Data large = patterned(largerThanTheSystemTakes, 5);
    std::stop_source stop;
    auto stopped = fixture.sendHeldBack(large, stop.get_token());
    stop.request_stop();
    EXPECT_TRUE(failureAs<CancelledError>(std::move(stopped)));
    auto next = fixture.transport->send(bytes("next"));
    fixture.peer->setReadBufferSize(0);
    EXPECT_EQ(fixture.peerReads(4), lengthPrefix(large.size()));
    EXPECT_TRUE(bytes(fixture.peerReads(large.size())) == large);
    EXPECT_EQ(fixture.peerReads(8), frame("next"));
    awaitTask(std::move(next));
}

TEST(BonjourTransportTests, ASendStillWaitingFailsWhenTheTransportCloses)
{
    RawPeerFixture fixture;
    auto waiting = fixture.sendHeldBack(Data(largerThanTheSystemTakes, 'x'));
    awaitTask(fixture.transport->close());
    EXPECT_TRUE(failureAs<GenericError>(std::move(waiting)));
}

// A large message is not copied to be sent: the socket's buffer refers to the message's own
// bytes until it has written them. Whatever ends the send while they still wait there, the
// socket must never be left pointing at freed bytes (the sanitizer build reads them).
TEST(BonjourTransportTests, ASendWhoseBytesStillWaitEndsWithoutTheSocketLosingThem)
{
    // A stopped send whose peer then reads it all is AStoppedSendStillDeliversItsWholeFrame.
    enum class Ending { PeerDrops, StoppedThenReleased };
    struct Case {
        const char* name;
        Ending ending;
    };
    const std::vector<Case> cases {
        { "the peer drops the connection", Ending::PeerDrops },
        { "the send is stopped and the transport released", Ending::StoppedThenReleased },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeerFixture fixture;
        const Data large = patterned(largerThanTheSystemTakes, 6);
        std::stop_source stop;
        auto waiting = fixture.sendHeldBack(large, stop.get_token());
        switch (c.ending) {
        case Ending::PeerDrops:
            fixture.peer->abort();
            EXPECT_TRUE(failureAs<GenericError>(std::move(waiting)));
            EXPECT_EQ(awaitTask(fixture.transport->messages().next()), std::nullopt);
            break;
        case Ending::StoppedThenReleased: {
            stop.request_stop();
            EXPECT_TRUE(failureAs<CancelledError>(std::move(waiting)));
            fixture.transport.reset();
            // The peer sees the frame cut off where the connection went.
            fixture.peer->setReadBufferSize(0);
            EXPECT_TRUE(spinUntil([&] { return fixture.peer->state() == QAbstractSocket::UnconnectedState; }));
            const QByteArray got = fixture.peer->readAll();
            EXPECT_LT(std::size_t(got.size()), 4 + large.size());
            break;
        }
        }
    }
}

TEST(BonjourTransportTests, AHeaderAboveTheLimitDropsTheConnection)
{
    RawPeerFixture fixture;
    fixture.write("\xff\xff\xff\xff");
    EXPECT_EQ(awaitTask(fixture.transport->messages().next()), std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return fixture.peer->state() == QAbstractSocket::UnconnectedState; }));
}

TEST(BonjourTransportTests, FramesEachSentMessageWithItsBigEndianLength)
{
    RawPeerFixture fixture;
    awaitTask(fixture.transport->send(Data(300, 'x')));
    awaitTask(fixture.transport->send(Data {}));
    awaitTask(fixture.transport->send(bytes("ok")));
    EXPECT_EQ(fixture.peerReads(4), std::string("\x00\x00\x01\x2c", 4));
    EXPECT_EQ(fixture.peerReads(300), std::string(300, 'x'));
    EXPECT_EQ(fixture.peerReads(4), std::string(4, '\0'));
    EXPECT_EQ(fixture.peerReads(6), frame("ok"));
}

TEST(BonjourTransportTests, RefusesToSendAMessageAboveTheLimit)
{
    RawPeerFixture fixture;
    EXPECT_THROW(awaitTask(fixture.transport->send(Data(BonjourTransport::maximumMessageLength + 1))), GenericError);
    // Nothing of it went out: the next message is the first thing the peer sees.
    awaitTask(fixture.transport->send(bytes("next")));
    EXPECT_EQ(fixture.peerReads(8), frame("next"));
}

TEST(BonjourTransportTests, ClosingTwiceEndsTheStreamOnceAndLaterSendsFail)
{
    RawPeerFixture fixture;
    fixture.write(frame("before"));
    awaitTask(fixture.transport->close());
    awaitTask(fixture.transport->close());
    // A message delivered before the close stays readable; then the stream ends.
    EXPECT_EQ(fixture.readAll(), std::vector<std::string> { "before" });
    EXPECT_TRUE(spinUntil([&] { return fixture.peer->state() == QAbstractSocket::UnconnectedState
                                    || fixture.peer->bytesAvailable() == 0; }));
    EXPECT_THROW(awaitTask(fixture.transport->send(bytes("late"))), GenericError);
}

TEST(BonjourTransportTests, AStoppedCloseStillClosesAndEndsOnlyTheWait)
{
    RawPeerFixture fixture;
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(failureAs<CancelledError>(fixture.transport->close(stopped.get_token())));
    EXPECT_EQ(fixture.readAll(), std::vector<std::string> {});
    EXPECT_TRUE(spinUntil([&] { return fixture.peer->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_THROW(awaitTask(fixture.transport->send(bytes("late"))), GenericError);
}

TEST(BonjourTransportTests, ClosingAfterThePeerLeftDoesNotFail)
{
    RawPeerFixture fixture;
    fixture.peer->disconnectFromHost();
    EXPECT_EQ(fixture.readAll(), std::vector<std::string> {});
    awaitTask(fixture.transport->close());
    EXPECT_THROW(awaitTask(fixture.transport->send(bytes("late"))), GenericError);
}

TEST(BonjourTransportTests, TwoTransportsCarryMessagesBothWays)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    auto outgoing = std::make_unique<QTcpSocket>();
    outgoing->connectToHost(QHostAddress::LocalHost, server.serverPort());
    // Sent while still connecting: the transport waits for the connection.
    auto client = std::make_shared<BonjourTransport>(std::move(outgoing));
    auto sent = client->send(bytes("ping"));
    ASSERT_TRUE(spinUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket* accepted = server.nextPendingConnection();
    accepted->setParent(nullptr);
    auto serverSide = std::make_shared<BonjourTransport>(std::unique_ptr<QTcpSocket>(accepted));
    awaitTask(std::move(sent));
    EXPECT_EQ(awaitTask(serverSide->messages().next()), bytes("ping"));
    awaitTask(serverSide->send(bytes("pong")));
    EXPECT_EQ(awaitTask(client->messages().next()), bytes("pong"));
    awaitTask(serverSide->close());
    EXPECT_EQ(awaitTask(client->messages().next()), std::nullopt);
}

TEST(BonjourTransportTests, MessagesLargerThanTheSystemsSocketBuffersArriveWholeAndInOrder)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    auto outgoing = std::make_unique<QTcpSocket>();
    outgoing->connectToHost(QHostAddress::LocalHost, server.serverPort());
    auto client = std::make_shared<BonjourTransport>(std::move(outgoing));
    ASSERT_TRUE(spinUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket* accepted = server.nextPendingConnection();
    accepted->setParent(nullptr);
    auto serverSide = std::make_shared<BonjourTransport>(std::unique_ptr<QTcpSocket>(accepted));

    Data large(8 * 1024 * 1024 + 3);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = std::uint8_t(i * 7 + i / 4096);
    auto sending = serverSide->send(large);
    auto sendingSmall = serverSide->send(bytes("after"));
    EXPECT_EQ(awaitTask(client->messages().next()), large);
    EXPECT_EQ(awaitTask(client->messages().next()), bytes("after"));
    awaitTask(std::move(sending));
    awaitTask(std::move(sendingSmall));
    awaitTask(client->close());
    EXPECT_EQ(awaitTask(serverSide->messages().next()), std::nullopt);
}
