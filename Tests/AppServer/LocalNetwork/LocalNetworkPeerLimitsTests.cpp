// Runs inside run-in-local-network: the project server hosted by a real listener, and peers that
// speak the framing by hand over TCP, so they can stop anywhere in a frame, send faster than the
// server carries requests out, or open more connections than any client needs.
#include "AppServer/Connection/AppServerBridge.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Transport/BonjourServerListener.h"
#include "Base/JSON/JSONCodec.h"

#include "../AppServerTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace vorlix {
namespace {

using test::ServerFixture;
using test::settle;
using test::spinUntil;

QByteArray header(std::uint32_t length)
{
    const char bytes[4] = { char(length >> 24), char(length >> 16), char(length >> 8), char(length) };
    return QByteArray(bytes, 4);
}

QByteArray frame(const std::string& payload)
{
    return header(std::uint32_t(payload.size())) + QByteArray(payload.data(), qsizetype(payload.size()));
}

std::string helloText()
{
    AppServerHello hello;
    hello.deviceType = AppServerDeviceType::iPad;
    hello.deviceName = "Peer";
    hello.connectionSource = AppServerConnectionSource::Remote { AppInfo { "app.vorlix.mobile", "12", "1.2", Platform::iOS } };
    return JSONEncoder().encode(hello);
}

// A client that writes frames byte by byte as the test says, and reads nothing but the hello
// response.
struct RawPeer {
    QTcpSocket socket;

    enum class Expect { Accepted, Refused };

    explicit RawPeer(std::uint16_t port, Expect expect = Expect::Accepted)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        // A refused peer may be connected and dropped again before this looks.
        if (expect == Expect::Accepted) {
            EXPECT_TRUE(spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        }
    }
    void write(const QByteArray& bytes) { socket.write(bytes); }
    // Past the hello: the server has answered and opened the connection.
    void greet()
    {
        write(frame(helloText()));
        ASSERT_TRUE(spinUntil([&] {
            if (socket.bytesAvailable() < 4)
                return false;
            const QByteArray length = socket.peek(4);
            const auto size = (std::uint32_t(std::uint8_t(length[0])) << 24) | (std::uint32_t(std::uint8_t(length[1])) << 16)
                | (std::uint32_t(std::uint8_t(length[2])) << 8) | std::uint32_t(std::uint8_t(length[3]));
            return socket.bytesAvailable() >= 4 + qint64(size);
        })) << "no hello response";
    }
    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    bool wasDropped()
    {
        return spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    }
};

// The real project server behind a listener on the private network, on a manual clock.
struct Hosting {
    test::DrainEventsAtEnd drain;
    ServerFixture fixture;
    ManualClock clock;
    std::unique_ptr<BonjourServerListener> listener;
    // Requests the server has begun to carry out; each waits for `release`.
    std::shared_ptr<int> started = std::make_shared<int>(0);
    Event release;

