/*
 * Runs DirectoryMonitor on real folders and checks the paths, flags, order and batching of the
 * events its streams deliver. A stream is opened before the changes it should report, and batches
 * are then pulled until an awaited path turns up, because how changes fall into batches is not
 * fixed. Where latency matters the monitor gets a ManualClock that the test moves itself, so
 * delays pass without real waiting. A ReadingHold keeps the monitor from reading while changes
 * pile up in the kernel's inotify queue. Each wait for a batch has a time limit.
 */
#include "Foundation/DirectoryMonitor/DirectoryMonitor.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>

using namespace vorlix;
using namespace std::chrono_literals;
using vorlix::test::awaitTask;
using vorlix::test::spinUntil;
using Event = DirectoryMonitor::Event;

namespace {

// The "existing" folder is there before monitoring begins, in contrast to folders that tests make
// later.
std::filesystem::path makeTree()
{
    auto root = test::temporaryRoot() / "watched";
    std::filesystem::create_directories(root / "existing");
    return root;
}

// Creates or truncates the file and then writes, which can show up as more than one change.
void writeFile(const std::filesystem::path& path, std::string_view text = "x")
{
    std::ofstream(path) << text;
}

// Opens and closes without writing, so a new file is created but has no content written.
void touchFile(const std::filesystem::path& path)
{
    std::ofstream { path };
}

// Takes batches until one holds an event for `path`; returns the events seen for it.
std::uint32_t awaitPath(AsyncStream<DirectoryMonitor::Batch>& stream, const std::filesystem::path& path)
{
    // Everything else in the batches taken is discarded. Paths changed together therefore cannot
    // be awaited by one call each, since the first call may swallow the event the second waits
    // for.
    for (;;) {
        auto batch = awaitTask(stream.next(), 10s);
        // An ended stream keeps giving nullopt, so without this the loop would never finish.
        if (!batch)
            throw std::runtime_error("stream ended before " + path.string());
        for (const auto& event : *batch) {
            if (event.url == path)
                return event.flags;
        }
    }
}

} // namespace

TEST(DirectoryMonitor, ReportsChangesInTheTreeIncludingFoldersMadeLater)
{
    auto root = makeTree();
    DirectoryMonitor monitor(root, 0.0);
    auto stream = monitor.events();

    writeFile(root / "a.txt");
    auto flags = awaitPath(stream, root / "a.txt");
    EXPECT_TRUE(flags & Event::itemCreated);
    EXPECT_TRUE(flags & Event::itemIsFile);

    writeFile(root / "existing" / "b.txt");
    EXPECT_TRUE(awaitPath(stream, root / "existing" / "b.txt") & Event::itemCreated);

    std::filesystem::create_directories(root / "new" / "deeper");
    // Folders are reported with a trailing separator, which the empty last component adds to the
    // expected path.
    EXPECT_TRUE(awaitPath(stream, root / "new" / "") & Event::itemIsDir);
    // "deeper" was made right after its parent, possibly before the parent was being watched, and
    // must be covered all the same.
    writeFile(root / "new" / "deeper" / "c.txt");
    EXPECT_TRUE(awaitPath(stream, root / "new" / "deeper" / "c.txt") & Event::itemCreated);

    std::filesystem::remove(root / "a.txt");
    EXPECT_TRUE(awaitPath(stream, root / "a.txt") & Event::itemRemoved);
}

