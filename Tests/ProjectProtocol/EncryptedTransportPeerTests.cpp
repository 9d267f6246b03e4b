// The encrypted transport against a peer written apart from it (Peers/encrypted_transport_peer.py
// on Debian's python3-cryptography), over the framed TCP transport of the local network on
// 127.0.0.1: the two can only agree through the wire format.
#include "Net/LocalNetwork/BonjourTransport.h"
#include "ProjectProtocol/Connection/EncryptedTransport.h"

#include "Base/Async/Clock.h"
#include "Base/Core/Crypto.h"
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace vorlix;
using namespace std::chrono_literals;
using vorlix::test::awaitTask;
using vorlix::test::DrainEventsAtEnd;
using vorlix::test::failureAs;
using vorlix::test::spinUntil;

namespace {

// Debian's interpreter, where python3-cryptography is installed; not whatever python3 is first
// on the PATH.
constexpr const char* python = "/usr/bin/python3";

// Copies the characters without a terminating zero, so "ping" is exactly 4 bytes; the box sizes
// checked below depend on that.
Data bytes(const std::string& text)
{
    return Data(text.begin(), text.end());
}

// Runs one peer process per connection and stacks the two transports on our end:
// EncryptedTransport over BonjourTransport over the accepted socket. Tests call startPeer first,
// which sets up inner, and then run the handshake themselves through EncryptedTransport::make,
// because some of them need it to fail. Only peerAvailable is shared between tests; googletest
// builds a new fixture object, with its own server and peer, for each one.
class EncryptedTransportPeerTests : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Importing the module is the whole probe: the interpreter exits with a failure status if
        // the import raises, and nothing else is run.
        const auto check = awaitTask(Process::run({ .arguments = { python, "-c", "import cryptography.hazmat.primitives.ciphers.aead" } }));
        peerAvailable = check.status.isSuccess();
    }

    // A fatal failure in SetUp keeps the test body from running, so without the library the tests
    // fail with this hint and are not silently skipped.
    void SetUp() override { ASSERT_TRUE(peerAvailable) << python << " cannot import python3-cryptography: run scripts/setup."; }

    // Starts the peer in `mode`, lets it connect and wraps our end of the connection.
    void startPeer(const std::string& mode)
    {
        // Port 0 lets the system pick a free port, which the peer then gets as an argument.
        // Listening must come before the process starts, or its connection could be refused.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        peer = Process::start({ .arguments = { python, VORLIX_ENCRYPTED_PEER_SCRIPT, std::to_string(server.serverPort()), mode } });
        // Also stops when the peer exits, so a script that dies at once is reported with its
        // standard error, not as a bare timeout.
        ASSERT_TRUE(spinUntil([&] { return server.hasPendingConnections() || !peer->isRunning(); }));
        ASSERT_TRUE(server.hasPendingConnections()) << "the peer ended: " << awaitTask(peer->result()).standardError;
        QTcpSocket* accepted = server.nextPendingConnection();
        // Qt makes the accepted socket a child of the server, which would delete it along with
        // itself. Dropping the parent leaves the unique_ptr as the sole owner and avoids a double
        // deletion.
        accepted->setParent(nullptr);
        inner = std::make_shared<BonjourTransport>(std::unique_ptr<QTcpSocket>(accepted));
    }

    // The peer's outcome once it has seen the connection end.
    Process::Result peerResult() { return awaitTask(peer->result()); }

    std::vector<Data> read(std::size_t count)
    {
        std::vector<Data> messages;
        while (messages.size() < count) {
            // An empty optional marks the end of the stream. Stopping there returns fewer messages
            // than asked for, so the caller's comparison fails instead of waiting for more. An
            // empty message is a value and does not end the loop.
            auto message = awaitTask(transport->messages().next());
            if (!message)
                break;
            messages.push_back(std::move(*message));
        }
        return messages;
    }

    // Static because SetUpTestSuite runs before any fixture object exists.
    static inline bool peerAvailable = false;
    // Members are destroyed in reverse order, so this one, declared first, goes last, after the
    // transports, the process and the server.
    DrainEventsAtEnd drain;
    QTcpServer server;
    std::unique_ptr<Process> peer;
    std::shared_ptr<BonjourTransport> inner;
    std::shared_ptr<EncryptedTransport> transport;
};

int decryptFailures(const Logger::Capture& log)
{
    int count = 0;
    for (const auto& record : log.records())
        count += record.level == Logger::Level::Error && record.message.rfind("Failed to decrypt message: ", 0) == 0;
    return count;
}

} // namespace

TEST_F(EncryptedTransportPeerTests, ExchangesMessagesBothWaysAndAnEmptyOneTravelsAsA28ByteBox)
{
    startPeer("echo");
    transport = awaitTask(EncryptedTransport::make(inner));
    // A message of 65536 random bytes, far larger than the others, to check that long content
    // arrives whole and in order.
    const Data large = secureRandomBytes(64 * 1024);
    awaitTask(transport->send(bytes("ping")));
    awaitTask(transport->send(Data {}));
    awaitTask(transport->send(large));
    EXPECT_EQ(read(3), (std::vector<Data> { bytes("ping"), Data {}, large }));

    awaitTask(transport->close());
    // After the close the stream ends with an empty optional and does not leave the reader
    // waiting.
    EXPECT_EQ(awaitTask(transport->messages().next()), std::nullopt);
    // The peer saw the connection end, so the close reached the inner transport.
    const auto result = peerResult();
    EXPECT_TRUE(result.status.isSuccess()) << result.standardError;
    // The peer prints the size of each box it received. Encryption adds 28 bytes to any message: 4
    // + 28 = 32 for "ping", 0 + 28 = 28 for the empty one and 65536 + 28 = 65564 for the large
    // one.
    EXPECT_EQ(result.standardOutput, "box 32\nbox 28\nbox 65564\n");
}

