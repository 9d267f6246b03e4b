// The loopback server's guards, as a peer meets them on a real connection: another user of the
// machine, a request addressed to another host, a head or body past its cap, a connection that
// stalls, more connections than the server holds.
#include "Net/HTTPServer/LoopbackHTTPServer.h"
#include "Support/AnotherUser.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using vorlix::HTTPServerRequest;
using vorlix::HTTPServerResponse;
using vorlix::LoopbackHTTPServer;
using vorlix::test::spinUntil;

namespace {

// One connection, written to byte by byte as the test says, and what came back.
struct Peer {
    QTcpSocket socket;
    QByteArray received;
    bool connected = false;

    explicit Peer(quint16 port, const QHostAddress& address = QHostAddress::LocalHost)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::connected, [this] { connected = true; });
        socket.connectToHost(address, port);
        // A server that turns the connection away may have closed it again by the time we look.
        EXPECT_TRUE(spinUntil([this] { return connected; }));
    }
    void send(const QByteArray& bytes) { socket.write(bytes); }
    bool answered() { return spinUntil([this] { return received.contains("\r\n\r\n"); }); }
    int status() const { return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0; }
    bool closedByServer()
    {
        return spinUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; });
    }
};

QByteArray get(quint16 port, const QByteArray& host = {})
{
    return "GET /x HTTP/1.1\r\nHost: " + (host.isEmpty() ? "127.0.0.1:" + QByteArray::number(port) : host) + "\r\n\r\n";
}

LoopbackHTTPServer::Guards loopbackGuards()
{
    LoopbackHTTPServer::Guards guards;
    guards.loopbackHostOnly = true;
    return guards;
}

} // namespace

TEST(LoopbackHTTPServerGuards, AnswersOnlyRequestsAddressedToItsOwnLoopbackNamesAndPort)
{
    LoopbackHTTPServer server(0, LoopbackHTTPServer::Addresses::bothLoopbacks);
    server.setGuards(loopbackGuards());
    server.setHandler([](const HTTPServerRequest&) { return HTTPServerResponse::text(200, "yes"); });
    const QByteArray port = QByteArray::number(server.port());
    struct Case {
        QByteArray head;
        int status;
    };
    for (const Case& c : std::vector<Case> {
             { "Host: 127.0.0.1:" + port, 200 },
             { "Host: localhost:" + port, 200 },
             { "Host: LocalHost:" + port, 200 },
             { "Host: [::1]:" + port, 200 },
             // A page's DNS rebinding sends its own name; a neighbour's port or no port at all
             // names another server.
             { "Host: rebinding.example:" + port, 421 },
             { "Host: 127.0.0.1.rebinding.example:" + port, 421 },
             { "Host: 127.0.0.1:1", 421 },
             { "Host: 127.0.0.1", 421 },
             { "Host: localhost:" + port + "\r\nHost: rebinding.example", 421 },
             { "X-No-Host: 1", 421 },
         }) {
        SCOPED_TRACE(c.head.toStdString());
        Peer peer(server.port());
        peer.send("GET /x HTTP/1.1\r\n" + c.head + "\r\n\r\n");
        ASSERT_TRUE(peer.answered());
        EXPECT_EQ(peer.status(), c.status) << peer.received.toStdString();
    }
    EXPECT_EQ(server.requestCount(), 4u) << "a refused request reached the handler";

    // A websocket upgrade from another host is refused as any other request, never upgraded.
    server.setWebSocketRoute({ [](const HTTPServerRequest&) { return std::nullopt; }, [](const HTTPServerRequest&, auto) { FAIL(); } });
    Peer upgrade(server.port());
    upgrade.send("GET /stream HTTP/1.1\r\nHost: rebinding.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(upgrade.answered());
    EXPECT_EQ(upgrade.status(), 421);
    EXPECT_EQ(server.openWebSocketCount(), 0u);

    // The same port on ::1 is the server's too, answered alike.
    Peer overIPv6(server.port(), QHostAddress::LocalHostIPv6);
    overIPv6.send(get(server.port(), "[::1]:" + port));
    ASSERT_TRUE(overIPv6.answered());
    EXPECT_EQ(overIPv6.status(), 200);
}

TEST(LoopbackHTTPServerGuards, APortTakenOnEitherLoopbackAddressIsNotTheServers)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHostIPv6, 0));
    EXPECT_THROW(LoopbackHTTPServer(other.serverPort(), LoopbackHTTPServer::Addresses::bothLoopbacks), std::runtime_error);
    // One the system chooses is free on both.
    for (int round = 0; round < 5; ++round) {
        LoopbackHTTPServer chosen(0, LoopbackHTTPServer::Addresses::bothLoopbacks);
        QTcpServer probe;
        EXPECT_FALSE(probe.listen(QHostAddress::LocalHostIPv6, chosen.port()));
    }
}