TEST(DirectoryMonitor, DeliversTheFirstChangeAtOnceAndBatchesTheRestByLatency)
{
    auto root = makeTree();
    ManualClock clock;
    DirectoryMonitor monitor(root, 0.3, clock);
    auto stream = monitor.events();

    // Creating an empty file is one change only.
    touchFile(root / "first.txt");
    EXPECT_NE(awaitPath(stream, root / "first.txt"), 0u); // no clock movement needed

    touchFile(root / "second.txt");
    touchFile(root / "third.txt");
    std::set<std::filesystem::path> seen;
    // The two files may come in one batch or in two, so the loop goes on until both have been
    // seen.
    while (!(seen.count(root / "second.txt") && seen.count(root / "third.txt"))) {
        // Within the latency the changes wait for the clock.
        ASSERT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() == 1; }));
        // The request is made before the clock moves, and one turn of the event loop then gives an
        // early batch the chance to arrive and fail the test.
        auto pendingNext = stream.next();
        QCoreApplication::processEvents();
        EXPECT_FALSE(pendingNext.isReady());
        // Exactly the latency of 0.3 seconds given to the monitor, enough to set off the pending
        // alarm.
        clock.advance(300ms);
        auto batch = awaitTask(std::move(pendingNext), 10s);
        ASSERT_TRUE(batch);
        for (const auto& event : *batch)
            seen.insert(event.url);
    }

    // After a quiet period the next change is immediate again.
    clock.advance(1s);
    touchFile(root / "later.txt");
    EXPECT_NE(awaitPath(stream, root / "later.txt"), 0u);
}

TEST(DirectoryMonitor, TwoStreamsBothSeeAChange)
{
    auto root = makeTree();
    DirectoryMonitor monitor(root, 0.0);
    auto one = monitor.events();
    auto two = monitor.events();
    writeFile(root / "shared.txt");
    EXPECT_NE(awaitPath(one, root / "shared.txt"), 0u);
    // Taking the event from the first stream must not use it up for the second.
    EXPECT_NE(awaitPath(two, root / "shared.txt"), 0u);
}

TEST(DirectoryMonitor, AnEndedStreamDeliversNothingMore)
{
    auto root = makeTree();
    DirectoryMonitor monitor(root, 0.0);
    auto stream = monitor.events();
    stream.cancel();
    writeFile(root / "after.txt");
    QCoreApplication::processEvents();
    // The file was written after the cancel, so an end without any batch shows that the change was
    // not passed on.
    EXPECT_EQ(awaitTask(stream.next(), 10s), std::nullopt);

    // A stopped consumer ends the stream the same way.
    auto stopped = monitor.events();
    std::stop_source source;
    // Nothing has changed since this stream was opened, so the call is waiting when the stop
    // arrives. It throws, and later calls find the stream ended.
    auto next = stopped.next(source.get_token());
    source.request_stop();
    EXPECT_THROW(awaitTask(std::move(next), 10s), CancelledError);
    writeFile(root / "after-stop.txt");
    EXPECT_EQ(awaitTask(stopped.next(), 10s), std::nullopt);
}

TEST(DirectoryMonitor, AMissingFolderEndsTheStreamAtOnce)
{
    DirectoryMonitor monitor(test::temporaryRoot() / "missing", 0.3);
    auto stream = monitor.events();
    // A folder that does not exist gives a plain end, not an error, and without waiting for the
    // latency.
    EXPECT_EQ(awaitTask(stream.next(), 10s), std::nullopt);
}

