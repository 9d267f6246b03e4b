#include "ProjectProtocol/Connection/EncryptedTransport.h"

#include "Base/Async/Clock.h"
#include "Base/Core/Crypto.h"
#include "Support/AppServer/InMemoryTransport.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace vorlix;
using vorlix::test::awaitTask;
using vorlix::test::DrainEventsAtEnd;
using vorlix::test::failureAs;
using vorlix::test::InMemoryTransport;
using vorlix::test::spinUntil;

namespace {

Data bytes(const std::string& text)
{
    return Data(text.begin(), text.end());
}

Data handshakeWith(Data publicKey)
{
    Data handshake { EncryptedTransport::version, EncryptedTransport::cipher };
    handshake.insert(handshake.end(), publicKey.begin(), publicKey.end());
    return handshake;
}

// Two encrypted ends whose every message passes through the test, as through a relay: each
// end's inner transport is paired with a relay end the test reads from and writes to, so it
// can look at the wire and hold, reorder, replay or reflect what it carries.
struct RelayedPair {
    std::shared_ptr<InMemoryTransport> aliceInner, aliceRelay, bobInner, bobRelay;
    std::shared_ptr<EncryptedTransport> alice, bob;
    Data aliceHandshake, bobHandshake;

    RelayedPair()
    {
        std::tie(aliceInner, aliceRelay) = InMemoryTransport::makePair();
        std::tie(bobInner, bobRelay) = InMemoryTransport::makePair();
        auto makingAlice = EncryptedTransport::make(aliceInner);
        auto makingBob = EncryptedTransport::make(bobInner);
        aliceHandshake = fromAlice();
        bobHandshake = fromBob();
        toBob(aliceHandshake);
        toAlice(bobHandshake);
        alice = awaitTask(std::move(makingAlice));
        bob = awaitTask(std::move(makingBob));
    }

    Data fromAlice() { return awaitTask(aliceRelay->messages().next()).value_or(Data {}); }
    Data fromBob() { return awaitTask(bobRelay->messages().next()).value_or(Data {}); }
    void toAlice(Data message) { awaitTask(aliceRelay->send(std::move(message))); }
    void toBob(Data message) { awaitTask(bobRelay->send(std::move(message))); }
};

} // namespace

TEST(EncryptedTransportTests, SealsEachMessageUnderItsCounterAndDropsWhatTheCarrierReplaysReordersOrReflects)
{
    DrainEventsAtEnd drain;
    RelayedPair pair;
    EXPECT_EQ(pair.aliceHandshake.size(), EncryptedTransport::handshakeLength);
    EXPECT_EQ(pair.aliceHandshake[0], 1);
    EXPECT_EQ(pair.aliceHandshake[1], 1);
    EXPECT_NE(pair.aliceHandshake, pair.bobHandshake);

    awaitTask(pair.alice->send(bytes("one")));
    awaitTask(pair.alice->send(bytes("two")));
    awaitTask(pair.alice->send(Data {}));
    const Data one = pair.fromAlice();
    const Data two = pair.fromAlice();
    const Data empty = pair.fromAlice();
    ASSERT_EQ(one.size(), 3u + 28u);
    EXPECT_EQ(empty.size(), 28u);
    // The nonce is the count of messages sent: 1, 2, 3, big-endian over twelve bytes.
    EXPECT_EQ(Data(one.begin(), one.begin() + 12), Data({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }));
    EXPECT_EQ(Data(two.begin(), two.begin() + 12), Data({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2 }));

    // "two" overtakes "one", is replayed, and Alice's own box comes back to her.
    Logger::Capture log;
    pair.toBob(two);
    pair.toBob(one);
    pair.toBob(two);
    pair.toBob(empty);
    pair.toAlice(one);
    awaitTask(pair.bob->send(bytes("reply")));
    pair.toAlice(pair.fromBob());
    EXPECT_EQ(awaitTask(pair.bob->messages().next()), bytes("two"));
    EXPECT_EQ(awaitTask(pair.bob->messages().next()), Data {});
    EXPECT_EQ(awaitTask(pair.alice->messages().next()), bytes("reply"));
    int dropped = 0;
    for (const auto& record : log.records())
        dropped += record.message.rfind("Failed to decrypt message: ", 0) == 0 && record.level == Logger::Level::Error;
    // Three boxes dropped, two by Bob: his second comes within the interval after his first, so
    // it is counted for his next line instead of getting one of its own.
    EXPECT_EQ(dropped, 2);

    // Sends started together leave in the order they were called, a large one first.
    const Data large(100000, 'a');
    auto first = pair.alice->send(large);
    auto second = pair.alice->send(bytes("b"));
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    pair.toBob(pair.fromAlice());
    pair.toBob(pair.fromAlice());
    EXPECT_EQ(awaitTask(pair.bob->messages().next()), large);
    EXPECT_EQ(awaitTask(pair.bob->messages().next()), bytes("b"));

    awaitTask(pair.alice->close());
    EXPECT_EQ(awaitTask(pair.alice->messages().next()), std::nullopt);
    EXPECT_TRUE(pair.aliceInner->isClosed());
    // Bob's carrier ended with Alice's: his messages end too, and a send fails with the inner error.
    awaitTask(pair.bobRelay->close());
    EXPECT_EQ(awaitTask(pair.bob->messages().next()), std::nullopt);
    EXPECT_THROW(awaitTask(pair.bob->send(bytes("late"))), test::InMemoryTransportClosed);
}

