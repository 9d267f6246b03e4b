#include "ProjectClient/Subscriptions/FileWriteScheduler.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Event.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using test::drainEvents;

struct Write {
    std::string project;
    std::string path;
    std::string text;
    bool operator==(const Write&) const = default;
};

// What reached the project server, and how the next sends behave.
struct Server {
    std::vector<Write> writes;
    bool fails = false;
    // While set, a send waits for `release` before it finishes.
    bool held = false;
    Event release;
};

Task<> receive(std::shared_ptr<Server> server, AgentProjectID projectID, ProjectFilePath path, std::string text)
{
    server->writes.push_back({ projectID.rawValue(), path.rawValue(), std::move(text) });
    if (server->held)
        co_await server->release.wait();
    if (server->fails)
        throw std::runtime_error("not connected");
}

FileIdentifier file(const char* project, const char* path)
{
    return { AgentProjectID(project), ProjectFilePath(path) };
}

struct SchedulerFixture {
    test::DrainEventsAtEnd drain;
    ManualClock clock;
    std::shared_ptr<Server> server = std::make_shared<Server>();
    std::vector<std::string> completions;
    std::optional<FileWriteScheduler> scheduler { std::in_place, clock };

    SchedulerFixture()
    {
        scheduler->setSend([s = server](AgentProjectID projectID, ProjectFilePath path, std::string text) {
            return receive(s, std::move(projectID), std::move(path), std::move(text));
        });
    }

    void schedule(const FileIdentifier& id, const std::string& text)
    {
        scheduler->schedule(id, text, [this, text] { completions.push_back(text); });
    }

    void advance(Clock::Duration by)
    {
        clock.advance(by);
        drainEvents();
    }
};

TEST(FileWriteScheduler, CoalescesABurstOfEditsIntoOneWriteOfTheLastText)
{
    SchedulerFixture f;
    const auto main = file("P1", "App/Main.swift");
    f.schedule(main, "a");
    f.advance(200ms);
    f.schedule(main, "ab");
    f.advance(200ms);
    f.schedule(main, "abc");
    f.advance(499ms);
    EXPECT_TRUE(f.server->writes.empty()) << "the half second starts again with each edit";
    EXPECT_TRUE(f.scheduler->hasPendingWrite(main));

    f.advance(1ms);
    EXPECT_EQ(f.server->writes, (std::vector<Write> { { "P1", "App/Main.swift", "abc" } }));
    EXPECT_EQ(f.completions, (std::vector<std::string> { "abc" }));
    EXPECT_FALSE(f.scheduler->hasPendingWrite(main));

    f.advance(10s);
    EXPECT_EQ(f.server->writes.size(), 1u);
    EXPECT_EQ(f.completions.size(), 1u);
}

TEST(FileWriteScheduler, WritesEachFileOnItsOwn)
{
    SchedulerFixture f;
    f.schedule(file("P1", "A.swift"), "one");
    f.schedule(file("P1", "B.swift"), "two");
    // The same path in another project is another file.
    f.schedule(file("P2", "A.swift"), "three");
    f.advance(500ms);
    EXPECT_EQ(
        f.server->writes, (std::vector<Write> { { "P1", "A.swift", "one" }, { "P1", "B.swift", "two" }, { "P2", "A.swift", "three" } }));
    EXPECT_EQ(f.completions.size(), 3u);
}

TEST(FileWriteScheduler, FlushSendsItsTextAtOnceAndOnlyWhenAWriteIsPending)
{
    SchedulerFixture f;
    const auto main = file("P1", "Main.swift");
    f.scheduler->flush(main, "nothing pending");
    drainEvents();
    EXPECT_TRUE(f.server->writes.empty());

    f.schedule(main, "scheduled");
    f.scheduler->flush(main, "flushed");
    drainEvents();
    EXPECT_EQ(f.server->writes, (std::vector<Write> { { "P1", "Main.swift", "flushed" } }));
    EXPECT_FALSE(f.scheduler->hasPendingWrite(main));

    f.advance(1s);
    EXPECT_EQ(f.server->writes.size(), 1u) << "the scheduled text never goes out";
    EXPECT_TRUE(f.completions.empty());

    f.scheduler->flush(main, "again");
    drainEvents();
    EXPECT_EQ(f.server->writes.size(), 1u) << "a flush leaves nothing pending behind";
}

