#include "Net/LocalSocket/LocalSocketChannel.h"
#include "Net/LocalSocket/LocalSocketListener.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace vorlix::localSocketLinesIntegrationTests {

using namespace std::chrono_literals;
using test::awaitTask;
using test::spinUntil;

namespace {

// A listener in line mode with a limit of eight bytes, recording the lines it is handed.
struct Lines {
    std::filesystem::path path = test::temporaryRoot() / "lines.sock";
    std::vector<std::string> lines;
    std::unique_ptr<LocalSocketListener> listener
        = LocalSocketListener::listenForLines(path, 8, [this](std::string line) { lines.push_back(std::move(line)); });

    // True once the listener has closed the client's connection.
    static bool closedByListener(const std::shared_ptr<LocalSocketChannel>& client)
    {
        for (;;) {
            auto received = awaitTask(LocalSocketChannel::receive(client, 64), 5s);
            if (!received)
                return true;
            ADD_FAILURE() << "the listener wrote " << *received;
        }
    }
};

} // namespace

// Each connection gives at most one line: its first, newline dropped, whole and within the
// limit; the listener then closes it, whatever it sent.
TEST(LocalSocketListener, InLineModeHandsOverTheFirstWholeLineOfEachConnectionAndClosesIt)
{
    struct Case {
        std::vector<std::string> writes;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        { { "abc\n" }, "abc" },
        { { "\n" }, "" },
        { { "ab", "c\nmore\n" }, "abc" }, // split over writes; what follows the line is dropped
        { { "12345678\n" }, "12345678" }, // exactly the limit
        { { "123456789\n" }, std::nullopt }, // a byte past it
        { { "123456789" }, std::nullopt }, // past it before any newline
    };
    Lines l;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writes.front());
        auto client = LocalSocketChannel::connect(l.path.string());
        for (const auto& bytes : c.writes)
            ASSERT_TRUE(awaitTask(LocalSocketChannel::send(client, bytes), 5s));
        EXPECT_TRUE(Lines::closedByListener(client));
        if (c.line)
            expected.push_back(*c.line);
        EXPECT_EQ(l.lines, expected);
    }

    // A peer that goes before its newline is not heard; the next connection is.
    auto unfinished = LocalSocketChannel::connect(l.path.string());
    ASSERT_TRUE(awaitTask(LocalSocketChannel::send(unfinished, "abc"), 5s));
    unfinished->close();
    ASSERT_TRUE(LocalSocketChannel::deliver(l.path.string(), "next\n"));
    ASSERT_TRUE(spinUntil([&] { return l.lines.size() == expected.size() + 1; }));
    test::drainEvents();
    expected.push_back("next");
    EXPECT_EQ(l.lines, expected);
}

// A line still being read when the listener goes is dropped and its connection closed.
TEST(LocalSocketListener, InLineModeEndsTheReadsStillRunningWhenItGoes)
{
    Lines l;
    auto client = LocalSocketChannel::connect(l.path.string());
    ASSERT_TRUE(awaitTask(LocalSocketChannel::send(client, "par"), 5s));
    spinUntil([] { return false; }, 50ms);
    l.listener.reset();
    EXPECT_TRUE(Lines::closedByListener(client));
    EXPECT_FALSE(awaitTask(LocalSocketChannel::send(client, "t\n"), 5s));
    test::drainEvents();
    EXPECT_TRUE(l.lines.empty());
}

TEST(LocalSocketChannel, DeliverWritesEverythingOrSaysNobodyListens)
{
    Lines l;
    EXPECT_TRUE(LocalSocketChannel::deliver(l.path.string(), "hello\n"));
    ASSERT_TRUE(spinUntil([&] { return l.lines.size() == 1; }));
    EXPECT_EQ(l.lines[0], "hello");

    const auto nobody = test::temporaryRoot() / "nobody.sock";
    EXPECT_FALSE(LocalSocketChannel::deliver(nobody.string(), "hello\n"));
    EXPECT_FALSE(LocalSocketChannel::deliver(std::string(200, 'a'), "hello\n"));
}

} // namespace vorlix::localSocketLinesIntegrationTests