TEST(LoopbackHTTPServerGuards, RefusesBodiesPastTheirCapBeforeReadingThem)
{
    LoopbackHTTPServer server;
    auto guards = loopbackGuards();
    guards.maxBodyBytes = 1000;
    server.setGuards(guards);
    // Requests without the token may carry less.
    server.setHeadCheck([](const HTTPServerRequest& head) {
        if (head.path == "/refused")
            return LoopbackHTTPServer::HeadDecision::refuse(HTTPServerResponse::text(401, "no"));
        return LoopbackHTTPServer::HeadDecision::inMemory(head.header("Authorization") == "Bearer t" ? 5000 : 100);
    });
    server.setHandler([](const HTTPServerRequest& request) { return HTTPServerResponse::text(200, std::to_string(request.body.size())); });
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
    struct Case {
        const char* name;
        QByteArray head;
        qsizetype bodySent;
        int status;
    };
    for (const Case& c : std::vector<Case> {
             { "a terabyte announced", "POST /x HTTP/1.1\r\nContent-Length: 1099511627776\r\n", 0, 413 },
             { "past the cap without the token", "POST /x HTTP/1.1\r\nContent-Length: 101\r\n", 0, 413 },
             { "within it", "POST /x HTTP/1.1\r\nContent-Length: 100\r\n", 100, 200 },
             // The head check's own cap for a request never passes the server's.
             { "past the server's cap with the token", "POST /x HTTP/1.1\r\nAuthorization: Bearer t\r\nContent-Length: 1001\r\n", 0, 413 },
             { "within it with the token", "POST /x HTTP/1.1\r\nAuthorization: Bearer t\r\nContent-Length: 1000\r\n", 1000, 200 },
             { "refused by the head check", "POST /refused HTTP/1.1\r\nContent-Length: 50\r\n", 0, 401 },
             // curl and git wait for 100 Continue: a refused body is never sent at all.
             { "waiting to be told to go on", "POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5000\r\n", 0, 413 },
         }) {
        SCOPED_TRACE(c.name);
        Peer peer(server.port());
        peer.send(c.head + host + "\r\n" + QByteArray(c.bodySent, 'b'));
        ASSERT_TRUE(peer.answered());
        EXPECT_EQ(peer.status(), c.status) << peer.received.toStdString();
        EXPECT_FALSE(peer.received.contains("100 Continue"));
        if (c.status != 200) {
            EXPECT_TRUE(peer.closedByServer());
        }
    }

    // A chunked body is counted as it comes, and stopped at the cap whatever its chunks say.
    for (const QByteArray& chunks : { QByteArray("40\r\n" + QByteArray(64, 'c') + "\r\n40\r\n" + QByteArray(64, 'c') + "\r\n0\r\n\r\n"),
             QByteArray("ffffffffffffffff\r\n") }) {
        Peer peer(server.port());
        peer.send("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n" + host + "\r\n" + chunks);
        ASSERT_TRUE(peer.answered());
        EXPECT_EQ(peer.status(), 413) << peer.received.toStdString();
        EXPECT_TRUE(peer.closedByServer());
    }
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST(LoopbackHTTPServerGuards, ABodySentToAFileIsReadFromThereAndGoesWithItsRequest)
{
    const auto folder = vorlix::test::temporaryRoot() / "bodies";
    std::filesystem::create_directories(folder);
    LoopbackHTTPServer server;
    server.setRecording(LoopbackHTTPServer::Recording::off);
    auto guards = loopbackGuards();
    // The server's cap for bodies kept in memory does not bound one that goes to a file.
    guards.maxBodyBytes = 10;
    guards.bodyFolder = folder;
    server.setGuards(guards);
    server.setHeadCheck([](const HTTPServerRequest&) { return LoopbackHTTPServer::HeadDecision::inFile(1 << 20); });
    std::string seen;
    std::filesystem::path file;
    server.setHandler([&](const HTTPServerRequest& request) {
        EXPECT_TRUE(request.body.empty());
        if (!request.bodyFile)
            return HTTPServerResponse::text(500, "no file");
        file = request.bodyFile->path();
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(request.bodyFile->size(), std::filesystem::file_size(file));
        std::ifstream in(file, std::ios::binary);
        seen.assign(std::istreambuf_iterator<char>(in), {});
        return HTTPServerResponse::text(200, "kept");
    });
    const QByteArray body(300 * 1024, 'p');
    Peer peer(server.port());
    peer.send("POST /push HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\nTransfer-Encoding: chunked\r\n\r\n"
        + QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n");
    ASSERT_TRUE(peer.answered());
    EXPECT_EQ(peer.status(), 200) << peer.received.toStdString();
    EXPECT_EQ(seen, body.toStdString());
    EXPECT_FALSE(file.empty());
    EXPECT_FALSE(std::filesystem::exists(file)) << "the body's file outlived its request";
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(LoopbackHTTPServerGuards, ClosesConnectionsWhoseHeadOrBodyStalls)
{
    LoopbackHTTPServer server;
    auto guards = loopbackGuards();
    guards.headTimeout = 300ms;
    guards.bodyTimeout = 300ms;
    server.setGuards(guards);
    server.setHandler([](const HTTPServerRequest&) { return HTTPServerResponse::text(200, "yes"); });
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";

    // Said nothing: closed without a word, as an unused keep-alive connection is.
    Peer silent(server.port());
    // Half a head: told it took too long.
    Peer halfHead(server.port());
    halfHead.send("GET /x HTTP/1.1\r\n" + host);
    // A body that stops coming.
    Peer halfBody(server.port());
    halfBody.send("POST /x HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\nabc");
    // Answered once, then idle.
    Peer idle(server.port());
    idle.send("GET /x HTTP/1.1\r\n" + host + "\r\n");
    ASSERT_TRUE(spinUntil([&] { return idle.received.endsWith("yes"); }));
    idle.received.clear();

    // A body that trickles in, each byte well within the deadline of the one before: the body
    // has one deadline, however it comes.
    Peer trickle(server.port());
    trickle.send("POST /x HTTP/1.1\r\n" + host + "Content-Length: 30\r\n\r\n");
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] { trickle.send("a"); });
    drip.start(50);

    for (Peer* peer : { &silent, &halfHead, &halfBody, &idle, &trickle })
        EXPECT_TRUE(peer->closedByServer());
    drip.stop();
    EXPECT_TRUE(silent.received.isEmpty());
    EXPECT_TRUE(idle.received.isEmpty());
    EXPECT_EQ(halfHead.status(), 408) << halfHead.received.toStdString();
    EXPECT_EQ(halfBody.status(), 408) << halfBody.received.toStdString();
    EXPECT_EQ(trickle.status(), 408) << trickle.received.toStdString();
    EXPECT_EQ(server.openConnectionCount(), 0u);
}

// The head check gives a request's body a deadline of its own (a large push takes longer than a
// call's body), which holds in place of the guards' one.
TEST(LoopbackHTTPServerGuards, ABodyGivenADeadlineOfItsOwnMayTakeThatLong)
{
    LoopbackHTTPServer server;
    auto guards = loopbackGuards();
    guards.bodyTimeout = 200ms;
    server.setGuards(guards);
    server.setHeadCheck([](const HTTPServerRequest& head) {
        auto decision = LoopbackHTTPServer::HeadDecision::inMemory(1024);
        if (head.path == "/long")
            decision.bodyTimeout = 5s;
        return decision;
    });
    server.setHandler([](const HTTPServerRequest& request) { return HTTPServerResponse::text(200, "got " + request.body); });
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
    Peer patient(server.port());
    patient.send("POST /long HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\n");
    // Ten bytes over half a second, well past the guards' deadline.
    int sent = 0;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        if (sent++ < 10)
            patient.send("b");
    });
    drip.start(50);
    EXPECT_TRUE(spinUntil([&] { return patient.received.endsWith("got bbbbbbbbbb"); }, 5s)) << patient.received.toStdString();
    EXPECT_EQ(patient.status(), 200);
}