TEST(FileWriteScheduler, CompletionRunsWhateverBecomesOfTheWrite)
{
    const struct {
        const char* name;
        bool sendInstalled;
        bool fails;
        std::size_t writes;
        bool stillPending;
    } cases[] = {
        { "sent", true, false, 1, false },
        { "send failed", true, true, 1, true },
        { "no send installed", false, false, 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchedulerFixture f;
        if (!c.sendInstalled)
            f.scheduler->setSend({});
        f.server->fails = c.fails;
        const auto main = file("P1", "Main.swift");
        f.schedule(main, "text");
        f.advance(499ms);
        EXPECT_TRUE(f.completions.empty());
        f.advance(1ms);
        EXPECT_EQ(f.server->writes.size(), c.writes);
        EXPECT_EQ(f.completions, (std::vector<std::string> { "text" }));
        EXPECT_EQ(f.scheduler->hasPendingWrite(main), c.stillPending);
    }
}

TEST(FileWriteScheduler, AFailedWriteIsSentAgainByTheNextFlushWithTheCurrentText)
{
    SchedulerFixture f;
    const auto main = file("P1", "Main.swift");
    const auto other = file("P1", "Other.swift");
    f.server->fails = true;
    Logger::Capture logs;
    f.schedule(main, "secret text");
    f.advance(500ms);
    ASSERT_EQ(f.server->writes.size(), 1u);
    EXPECT_TRUE(logs.contains("Main.swift"));
    EXPECT_TRUE(logs.contains("P1"));
    EXPECT_FALSE(logs.contains("secret text")) << "the file's text is never logged";

    f.server->fails = false;
    f.scheduler->flush(other, "not pending");
    f.scheduler->flush(main, "current text");
    drainEvents();
    EXPECT_EQ(f.server->writes.back(), (Write { "P1", "Main.swift", "current text" }));
    EXPECT_EQ(f.server->writes.size(), 2u);
    EXPECT_FALSE(f.scheduler->hasPendingWrite(main));

    // A failed flush marks the file the same way.
    f.server->fails = true;
    f.schedule(main, "typed");
    f.scheduler->flush(main, "flushed");
    drainEvents();
    EXPECT_TRUE(f.scheduler->hasPendingWrite(main));

    // A newer edit takes the mark's place and clears it once it is written.
    f.server->fails = false;
    f.schedule(main, "newer");
    f.advance(500ms);
    EXPECT_EQ(f.server->writes.back(), (Write { "P1", "Main.swift", "newer" }));
    EXPECT_FALSE(f.scheduler->hasPendingWrite(main));
    f.scheduler->flush(main, "stale");
    drainEvents();
    EXPECT_EQ(f.server->writes.back().text, "newer");
}

TEST(FileWriteScheduler, AnEditDuringAWriteSupersedesItsCompletion)
{
    SchedulerFixture f;
    const auto main = file("P1", "Main.swift");
    f.server->held = true;
    f.schedule(main, "first");
    f.advance(500ms);
    ASSERT_EQ(f.server->writes.size(), 1u);
    f.schedule(main, "second");
    f.server->release.set();
    drainEvents();
    EXPECT_TRUE(f.completions.empty()) << "the replaced write runs no completion";
    EXPECT_TRUE(f.scheduler->hasPendingWrite(main)) << "and leaves the newer entry alone";

    f.advance(500ms);
    EXPECT_EQ(f.server->writes.back().text, "second");
    EXPECT_EQ(f.completions, (std::vector<std::string> { "second" }));
    EXPECT_FALSE(f.scheduler->hasPendingWrite(main));
}

TEST(FileWriteScheduler, PendingWritesOutliveTheSchedulerWithoutSending)
{
    SchedulerFixture f;
    f.schedule(file("P1", "Main.swift"), "text");
    f.scheduler.reset();
    f.advance(500ms);
    EXPECT_TRUE(f.server->writes.empty());
    EXPECT_EQ(f.completions, (std::vector<std::string> { "text" }));
}

} // namespace
} // namespace vorlix
