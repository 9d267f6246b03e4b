// The local service's program as what it is to everyone else on the machine: a set of loopback
// ports that every user and every web page in a browser can reach. Another user gets no answer
// at all, a page's rebound name none either, a body is refused before it is read unless the
// account's credential came with it, stalled connections do not starve it, and the model's
// pass-through keeps to the provider's address.
#include "LocalService/LocalServiceProgram.h"
#include "Support/AnotherUser.h"
#include "Support/FakeMessagesServer.h"
#include "Support/FakeResponsesServer.h"
#include "Support/Files.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>

using namespace vorlix;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using namespace vorlix::test::serviceProgram;

// Bytes written to a fresh connection exactly as given, and what the service said back by the
// time its head was in or it closed the connection.
struct RawAnswer {
    int status = 0;
    QByteArray bytes;
    bool closed = false;
};

RawAnswer rawRequest(quint16 port, const QByteArray& bytes, std::chrono::milliseconds patience = 10s)
{
    QTcpSocket socket;
    RawAnswer answer;
    bool connected = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer.bytes += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::connected, [&] { connected = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A connection turned away may be closed again by the time we look.
    if (!test::spinUntil([&] { return connected; }, patience))
        return answer;
    socket.write(bytes);
    test::spinUntil([&] { return answer.bytes.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState; }, patience);
    answer.closed = socket.state() == QAbstractSocket::UnconnectedState;
    if (answer.bytes.startsWith("HTTP/1.1 "))
        answer.status = answer.bytes.mid(9, 3).toInt();
    return answer;
}

QByteArray host(quint16 port)
{
    return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
}

QByteArray signInQuery()
{
    return QByteArray::fromStdString("redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=s&code_challenge=" + challengeOf(verifier)
        + "&code_challenge_method=S256");
}

// Another user of the machine would otherwise sign in as this user (the sign-in gives its code
// to whoever asks with a challenge of their own) and then clone every repository and spend the
// provider's key: the service does not answer anyone but its own user's processes.
TEST_F(LocalServiceProgram, AnotherUserOfTheMachineIsNotAnsweredAtAll)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to connect as another user";
    start();
    const std::string signIn = "GET /authenticate?" + signInQuery().toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1:";
    for (const quint16 port : { m_port, m_webPort }) {
        SCOPED_TRACE(port);
        EXPECT_EQ(test::requestAsAnotherUser(port, signIn + std::to_string(port) + "\r\n\r\n"), 0);
        EXPECT_EQ(test::requestAsAnotherUser(port, "GET /repo/sample-project/info/refs?service=git-upload-pack HTTP/1.1\r\nHost: 127.0.0.1:"
                                       + std::to_string(port) + "\r\n\r\n"),
            0);
    }
    // This user's own app is served as before.
    EXPECT_EQ(pressContinue(signInQuery().toStdString()).status, 302);
}

TEST_F(LocalServiceProgram, RefusesABodyBeforeReadingItWhenItIsLargerThanItsRequestMayCarry)
{
    start();
    const std::string token = signIn();
    ASSERT_FALSE(token.empty());
    const QByteArray bearer = QByteArray::fromStdString("Authorization: Bearer " + token + "\r\n");
    struct Case {
        const char* name;
        QByteArray head;
        int status;
    };
    for (const Case& c : std::vector<Case> {
             // A web page's no-cors POST carries no token.
             { "a terabyte to the launch check", "POST /launch HTTP/1.1\r\nContent-Length: 1099511627776\r\n", 413 },
             { "more than a signed-out request holds", "POST /users/handoff-codes/exchange HTTP/1.1\r\nContent-Length: 70000\r\n", 413 },
             { "chunked, announcing a terabyte", "POST /launch HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10000000000\r\n", 413 },
             { "more than any request of the app, with the token",
                 "POST /users/me/instructions HTTP/1.1\r\n" + bearer + "Content-Length: 70000000\r\n", 413 },
             { "a push without the token", "POST /repo/sample-project/git-receive-pack HTTP/1.1\r\nContent-Length: 1099511627776\r\n", 401 },
         }) {
        SCOPED_TRACE(c.name);
        QByteArray request = c.head;
        if (!request.contains("\r\n\r\n"))
            request += host(m_port) + "\r\n";
        else
            request.insert(request.indexOf("\r\n") + 2, host(m_port));
        const RawAnswer answer = rawRequest(m_port, request);
        EXPECT_EQ(answer.status, c.status) << answer.bytes.toStdString();
    }

    // What the app does send, with its token, is taken whole.
    const std::string instructions(2 * 1024 * 1024, 'i');
    const Reply changed = send("POST", "/users/me/instructions", JSON({ { "instructions", instructions } }).dump(), token);
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(JSON::parse(get("/users/me", token).body)["user"]["instructions"], instructions);
}