TEST(DirectoryMonitor, AnOverflowingQueueBecomesOneEventForTheRoot)
{
    std::size_t queueLimit = 0;
    // If the file cannot be read the limit stays 0 and the next check stops the test.
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;
    ASSERT_GT(queueLimit, 0u) << "cannot read the kernel's inotify queue limit";
    // The test makes more files than the queue has room for, so a very long queue would make it
    // too costly.
    ASSERT_LE(queueLimit, 200'000u) << "the kernel's inotify queue is too long to overflow here";

    auto root = makeTree();
    DirectoryMonitor monitor(root, 0.0);
    std::optional<AsyncStream<DirectoryMonitor::Batch>> stream;
    {
        // Nothing is read while the files appear: the kernel's queue fills and overflows.
        DirectoryMonitor::ReadingHold hold;
        // Opened under the hold but before the first file, so that the changes are queued for this
        // stream.
        stream.emplace(monitor.events());
        // Each new file queues at least one event, so a hundred files more than the limit are sure
        // to overflow the queue.
        for (std::size_t i = 0; i < queueLimit + 100; ++i)
            touchFile(root / "existing" / std::to_string(i));
    }

    // The overflow is the last thing queued, after every change the queue could hold.
    const Event overflow { root / "", Event::mustScanSubDirs | Event::kernelDropped };
    std::size_t changes = 0;
    std::size_t overflows = 0;
    while (overflows == 0) {
        auto batch = awaitTask(stream->next(), 10s);
        ASSERT_TRUE(batch) << "the stream ended without reporting the overflow";
        for (const auto& event : *batch) {
            // The overflow is told apart by the whole event: the root with a trailing separator
            // and both flags together.
            if (event == overflow)
                ++overflows;
            else
                ++changes;
        }
    }
    EXPECT_EQ(overflows, 1u);
    // Fewer changes than files shows that some really were lost, which is what the event for the
    // root stands for.
    EXPECT_LT(changes, queueLimit + 100);

    // Watching goes on.
    touchFile(root / "after.txt");
    EXPECT_TRUE(awaitPath(*stream, root / "after.txt") & Event::itemCreated);
}

TEST(DirectoryMonitor, FollowsFoldersMovedWithinTheTreeAndForgetsThoseMovedOut)
{
    auto root = makeTree();
    auto outside = test::temporaryRoot() / "outside";
    std::filesystem::create_directories(root / "inner" / "deep");
    std::filesystem::create_directories(outside);
    DirectoryMonitor monitor(root, 0.0);
    auto stream = monitor.events();

    // The folder "deep" is not renamed itself, yet changes in it have to be reported under its
    // parent's new name.
    std::filesystem::rename(root / "inner", root / "renamed");
    writeFile(root / "renamed" / "deep" / "a.txt");
    EXPECT_TRUE(awaitPath(stream, root / "renamed" / "deep" / "a.txt") & Event::itemCreated);

    std::filesystem::rename(root / "renamed", outside / "gone");
    writeFile(outside / "gone" / "deep" / "b.txt");
    // Serves as an end mark: once it has arrived, anything reported for the write before it has
    // arrived too.
    writeFile(root / "marker.txt");
    // Events arrive in the order they happened: whatever came of the write outside came first.
    std::vector<std::filesystem::path> seen;
    for (bool found = false; !found;) {
        auto batch = awaitTask(stream.next(), 10s);
        ASSERT_TRUE(batch);
        for (const auto& event : *batch) {
            seen.push_back(event.url);
            found = found || event.url == root / "marker.txt";
        }
    }
    // Compares the file name alone, because a watch wrongly kept could report the file under its
    // former path inside the tree.
    for (const auto& path : seen)
        EXPECT_FALSE(path.filename() == "b.txt") << path;
}

TEST(DirectoryMonitor, MergesRepeatedChangesToOnePathWithinABatch)
{
    auto root = makeTree();
    ManualClock clock;
    DirectoryMonitor monitor(root, 0.3, clock);
    auto stream = monitor.events();
    touchFile(root / "first.txt");
    EXPECT_NE(awaitPath(stream, root / "first.txt"), 0u);

    // Enough paths, each changed three times, that the batch's index of paths has to grow.
    constexpr int fileCount = 40;
    // Each round writes one character more than the last, so a file grows from one to three
    // characters.
    for (int round = 1; round <= 3; ++round) {
        for (int i = 0; i < fileCount; ++i)
            writeFile(root / ("f" + std::to_string(i)), std::string(std::size_t(round), 'x'));
    }
    touchFile(root / "marker.txt");
    std::map<std::string, std::uint32_t> flagsByPath;
    // The marker is made last, so when it appears the changes to all the numbered files have been
    // delivered.
    while (!flagsByPath.count((root / "marker.txt").string())) {
        ASSERT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() == 1; }));
        auto pendingNext = stream.next();
        clock.advance(300ms);
        auto batch = awaitTask(std::move(pendingNext), 10s);
        ASSERT_TRUE(batch);
        std::set<std::string> inBatch;
        for (const auto& event : *batch) {
            // Inserting fails for a path already in the set, which is how a repeat within one
            // batch is caught. The set is new for each batch, as a path may well return in a later
            // one.
            EXPECT_TRUE(inBatch.insert(event.url).second) << event.url << " appears twice in one batch";
            // Creation and modification may arrive in different batches, so the flags are gathered
            // over all of them.
            flagsByPath[event.url] |= event.flags;
        }
    }
    for (int i = 0; i < fileCount; ++i) {
        const auto flags = flagsByPath[(root / ("f" + std::to_string(i))).string()];
        EXPECT_TRUE(flags & Event::itemCreated) << i;
        EXPECT_TRUE(flags & Event::itemModified) << i;
    }
}