TEST(LoopbackHTTPServerGuards, AnswersConnectionsPastItsCapAsBusyAndServesAgainWhenOneGoes)
{
    LoopbackHTTPServer server;
    auto guards = loopbackGuards();
    guards.maxConnections = 3;
    server.setGuards(guards);
    server.setHandler([](const HTTPServerRequest&) { return HTTPServerResponse::text(200, "yes"); });
    std::vector<std::unique_ptr<Peer>> held;
    for (int index = 0; index < 3; ++index)
        held.push_back(std::make_unique<Peer>(server.port()));
    ASSERT_TRUE(spinUntil([&] { return server.openConnectionCount() == 3; }));

    Peer turnedAway(server.port());
    ASSERT_TRUE(turnedAway.answered());
    EXPECT_EQ(turnedAway.status(), 503);
    EXPECT_TRUE(turnedAway.closedByServer());

    held.pop_back();
    ASSERT_TRUE(spinUntil([&] { return server.openConnectionCount() == 2; }));
    Peer served(server.port());
    served.send(get(server.port()));
    ASSERT_TRUE(served.answered());
    EXPECT_EQ(served.status(), 200);
}

TEST(LoopbackHTTPServerGuards, TurnsAwayConnectionsThatNoProcessOfThisUserMade)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to connect as another user";
    LoopbackHTTPServer server(0, LoopbackHTTPServer::Addresses::bothLoopbacks);
    auto guards = loopbackGuards();
    guards.sameUserOnly = true;
    server.setGuards(guards);
    server.setHandler([](const HTTPServerRequest&) { return HTTPServerResponse::text(200, "yes"); });

    const std::string request = get(server.port()).toStdString();
    EXPECT_EQ(vorlix::test::requestAsAnotherUser(server.port(), request), 0);
    EXPECT_EQ(vorlix::test::requestAsAnotherUser(server.port(), request, true), 0);
    EXPECT_EQ(server.requestCount(), 0u);

    // This user's own connections are served.
    Peer own(server.port());
    own.send(get(server.port()));
    ASSERT_TRUE(own.answered());
    EXPECT_EQ(own.status(), 200);

    // Without the guard the other user would have been answered: the check is what turned it away.
    server.setGuards(loopbackGuards());
    EXPECT_EQ(vorlix::test::requestAsAnotherUser(server.port(), request), 1);
}