TEST_F(EncryptedTransportPeerTests, TakesAMessageSentRightBehindTheHandshake)
{
    startPeer("greet");
    transport = awaitTask(EncryptedTransport::make(inner));
    // The greeting may arrive before make has finished, so bytes that follow the handshake must be
    // kept for the first reader and not dropped with it.
    EXPECT_EQ(read(1), std::vector<Data> { bytes("hello") });
    awaitTask(transport->close());
    EXPECT_TRUE(peerResult().status.isSuccess());
}

TEST_F(EncryptedTransportPeerTests, RefusesAHandshakeOfTheWrongSizeVersionOrCipher)
{
    struct Case {
        std::string mode;
        EncryptedTransportError::Case errorCase;
        std::string description;
        std::string logged;
    };
    // The lengths 33 and 35 sit on either side of the required 34, so both a short and a long
    // handshake are covered. The error's description and the log line are worded differently and
    // are checked separately.
    const std::vector<Case> cases {
        { "handshake-33", EncryptedTransportError::Case::handshakeSizeMismatch, "Handshake size mismatch: expected 34 bytes, got 33",
            "Handshake size mismatch: expected 34, got 33" },
        { "handshake-35", EncryptedTransportError::Case::handshakeSizeMismatch, "Handshake size mismatch: expected 34 bytes, got 35",
            "Handshake size mismatch: expected 34, got 35" },
        { "version-2", EncryptedTransportError::Case::unsupportedVersion, "Unsupported encryption version: peer=2, local=1",
            "Unsupported handshake version: 2 (expected 1)" },
        { "cipher-0", EncryptedTransportError::Case::unsupportedCipher, "Unsupported cipher: peer=0, local=1", "Unsupported cipher: 0 (expected 1)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A QTcpServer that is already listening refuses to listen again, so it is closed before
        // startPeer reuses it. On the first pass it is not listening yet and this changes nothing.
        server.close();
        startPeer(c.mode);
        // Created after the peer has connected, so the exact comparison below sees only what the
        // handshake logs, which must be a single record.
        Logger::Capture log;
        const auto error = failureAs<EncryptedTransportError>(EncryptedTransport::make(inner));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), c.errorCase);
        EXPECT_EQ(error->description(), c.description);
        EXPECT_EQ(log.records(), (std::vector<Logger::Record> { { "VorlixAppServer.EncryptedTransport", Logger::Level::Error, c.logged } }));
        // A failed exchange leaves the inner transport to its owner, who closes it.
        EXPECT_TRUE(peer->isRunning());
        awaitTask(inner->close());
        EXPECT_TRUE(peerResult().status.isSuccess());
    }
}

TEST_F(EncryptedTransportPeerTests, CutsOffAPeerSilentForTenSeconds)
{
    startPeer("silent");
    ManualClock clock;
    Logger::Capture log;
    auto making = EncryptedTransport::make(inner, {}, clock);
    // The timeout has to be armed before the clock moves; if time were advanced earlier, the ten
    // seconds would count from a later moment and the steps below would not line up.
    ASSERT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() == 1; }));
    clock.advance(9s);
    // Gives a timeout that fired too early the chance to take effect, so that the next check would
    // notice it. At 9 seconds the handshake must still be pending.
    test::drainEvents();
    EXPECT_FALSE(making.isReady());
    EXPECT_TRUE(peer->isRunning());

    // 9 + 1 reaches exactly 10 seconds, so the limit itself already counts as expired. No real
    // time has to pass.
    clock.advance(1s);
    const auto error = failureAs<EncryptedTransportError>(std::move(making));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Encryption key exchange failed");
    EXPECT_TRUE(log.contains("Encryption handshake timed out after 10s"));
    // The cut closed the connection under the peer.
    EXPECT_TRUE(peerResult().status.isSuccess());
}

TEST_F(EncryptedTransportPeerTests, LogsAndSkipsABadBoxThenDeliversTheNextOne)
{
    struct Case {
        std::string mode;
        std::vector<std::string> delivered;
    };
    // Each mode produces one box that must be refused. In the replay, "once" is delivered the
    // first time and its repeated box is the one that fails, so a box that decrypted properly
    // before is not accepted again.
    const std::vector<Case> cases {
        { "flipped-bit", { "after" } },
        { "short-message", { "after" } },
        { "replay", { "once", "after" } },
        // The peer sends our own box back to us, then one of its own.
        { "reflect", { "after" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        server.close();
        startPeer(c.mode);
        Logger::Capture log;
        transport = awaitTask(EncryptedTransport::make(inner));
        // This peer has nothing to send back until it has received a box from us. Our own box must
        // not decrypt as if the peer had written it.
        if (c.mode == "reflect")
            awaitTask(transport->send(bytes("ping")));
        std::vector<Data> expected;
        for (const auto& text : c.delivered)
            expected.push_back(bytes(text));
        EXPECT_EQ(read(expected.size()), expected);
        // The bad box comes before "after" on the same connection, so once "after" has been read
        // the failure is already logged. Exactly one is expected: the error must not repeat or
        // spread to the good boxes.
        EXPECT_EQ(decryptFailures(log), 1);
        // Still open both ways after the bad box.
        awaitTask(transport->send(bytes("still here")));
        // The peer echoes the message, so this covers both directions. Reading it next also shows
        // that the refused box left no stray message in the stream.
        EXPECT_EQ(read(1), std::vector<Data> { bytes("still here") });
        awaitTask(transport->close());
        const auto result = peerResult();
        EXPECT_TRUE(result.status.isSuccess()) << result.standardError;
    }
}