    explicit Hosting(BonjourServerListener::Limits limits = {})
    {
        QPointer<AppServer> server(fixture.server.get());
        Clock* manual = &clock;
        auto serve = [server, manual](std::shared_ptr<AppTransport> transport) {
            return AppServerBridge::serve(std::move(transport), server ? server->connectionOpener() : WeakPort<ConnectionOpener> {}, {}, *manual);
        };
        listener = std::make_unique<BonjourServerListener>(std::move(serve), std::nullopt, 0, limits, clock);
        fixture.server->scriptedHandler = [started = started, release = release](AppServerClientMessage, AppServer::ConnectionID) -> Task<> {
            ++*started;
            co_await release.wait();
        };
    }
    ~Hosting()
    {
        release.set();
        listener.reset();
        settle();
    }
    std::uint16_t port() const { return listener->port(); }
};

BonjourServerListener::Limits smallBudget()
{
    BonjourServerListener::Limits limits;
    limits.byteBudget = 64 * 1024;
    return limits;
}

TEST(LocalNetworkPeerLimits, APeerWhoseRequestsWaitPastTheBudgetIsDropped)
{
    struct Case {
        std::string name;
        std::string request;
        int count;
    };
    std::string content(20000, 'a');
    std::string arrays = "[";
    for (int i = 0; i < 10000; ++i)
        arrays += "[],";
    arrays += "[]]";
    const Case cases[] = {
        // 26 bytes each, 26 KB in all: only what holding each one costs reaches the budget.
        { "many tiny requests", R"({"type":"refreshProjects"})", 1000 },
        { "a few requests with large contents",
            R"({"type":"writeFile","projectID":"p","path":"Notes.txt","content":")" + content + R"("})", 4 },
        // 30 KB of text that would take some 550 KB once parsed is charged at that.
        { "one request that is costly to decode", arrays, 1 },
    };
    for (const auto& c : cases) {
        Logger::Capture logs;
        Hosting hosting(smallBudget());
        RawPeer peer(hosting.port());
        peer.greet();
        peer.write(frame(R"({"type":"refreshProjects"})"));
        ASSERT_TRUE(spinUntil([&] { return *hosting.started == 1; })) << c.name;
        for (int i = 0; i < c.count; ++i)
            peer.write(frame(c.request));
        EXPECT_TRUE(peer.wasDropped()) << c.name;
        EXPECT_TRUE(logs.contains("Closing a local-network connection: more than 65536 bytes wait for the server")) << c.name;
        // What waited is dropped with the peer: the server carries out nothing more of it.
        hosting.release.set();
        EXPECT_TRUE(spinUntil([&] { return test::connections(*hosting.fixture.server).count() == 0; })) << c.name;
        EXPECT_EQ(*hosting.started, 1) << c.name;
    }
}

TEST(LocalNetworkPeerLimits, RequestsThatKeepWithinTheBudgetAreAllCarriedOut)
{
    Hosting hosting(smallBudget());
    RawPeer peer(hosting.port());
    peer.greet();
    for (int i = 0; i < 100; ++i)
        peer.write(frame(R"({"type":"refreshProjects"})"));
    ASSERT_TRUE(spinUntil([&] { return *hosting.started == 1; }));
    settle();
    hosting.release.set();
    EXPECT_TRUE(spinUntil([&] { return *hosting.started == 100; }));
    EXPECT_TRUE(peer.isConnected());
}

TEST(LocalNetworkPeerLimits, AFrameLongerThanAnyRequestEndsTheConnectionAtItsHeader)
{
    const std::uint32_t longest = BonjourServerListener::Limits {}.maximumRequestLength;
    for (const std::uint32_t length : { longest, longest + 1 }) {
        Hosting hosting;
        RawPeer peer(hosting.port());
        peer.greet();
        peer.write(header(length));
        if (length > longest) {
            EXPECT_TRUE(peer.wasDropped()) << length;
        } else {
            settle();
            EXPECT_TRUE(peer.isConnected()) << length;
        }
    }
}

TEST(LocalNetworkPeerLimits, AFrameThatStopsOrAHelloThatNeverComesEndsTheConnectionAtItsDeadline)
{
    struct Case {
        std::string name;
        bool greets;
        QByteArray bytes;
        // Still connected this long after the bytes, dropped two seconds later.
        std::chrono::seconds held;
    };
    const QByteArray request = frame(R"({"type":"refreshProjects"})");
    const Case cases[] = {
        { "a header cut short", true, request.left(2), 9s },
        { "a payload cut short", true, request.left(10), 9s },
        // Two MiB announced: eight seconds more at the slowest rate a peer is given.
        { "a long payload cut short", true, header(2u << 20) + QByteArray(1000, 'x'), 17s },
        { "no hello at all", false, QByteArray(), 14s },
    };
    for (const auto& c : cases) {
        Hosting hosting;
        RawPeer peer(hosting.port());
        if (c.greets)
            peer.greet();
        peer.write(c.bytes);
        settle();
        hosting.clock.advance(c.held);
        settle();
        EXPECT_TRUE(peer.isConnected()) << c.name;
        hosting.clock.advance(2s);
        EXPECT_TRUE(peer.wasDropped()) << c.name;
        EXPECT_TRUE(spinUntil([&] { return hosting.listener->connectionCount() == 0; })) << c.name;
    }
}

TEST(LocalNetworkPeerLimits, ARequestThatArrivesInPiecesWithinItsDeadlineIsServed)
{
    Hosting hosting;
    RawPeer peer(hosting.port());
    peer.greet();
    const QByteArray request = frame(R"({"type":"refreshProjects"})");
    peer.write(request.left(2));
    settle();
    hosting.clock.advance(5s);
    peer.write(request.mid(2, 8));
    settle();
    hosting.clock.advance(4s);
    peer.write(request.mid(10));
    ASSERT_TRUE(spinUntil([&] { return *hosting.started == 1; }));
    // The next request's deadline counts from its own first byte.
    hosting.clock.advance(30s);
    settle();
    EXPECT_TRUE(peer.isConnected());
}

TEST(LocalNetworkPeerLimits, ConnectionsPastTheCapAreRefusedUntilOneEnds)
{
    Logger::Capture logs;
    BonjourServerListener::Limits limits;
    limits.maximumConnections = 2;
    Hosting hosting(limits);
    auto first = std::make_unique<RawPeer>(hosting.port());
    RawPeer second(hosting.port());
    ASSERT_TRUE(spinUntil([&] { return hosting.listener->connectionCount() == 2; }));
    RawPeer refused(hosting.port(), RawPeer::Expect::Refused);
    RawPeer alsoRefused(hosting.port(), RawPeer::Expect::Refused);
    EXPECT_TRUE(refused.wasDropped());
    EXPECT_TRUE(alsoRefused.wasDropped());
    std::size_t refusals = 0;
    for (const auto& record : logs.records())
        refusals += record.message == "Refusing local-network connections: 2 are served already" ? 1 : 0;
    EXPECT_EQ(refusals, 1u);
    EXPECT_TRUE(first->isConnected());
    EXPECT_TRUE(second.isConnected());

    first.reset();
    ASSERT_TRUE(spinUntil([&] { return hosting.listener->connectionCount() == 1; }));
    RawPeer later(hosting.port());
    later.greet();
    EXPECT_TRUE(spinUntil([&] { return test::connections(*hosting.fixture.server).count() == 1; }));
    EXPECT_TRUE(later.isConnected());
}

} // namespace
} // namespace vorlix
