#include "AppServer/Transport/BonjourTransport.h"

#include "Support/AwaitTask.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vorlix;
using vorlix::test::awaitTask;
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

    std::string peerReads(std::size_t count)
    {
        EXPECT_TRUE(spinUntil([&] { return peer->bytesAvailable() >= qint64(count); }));
        return peer->read(qint64(count)).toStdString();
    }
};

std::string frame(const std::string& payload)
{
    const auto n = static_cast<std::uint32_t>(payload.size());
    return std::string { char(n >> 24), char(n >> 16), char(n >> 8), char(n) } + payload;
}

Data bytes(const std::string& text)
{
    return Data(text.begin(), text.end());
}

} // namespace

TEST(BonjourTransportTests, CutsTheIncomingByteStreamIntoWholeMessages)
{
    struct Case {
        const char* name;
        std::vector<std::string> segments; // written one after another, then the peer closes
        std::vector<std::string> expected;
    };
    const std::string header = frame("hello").substr(0, 4);
    const std::vector<Case> cases {
        { "a zero-length message and one after it", { frame("") + frame("after") }, { "", "after" } },
        { "a header split 2 + 2", { header.substr(0, 2), header.substr(2), "hello" }, { "hello" } },
        { "two frames in one segment", { frame("one") + frame("two") }, { "one", "two" } },
        { "a payload split across segments", { frame("abcdef").substr(0, 7), "def" }, { "abcdef" } },
        { "the peer closes inside a payload", { frame("kept") + frame("0123456789").substr(0, 9) }, { "kept" } },
        { "the peer closes inside a header", { frame("kept") + std::string("\0\0", 2) }, { "kept" } },
        { "a header above the limit ends the stream", { frame("kept") + "\x10\x00\x00\x01" + "x" }, { "kept" } },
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
