#include "AppServer/Repository/GitHubInstallationTokenBroker.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Event.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace vorlix {
namespace {

using test::awaitTask;
using CachedToken = GitHubInstallationTokenBroker::CachedToken;

// A minter that counts its calls and, while held, waits for the test to release it.
struct Mints {
    std::vector<std::int64_t> calls;
    double lifetime = 3600;
    bool held = false;
    Event release;
    bool fails = false;
    ManualClock* clock = nullptr;
};

Task<CachedToken> mint(std::shared_ptr<Mints> mints, std::int64_t installationID)
{
    mints->calls.push_back(installationID);
    const auto number = mints->calls.size();
    const auto expiresAt = mints->clock->wallNow().addingTimeInterval(mints->lifetime);
    if (mints->held)
        co_await mints->release.wait();
    if (mints->fails)
        throw std::runtime_error("mint refused");
    co_return CachedToken { "ghs_" + std::to_string(number), expiresAt };
}

struct BrokerFixture {
    ManualClock clock { Date { 1000 } };
    std::shared_ptr<Mints> mints = std::make_shared<Mints>();
    int nowCalls = 0;
    GitHubInstallationTokenBroker broker {
        [m = mints](std::int64_t id) { return mint(m, id); },
        300,
        [this] {
            ++nowCalls;
            return clock.wallNow();
        },
    };
    BrokerFixture() { mints->clock = &clock; }
};

TEST(GitHubInstallationTokenBroker, ReusesATokenOnlyWhileMoreThanTheLeewayRemains)
{
    const struct {
        const char* name;
        double lifetime;
        std::chrono::seconds advance;
        std::size_t mints;
    } cases[] = {
        { "expiry exactly the leeway ahead", 300, std::chrono::seconds(0), 2 },
        { "one second more than the leeway", 301, std::chrono::seconds(0), 1 },
        { "fresh, then time turns it stale", 301, std::chrono::seconds(1), 2 },
        { "long-lived", 3600, std::chrono::seconds(3000), 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrokerFixture f;
        f.mints->lifetime = c.lifetime;
        const auto first = awaitTask(f.broker.cachedToken(77));
        f.clock.advance(c.advance);
        f.nowCalls = 0;
        const auto second = awaitTask(f.broker.cachedToken(77));
        EXPECT_EQ(f.mints->calls.size(), c.mints);
        EXPECT_EQ(f.nowCalls, 1);
        EXPECT_EQ(second == first, c.mints == 1);
    }
}

TEST(GitHubInstallationTokenBroker, ConcurrentCallersShareOneMint)
{
    BrokerFixture f;
    f.mints->held = true;
    auto first = f.broker.cachedToken(77);
    auto second = f.broker.token(77);
    auto other = f.broker.cachedToken(5);
    // Another installation mints beside it.
    EXPECT_EQ(f.mints->calls, (std::vector<std::int64_t> { 77, 5 }));
    EXPECT_TRUE(f.broker.isMinting(77));
    f.mints->release.set();
    const auto token = awaitTask(std::move(first));
    EXPECT_EQ(awaitTask(std::move(second)), token.token);
    EXPECT_NE(awaitTask(std::move(other)).token, token.token);
    EXPECT_FALSE(f.broker.isMinting(77));
    EXPECT_EQ(awaitTask(f.broker.cachedToken(77)), token);
    EXPECT_EQ(f.mints->calls.size(), 2u);
}

TEST(GitHubInstallationTokenBroker, EveryWaiterGetsTheMintsErrorAndTheNextCallMintsAgain)
{
    BrokerFixture f;
    f.mints->lifetime = 100; // cached, but stale from the start
    const auto stale = awaitTask(f.broker.cachedToken(77));
    f.mints->held = true;
    f.mints->fails = true;
    auto first = f.broker.cachedToken(77);
    auto second = f.broker.cachedToken(77);
    EXPECT_EQ(f.mints->calls.size(), 2u);
    f.mints->release.set();
    EXPECT_THROW(awaitTask(std::move(first)), std::runtime_error);
    EXPECT_THROW(awaitTask(std::move(second)), std::runtime_error);
    EXPECT_FALSE(f.broker.isMinting(77));

    f.mints->fails = false;
    f.mints->lifetime = 3600;
    const auto fresh = awaitTask(f.broker.cachedToken(77));
    EXPECT_EQ(f.mints->calls.size(), 3u);
    EXPECT_NE(fresh, stale);
}

TEST(GitHubInstallationTokenBroker, InvalidateForgetsTheTokenButNotAMintUnderWay)
{
    BrokerFixture f;
    awaitTask(f.broker.cachedToken(77));
    f.broker.invalidate(77);
    f.mints->held = true;
    auto running = f.broker.cachedToken(77);
    EXPECT_EQ(f.mints->calls.size(), 2u);
    f.broker.invalidate(77);
    f.mints->release.set();
    const auto minted = awaitTask(std::move(running));
    EXPECT_EQ(awaitTask(f.broker.cachedToken(77)), minted);
    EXPECT_EQ(f.mints->calls.size(), 2u);
}

TEST(GitHubInstallationTokenBroker, ACallerThatStopsWaitingLeavesTheMintToFinish)
{
    BrokerFixture f;
    f.mints->held = true;
    std::stop_source stop;
    auto abandoned = f.broker.cachedToken(77, stop.get_token());
    stop.request_stop();
    EXPECT_THROW(awaitTask(std::move(abandoned)), CancelledError);
    f.mints->release.set();
    const auto token = awaitTask(f.broker.cachedToken(77));
    EXPECT_EQ(token.token, "ghs_1");
    EXPECT_EQ(f.mints->calls.size(), 1u);
}

} // namespace
} // namespace vorlix
