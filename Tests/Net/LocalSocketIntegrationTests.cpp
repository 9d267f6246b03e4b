/*
 * Runs a LocalSocketListener and its clients in one process over a real socket file. Each test
 * starts from a Listening, whose callback collects the accepted channels, so a test holds both
 * ends of a connection and can send on one and receive on the other. The waits are bounded, so a
 * lost event fails a test instead of hanging it.
 */
#include "Base/Core/Error.h"
#include "Net/LocalSocket/LocalSocketChannel.h"
#include "Net/LocalSocket/LocalSocketListener.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vorlix::localSocketIntegrationTests {

using namespace std::chrono_literals;
using namespace vorlix;
using test::awaitTask;
using test::spinUntil;

namespace {

// Member order matters: the listener is built last because it uses path and its callback fills
// accepted, and it is destroyed first for the same reason. The callback holds this, so the object
// must stay where it was created.
struct Listening {
    std::filesystem::path path = test::temporaryRoot() / "s.sock";
    std::vector<std::shared_ptr<LocalSocketChannel>> accepted;
    std::unique_ptr<LocalSocketListener> listener
        = LocalSocketListener::listen(path, [this](std::shared_ptr<LocalSocketChannel> channel) { accepted.push_back(std::move(channel)); });

    // Waiting for the count to grow by one before returning pairs the ends: the first client
    // belongs to accepted[0], the second to accepted[1].
    std::shared_ptr<LocalSocketChannel> acceptOne()
    {
        const std::size_t before = accepted.size();
        auto client = LocalSocketChannel::connect(path.string());
        EXPECT_TRUE(spinUntil([&] { return accepted.size() == before + 1; }));
        return client;
    }
};

} // namespace

TEST(LocalSocketListener, HandsOverConnectionsOfThisUserOverAPrivateSocketFile)
{
    Listening l;
    struct stat info {};
    ASSERT_EQ(::stat(l.path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type bits, leaving the permissions: read and write for the owner
    // only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto client = l.acceptOne();
    auto second = l.acceptOne();
    ASSERT_EQ(l.accepted.size(), 2u);
    EXPECT_EQ(l.accepted[0]->peerUserID(), static_cast<unsigned>(::getuid()));

    EXPECT_TRUE(awaitTask(LocalSocketChannel::send(client, "ping\n"), 5s));
    EXPECT_EQ(awaitTask(LocalSocketChannel::receive(l.accepted[0], 4096), 5s), "ping\n");
    EXPECT_TRUE(awaitTask(LocalSocketChannel::send(l.accepted[1], "pong"), 5s));
    EXPECT_EQ(awaitTask(LocalSocketChannel::receive(second, 4096), 5s), "pong");
}

TEST(LocalSocketListener, RefusesAPathItCannotBindAndLeavesTheFileToItsCaller)
{
    Listening l;
    // Already bound, empty, and longer than a socket address holds.
    for (const std::string& path : { l.path.string(), std::string(), (test::temporaryRoot() / std::string(200, 'a')).string() })
        EXPECT_THROW(LocalSocketListener::listen(path, [](auto) { }), GenericError) << path;
    // Destroying the listener leaves the socket file behind, so a file that exists doesn't mean
    // someone listens; connecting to it throws.
    l.listener.reset();
    EXPECT_TRUE(std::filesystem::exists(l.path));
    EXPECT_THROW(LocalSocketChannel::connect(l.path.string()), GenericError);
}

TEST(LocalSocketChannel, AReadEndsWithThePeerAndAStopCancelsIt)
{
    Listening l;
    auto client = l.acceptOne();
    std::stop_source stop;
    auto waiting = LocalSocketChannel::receive(l.accepted[0], 16, stop.get_token());
    stop.request_stop();
    EXPECT_THROW(awaitTask(std::move(waiting), 5s), CancelledError);

    // Bytes sent before the close are still read, then the end.
    EXPECT_TRUE(awaitTask(LocalSocketChannel::send(client, "last"), 5s));
    client->close();
    // The cancelled read above took nothing from the channel and did not close it, so the same
    // channel still delivers these bytes.
    EXPECT_EQ(awaitTask(LocalSocketChannel::receive(l.accepted[0], 16), 5s), "last");
    EXPECT_EQ(awaitTask(LocalSocketChannel::receive(l.accepted[0], 16), 5s), std::nullopt);
    EXPECT_FALSE(awaitTask(LocalSocketChannel::send(client, "after"), 5s));
}

} // namespace vorlix::localSocketIntegrationTests