// A push is not held in memory, so it is not bound by what a request may carry there: the app's
// git pushes a project's whole history as one pack.
TEST_F(LocalServiceProgram, TakesAPushLargerThanAnyRequestHeldInMemory)
{
    start();
    const std::string token = signIn();
    const std::string header = "http.extraHeader=Authorization: Bearer " + token;
    const fs::path root = test::temporaryRoot();
    ASSERT_TRUE(git(root, { "-c", header, "clone", "-q", repositoryURL(), "clone" }).status.isSuccess());
    {
        // Random bytes: git cannot make the pack smaller than the file.
        std::ofstream out(root / "clone" / "large.bin", std::ios::binary);
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(1024 * 1024 / 8);
        for (int megabyte = 0; megabyte < 72; ++megabyte) {
            for (auto& word : block)
                word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    ASSERT_TRUE(git(root / "clone", { "add", "large.bin" }).status.isSuccess());
    ASSERT_TRUE(git(root / "clone", { "-c", "core.compression=0", "commit", "-q", "-m", "Add a large file" }).status.isSuccess());
    const auto pushed = git(root / "clone", { "-c", header, "-c", "pack.compression=0", "push", "-q", "origin", "main" });
    ASSERT_TRUE(pushed.status.isSuccess()) << pushed.standardError;
    const auto again = git(root, { "-c", header, "clone", "-q", repositoryURL(), "again" });
    ASSERT_TRUE(again.status.isSuccess()) << again.standardError;
    EXPECT_EQ(fs::file_size(root / "again" / "large.bin"), std::uintmax_t(72) * 1024 * 1024);
    // Nothing of it is left beside the data once it is in the repository.
    EXPECT_TRUE(fs::is_empty(m_data / "incoming"));
}

// A page that rebinds its own name to 127.0.0.1 reaches the port, but it sends its own name.
TEST_F(LocalServiceProgram, AnswersOnlyRequestsAddressedToThisMachine)
{
    start();
    for (const quint16 port : { m_port, m_webPort }) {
        SCOPED_TRACE(port);
        const QByteArray ownPort = QByteArray::number(port);
        for (const QByteArray& path : { QByteArray("/"), "/authenticate?" + signInQuery(), QByteArray("/launch") }) {
            SCOPED_TRACE(path.toStdString());
            const RawAnswer rebound = rawRequest(port, "GET " + path + " HTTP/1.1\r\nHost: rebinding.example:" + ownPort + "\r\n\r\n");
            EXPECT_EQ(rebound.status, 421) << rebound.bytes.toStdString();
        }
        for (const QByteArray& name : { "127.0.0.1:" + ownPort, "localhost:" + ownPort, "[::1]:" + ownPort }) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(rawRequest(port, "GET / HTTP/1.1\r\nHost: " + name + "\r\n\r\n").status, 200);
        }
    }
    // The classic projects' streams are refused alike, before any upgrade.
    const RawAnswer stream = rawRequest(m_port,
        "GET /projects/sample-classic-project/stream/edit HTTP/1.1\r\nHost: rebinding.example:" + QByteArray::number(m_port)
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(stream.status, 421) << stream.bytes.toStdString();
}

// More half-sent connections than a desktop session lets a program hold files (1024) once left
// the service unable to accept anyone; now it turns newcomers away at once while it is full and
// drops the stalled ones when their time is up.
TEST_F(LocalServiceProgram, HalfSentConnectionsDoNotStopItAnswering)
{
    rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4096 && files.rlim_max >= 4096) {
        files.rlim_cur = 4096;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    ASSERT_GE(files.rlim_cur, 2048u) << "the test itself holds more connections than this";
    m_launcher = { "prlimit", "--nofile=1024:1024", "--" };
    start();

    std::vector<int> stalled;
    const std::string halfHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\nX-Never: ends";
    for (int index = 0; index < 1100; ++index) {
        const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(connection, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        stalled.push_back(connection);
        // Let the service take them as they come.
        if (index % 50 == 49)
            test::spinUntil([] { return false; }, 20ms);
    }
    for (const int connection : stalled) {
        pollfd ready { connection, POLLOUT, 0 };
        ::poll(&ready, 1, 1000);
        [[maybe_unused]] const auto sent = ::send(connection, halfHead.data(), halfHead.size(), MSG_NOSIGNAL);
    }

    // Full, it says so at once rather than leaving the newcomer waiting.
    const RawAnswer busy = rawRequest(m_port, "GET / HTTP/1.1\r\n" + host(m_port) + "\r\n", 5s);
    EXPECT_NE(busy.status, 0) << "no answer while the stalled connections are held";
    // Once the stalled heads' time is up, it serves again.
    EXPECT_TRUE(test::spinUntil([&] { return rawRequest(m_port, "GET / HTTP/1.1\r\n" + host(m_port) + "\r\n", 2s).status == 200; }, 40s))
        << "the service did not answer again";
    for (const int connection : stalled)
        ::close(connection);
}

// The provider's key goes with every request the pass-through sends, so it sends none outside
// the provider's own address: "/openai/../../admin" was "/admin" at the provider.
TEST_F(LocalServiceProgram, ThePassThroughSendsTheKeyOnlyBelowTheProvidersAddress)
{
    test::FakeMessagesServer messages;
    test::FakeResponsesServer responses;
    messages.enqueue(test::FakeMessagesServer::text("Hello from the provider", 1));
    m_environment = Process::Environment::current();
    m_environment->set("ANTHROPIC_API_KEY", "sk-provider-key-of-the-path-test");
    m_environment->set("OPENAI_API_KEY", "sk-openai-key-of-the-path-test");
    start({ "--model-url", messages.baseURL(), "--responses-url", responses.baseURL() });
    const std::string token = signIn();
    const QByteArray bearer = QByteArray::fromStdString("Authorization: Bearer " + token + "\r\n");
    for (const QByteArray& target : { QByteArray("/anthropic/../../admin"), QByteArray("/anthropic/v1/../../admin"),
             QByteArray("/anthropic/v1/%2e%2e/%2E%2E/admin"), QByteArray("/anthropic/v1/..%2f..%2fadmin"), QByteArray("/openai/../../admin"),
             QByteArray("/openai/v1/%2e%2e/%2e%2e/v1/files") }) {
        SCOPED_TRACE(target.toStdString());
        const RawAnswer answer = rawRequest(m_port, "GET " + target + " HTTP/1.1\r\n" + host(m_port) + bearer + "\r\n");
        EXPECT_EQ(answer.status, 400) << answer.bytes.toStdString();
    }
    EXPECT_EQ(messages.http().requestCount(), 0u) << messages.http().request(0).target;
    EXPECT_EQ(responses.http().requestCount(), 0u) << responses.http().request(0).target;

    // A path that wanders and comes back is sent as the provider reads it.
    const QByteArray body = R"({"model":"claude-haiku-4-5","stream":true,"max_tokens":16,"messages":[{"role":"user","content":"Hi"}]})";
    const RawAnswer forwarded = rawRequest(m_port, "POST /anthropic/v1/beta/../messages HTTP/1.1\r\n" + host(m_port) + bearer
            + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(forwarded.status, 200) << forwarded.bytes.toStdString();
    ASSERT_EQ(messages.streamedHttpRequests().size(), 1u);
    EXPECT_EQ(messages.streamedHttpRequests()[0].target, "/v1/messages");
}

} // namespace