TEST(EncryptedTransportTests, RefusesOurOwnKeyReflectedAndKeysThatForceAKnownSecret)
{
    DrainEventsAtEnd drain;
    struct Case {
        const char* name;
        bool reflect; // the carrier sends our own handshake back
        Data peerKey;
    };
    Data orderOne(32, 0);
    orderOne[0] = 1;
    const Case cases[] = {
        { "our own public key reflected", true, {} },
        { "an all-zero key (the secret would be zeros)", false, Data(32, 0) },
        { "a key of order one", false, orderOne },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [inner, relay] = InMemoryTransport::makePair();
        auto making = EncryptedTransport::make(inner);
        const Data ours = awaitTask(relay->messages().next()).value_or(Data {});
        awaitTask(relay->send(c.reflect ? ours : handshakeWith(c.peerKey)));
        // Each is a failed key exchange, as its callers (the relay listener, the remote
        // connection) take any bad handshake, not a fault of the cryptography library.
        const auto error = failureAs<EncryptedTransportError>(std::move(making));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), EncryptedTransportError::Case::keyExchangeFailed);
        // The caller still owns the inner transport: the failed exchange did not close it.
        EXPECT_FALSE(inner->isClosed());
    }
}

TEST(EncryptedTransportTests, EndsTheExchangeWhenTheCarrierDoesBeforeAHandshakeCame)
{
    DrainEventsAtEnd drain;
    struct Case {
        const char* name;
        bool closeBeforeStart;
    };
    for (const Case c : { Case { "the peer is gone before we send", true }, Case { "the peer leaves before answering", false } }) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        auto [inner, relay] = InMemoryTransport::makePair();
        if (c.closeBeforeStart) {
            awaitTask(relay->close());
            // Our handshake cannot go out: its send error is the outcome, nothing waits for time.
            EXPECT_THROW(awaitTask(EncryptedTransport::make(inner, {}, clock)), test::InMemoryTransportClosed);
            EXPECT_EQ(clock.pendingAlarmCount(), 0u);
            continue;
        }
        auto making = EncryptedTransport::make(inner, {}, clock);
        EXPECT_EQ(clock.pendingAlarmCount(), 1u);
        awaitTask(relay->close());
        const auto error = failureAs<EncryptedTransportError>(std::move(making));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), "Encryption key exchange failed");
        EXPECT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() == 0; }));
    }
}

TEST(EncryptedTransportTests, AStopDuringTheExchangeEndsItAndItsTimer)
{
    DrainEventsAtEnd drain;
    ManualClock clock;
    auto [inner, relay] = InMemoryTransport::makePair();
    std::stop_source stop;
    auto making = EncryptedTransport::make(inner, stop.get_token(), clock);
    ASSERT_EQ(clock.pendingAlarmCount(), 1u);
    stop.request_stop();
    EXPECT_THROW(awaitTask(std::move(making)), CancelledError);
    EXPECT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() == 0; }));
    EXPECT_FALSE(inner->isClosed());
}