TEST(DirectoryMonitor, NamesChangesWithOneSeparatorWhenTheRootEndsInOne)
{
    auto root = makeTree();
    DirectoryMonitor monitor(root / "", 0.0);
    auto stream = monitor.events();
    std::filesystem::create_directories(root / "made");
    writeFile(root / "made" / "a.txt");
    // Names are compared as strings because std::filesystem::path treats repeated separators as
    // one, so comparing paths would not notice a doubled separator after the root.
    const std::string folder = (root / "made").string() + "/";
    const std::string file = (root / "made" / "a.txt").string();
    std::set<std::string> seen;
    while (!seen.count(file)) {
        auto batch = awaitTask(stream.next(), 10s);
        ASSERT_TRUE(batch);
        for (const auto& event : *batch)
            seen.insert(event.url);
    }
    EXPECT_TRUE(seen.count(folder));
}

TEST(DirectoryMonitor, DeliversALongBurstWholeAndInOrder)
{
    // Long names and more of them than fit in one of the monitor's chunks of paths. Held, the
    // reader finds the kernel's queue full and reads it in large pieces; free, it keeps up and
    // hands over a few paths at a time while this thread, busy making files, takes none.
    for (const bool held : { true, false }) {
        auto root = makeTree();
        // Each run has a folder of its own, so the second does not meet the first one's files. The
        // long name makes every path in it long.
        const auto folder = root / (std::string(held ? "held-" : "free-") + std::string(120, 'd'));
        std::filesystem::create_directories(folder);
        DirectoryMonitor monitor(root, 0.0);
        constexpr int count = 6000;
        std::vector<std::string> created;
        std::optional<AsyncStream<DirectoryMonitor::Batch>> stream;
        {
            // Being optional, the hold can be left out in the second run while its lifetime still
            // ends with this block.
            std::optional<DirectoryMonitor::ReadingHold> hold;
            if (held)
                hold.emplace();
            stream.emplace(monitor.events());
            for (int i = 0; i < count; ++i) {
                // Noted in the order of creation, which is the order the stream has to reproduce.
                created.push_back((folder / ("file-" + std::to_string(i))).string());
                touchFile(created.back());
            }
            // Changed again after all the others: still in its first place.
            writeFile(created.front(), "changed");
        }

        std::vector<std::string> order;
        std::map<std::string, std::uint32_t> flagsByPath;
        // Seeing every path is not enough: the second write to the first file comes last and has
        // to arrive too. The size is tested first, so the lookup with [], which adds missing keys,
        // is not reached while paths are outstanding.
        while (flagsByPath.size() < created.size() || !(flagsByPath[created.front()] & Event::itemModified)) {
            auto batch = awaitTask(stream->next(), 10s);
            ASSERT_TRUE(batch) << "the stream ended after " << flagsByPath.size() << " paths";
            std::set<std::string> inBatch;
            for (const auto& event : *batch) {
                // A lost event would make the comparison of order meaningless, so the test stops
                // here.
                ASSERT_FALSE(event.flags & Event::kernelDropped) << "the kernel's queue overflowed";
                EXPECT_TRUE(inBatch.insert(event.url).second) << event.url << " appears twice in one batch";
                // Records the first sighting only, so the later change to the first file does not
                // move it from the front.
                if (!flagsByPath.count(event.url))
                    order.push_back(event.url);
                flagsByPath[event.url] |= event.flags;
            }
        }
        EXPECT_EQ(order, created) << (held ? "held" : "free");
        for (const auto& path : created)
            EXPECT_TRUE(flagsByPath[path] & Event::itemCreated) << path;
    }
}
