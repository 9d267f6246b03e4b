/*
 * Runs an AutoRunMonitor on changes sent by hand and on a manual clock, and checks which run
 * requests come out, when, and with which text and project. The fixture moves the monitor's
 * request stream into a collector. Its helpers for starting, sending and advancing each drain the
 * event queue, so the watching coroutines have caught up before an expectation looks. Reading the
 * collected requests also empties them, so each check sees just what came since the last one.
 * Tests with folders, or with the stream read late, make their monitor themselves; the last test
 * needs none and compares source identities and defaults.
 */
#include "AutoRunFixture.h"
#include "BuildRequests.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorlix::test {
namespace {

using namespace std::chrono_literals;
using Requests = std::vector<std::string>;

BuildProject projectNamed(std::string name)
{
    BuildProject project = sampleBuildProject();
    project.name = std::move(name);
    return project;
}

// A monitor of a code feed on a manual clock, with its requests read on the side.
class AutoRunMonitorTest : public ::testing::Test {
protected:
    // With `received` false the monitor gets no initial source either and has to wait for the
    // feed's content. The stream is moved out of the monitor, so each monitor can be read this way
    // once.
    void start(std::optional<BuildProject> project = projectNamed("Sample"), bool received = true)
    {
        const AutoRunSource source(codeSource(feed, received));
        std::optional<BuildSettings::Source> initial;
        if (received)
            initial = BuildSettings::Source::code(feed->text);
        monitor = AutoRunMonitor::make(source, initial, std::move(project), clock);
        requests = std::make_unique<StreamCollector<AutoRunMonitor::RunRequest>>(std::move(monitor->runs()));
        drainEvents();
    }

    void advance(Clock::Duration by)
    {
        clock.advance(by);
        drainEvents();
    }
    void send(std::string text)
    {
        feed->send(std::move(text));
        drainEvents();
    }
    Requests taken() { return describeAll(*requests); }

    // Declared first and so destroyed last, after the collector, the monitor, the feed and the
    // clock.
    DrainEventsAtEnd drain;
    ManualClock clock;
    // The source holds just a weak pointer and locks it at every read, so this member keeps the
    // feed alive for the monitor.
    std::shared_ptr<CodeFeed> feed = std::make_shared<CodeFeed>();
    std::shared_ptr<AutoRunMonitor> monitor;
    std::unique_ptr<StreamCollector<AutoRunMonitor::RunRequest>> requests;
};

TEST_F(AutoRunMonitorTest, ChangesInQuickSuccessionGiveOneRequestHalfASecondAfterTheLast)
{
    feed->text = "let a = 1";
    start();
    // The first content counts as a change.
    EXPECT_TRUE(monitor->hasPendingRun());
    // The texts arrive at 200, 400 and 600 ms and each starts the half second again. The request
    // is therefore due at 1100 ms, not at 500 ms as the first content alone would have it.
    for (const char* text : { "let b = 2", "let c = 3", "let d = 4" }) {
        advance(200ms);
        send(text);
    }
    advance(499ms);
    EXPECT_TRUE(taken().empty());
    advance(1ms);
    EXPECT_EQ(taken(), (Requests { "autoRun:let d = 4@Sample" }));
    advance(5s);
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(clock.pendingAlarmCount(), 0u);
}

TEST_F(AutoRunMonitorTest, ATextEqualToTheLastChangesNothingAndBlankCodeIsNeverRequested)
{
    // `atHalfSecond` holds the requests out 500 ms after "x" was sent, `later` those of the next
    // 300 ms. `currentRequest` tells whether the newest text can be requested at all.
    struct Case {
        const char* name;
        std::string second;
        Requests atHalfSecond;
        Requests later;
        bool currentRequest;
    };
    // The second text comes 300 ms after "x". An equal text leaves the deadline at 500 ms, while
    // "x\n" counts as a change and moves it to 800 ms, so nothing is out at 500 ms.
    const std::vector<Case> cases {
        { "the same text", "x", { "autoRun:x@Sample" }, {}, true },
        { "only whitespace differs", "x\n", {}, { "autoRun:x\n@Sample" }, true },
        // The pending request keeps the text it was made for.
        { "whitespace alone", " \n\t ", { "autoRun:x@Sample" }, {}, false },
        { "an empty fenced block", "```swift\n\n```", { "autoRun:x@Sample" }, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed = std::make_shared<CodeFeed>();
        feed->text = "";
        start();
        // The first content is empty, so unlike other first content it schedules nothing.
        EXPECT_FALSE(monitor->hasPendingRun());
        send("x");
        advance(300ms);
        send(c.second);
        // The latest source follows every text, even a blank one that no request is made from.
        EXPECT_EQ(monitor->latestSource(), BuildSettings::Source::code(c.second));
        advance(200ms);
        EXPECT_EQ(taken(), c.atHalfSecond);
        advance(300ms);
        EXPECT_EQ(taken(), c.later);
        EXPECT_EQ(monitor->currentRunRequest().has_value(), c.currentRequest);
        // An immediate run is held to the same rule as a delayed one: with blank code as the
        // newest text it gives no request.
        monitor->requestImmediateRun();
        drainEvents();
        EXPECT_EQ(taken().size(), c.currentRequest ? 1u : 0u);
    }
}

TEST_F(AutoRunMonitorTest, WithoutAProjectNothingIsScheduledUntilOneComesAndTheNextChange)
{
    feed->text = "let a = 1";
    start(std::nullopt);
    send("let b = 2");
    EXPECT_FALSE(monitor->hasPendingRun());
    EXPECT_EQ(clock.pendingAlarmCount(), 0u);
    EXPECT_FALSE(monitor->currentRunRequest());

    // A new project alone schedules nothing, though a request can now be made. The feed hands out
    // its stream once, so an update with the same identity has to keep the watching that already
    // runs; "let c = 3" below arrives through it.
    monitor->update(AutoRunSource(codeSource(feed)), projectNamed("First"));
    advance(1s);
    EXPECT_TRUE(taken().empty());
    ASSERT_TRUE(monitor->currentRunRequest());
    EXPECT_EQ(describe(*monitor->currentRunRequest()), "autoRun:let b = 2@First");

    // An absent project keeps the last; a source without its content keeps the last text.
    feed->text = "not yet";
    monitor->update(AutoRunSource(codeSource(feed, false)), std::nullopt);
    EXPECT_EQ(describe(*monitor->currentRunRequest()), "autoRun:let b = 2@First");

    send("let c = 3");
    // A project given during the half second does not change the request made before it.
    monitor->update(AutoRunSource(codeSource(feed, false)), projectNamed("Second"));
    advance(500ms);
    EXPECT_EQ(taken(), (Requests { "autoRun:let c = 3@First" }));
}

TEST_F(AutoRunMonitorTest, AnImmediateRunIsManualAndTakesThePlaceOfTheDelayedOne)
{
    feed->text = "let a = 1";
    start();
    advance(300ms);
    monitor->requestImmediateRun();
    drainEvents();
    EXPECT_EQ(taken(), (Requests { "manual:let a = 1@Sample" }));
    EXPECT_FALSE(monitor->hasPendingRun());
    // This passes the 500 ms mark at which the delayed request was due, and shows that it was
    // dropped rather than sent as well.
    advance(1s);
    EXPECT_TRUE(taken().empty());
}

TEST_F(AutoRunMonitorTest, TheEndOfTheChangesOrAFailedFirstLoadLeavesNoRequest)
{
    struct Case {
        const char* name;
        bool fails;
    };
    for (const Case c : { Case { "changes end", false }, Case { "the first load fails", true } }) {
        SCOPED_TRACE(c.name);
        feed = std::make_shared<CodeFeed>();
        feed->text = "let a = 1";
        feed->fails = c.fails;
        start(projectNamed("Sample"), false);
        if (!c.fails) {
            // 100 ms is inside the half second, so the run is still pending when the stream ends
            // and has to be withdrawn.
            advance(100ms);
            ASSERT_TRUE(monitor->hasPendingRun());
            feed->end();
            drainEvents();
        }
        EXPECT_FALSE(monitor->hasPendingRun());
        advance(1s);
        EXPECT_TRUE(taken().empty());
        // A text read before the end stays the latest source; a failed wait never gave one.
        EXPECT_EQ(monitor->latestSource().has_value(), !c.fails);
    }
}

TEST_F(AutoRunMonitorTest, AWaitForTheFirstContentRequestsItsTextOnceItComes)
{
    feed->text = "before";
    feed->gate.emplace();
    start(projectNamed("Sample"), false);
    EXPECT_EQ(monitor->latestSource(), std::nullopt);
    // The text changes while the gate is still shut. The request carries the new one, so the
    // content is read after the wait and not when the monitor is made.
    feed->text = "let loaded = true";
    feed->gate->set();
    drainEvents();
    advance(500ms);
    EXPECT_EQ(taken(), (Requests { "autoRun:let loaded = true@Sample" }));
}

// Dropping the monitor ends its watching even while its source goes on, and its requests end
// after the ones already made.
TEST_F(AutoRunMonitorTest, ReleasingTheMonitorEndsItsWatchingAndItsRequestsAfterTheBufferedOnes)
{
    feed->text = "let a = 1";
    monitor = AutoRunMonitor::make(AutoRunSource(codeSource(feed)), std::nullopt, projectNamed("Sample"), clock);
    AsyncStream<AutoRunMonitor::RunRequest> runs = std::move(monitor->runs());
    drainEvents();
    // Nobody reads the stream yet, and both requests are kept: immediate runs are not merged as
    // delayed ones are.
    monitor->requestImmediateRun();
    monitor->requestImmediateRun();
    send("let b = 2");
    ASSERT_TRUE(monitor->hasPendingRun());
    const std::weak_ptr<AutoRunMonitor> weak = monitor;
    monitor.reset();
    // Expired before any drain, so neither the waiting coroutine nor the alarm holds a strong
    // reference to the monitor.
    EXPECT_TRUE(weak.expired());
    drainEvents();
    EXPECT_EQ(clock.pendingAlarmCount(), 0u);
    requests = std::make_unique<StreamCollector<AutoRunMonitor::RunRequest>>(std::move(runs));
    drainEvents();
    EXPECT_EQ(taken(), (Requests { "manual:let a = 1@Sample", "manual:let a = 1@Sample" }));
    EXPECT_TRUE(requests->ended);
    send("let c = 3");
    EXPECT_EQ(clock.pendingAlarmCount(), 0u);
}

TEST_F(AutoRunMonitorTest, FolderSourcesRequestOnlyAfterAChangeAndOnlyTheirOwnFolder)
{
    ChangeFeed folder;
    const DirectoryAutoRunSource directory { DirectoryAutoRunSource::ID::of(&folder), "/projects/App", folder.stream() };
    monitor
        = AutoRunMonitor::make(AutoRunSource(directory), BuildSettings::Source::directory("/projects/App"), projectNamed("Sample"), clock);
    requests = std::make_unique<StreamCollector<AutoRunMonitor::RunRequest>>(std::move(monitor->runs()));
    drainEvents();
    EXPECT_FALSE(monitor->hasPendingRun());
    folder.send();
    folder.send();
    drainEvents();
    advance(500ms);
    EXPECT_EQ(taken(), (Requests { "autoRun:App@Sample" }));

    // Where the project's build source is found after a change, one outside its folder is not built.
    struct Case {
        const char* name;
        std::filesystem::path found;
        Requests requests;
    };
    // "/projects/AppOther" begins with the same characters as the folder, so a plain prefix test
    // would let it through. "/projects/App/../Other" begins with the same path components but
    // leads to "/projects/Other", so the dots have to be resolved before the comparison.
    const std::vector<Case> cases {
        { "the folder", "/projects/App", { "autoRun:App@Sample" } },
        { "inside it", "/projects/App/Inner", { "autoRun:Inner@Sample" } },
        { "a neighbour", "/projects/AppOther", {} },
        { "above it", "/projects/App/../Other", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeFeed changes;
        const std::filesystem::path found = c.found;
        // A coroutine lambda reads its captures from the closure and not from its own frame, so
        // the closure has to live until its task is done.
        LocalProjectAutoRunSource local(
            LocalProjectAutoRunSource::ID::of(&changes), "/projects/App", std::nullopt,
            [found]() -> Task<BuildSettings::Source> { co_return BuildSettings::Source::directory(found); }, changes.stream());
        monitor = AutoRunMonitor::make(AutoRunSource(local), local.initialBuildSource, projectNamed("Sample"), clock);
        requests = std::make_unique<StreamCollector<AutoRunMonitor::RunRequest>>(std::move(monitor->runs()));
        changes.send();
        drainEvents();
        advance(500ms);
        EXPECT_EQ(taken(), c.requests);
    }
}

TEST(AutoRunSourceTest, IdentitiesCompareByKindAndObjectAndDefaultsBuildTheFolder)
{
    int object = 0;
    const AutoRunSource code(CodeAutoRunSource { CodeAutoRunSource::ID::of(&object), true, {}, {}, {} });
    // Differs from `code` just in whether content has come, which is no part of the identity.
    const AutoRunSource laterCode(CodeAutoRunSource { CodeAutoRunSource::ID::of(&object), false, {}, {}, {} });
    // Has the same address as `code`, so only the kind of source tells the two apart.
    const AutoRunSource directory(DirectoryAutoRunSource { DirectoryAutoRunSource::ID::of(&object), "/a", {} });
    int other = 0;
    const AutoRunSource otherCode(CodeAutoRunSource { CodeAutoRunSource::ID::of(&other), true, {}, {}, {} });
    EXPECT_EQ(code.id(), laterCode.id());
    EXPECT_EQ(std::hash<AutoRunSource::ID>()(code.id()), std::hash<AutoRunSource::ID>()(laterCode.id()));
    EXPECT_NE(code.id(), directory.id());
    EXPECT_NE(code.id(), otherCode.id());

    LocalProjectAutoRunSource local(LocalProjectAutoRunSource::ID::of(&object), "/projects/App", std::nullopt, {}, {});
    // The defaults are fixed at construction: a later change of the url moves neither the initial
    // source nor what is built after a change.
    local.url = "/elsewhere";
    EXPECT_EQ(local.initialBuildSource, BuildSettings::Source::directory("/projects/App"));
    EXPECT_EQ(awaitTask(local.buildSource()), BuildSettings::Source::directory("/projects/App"));
}

} // namespace
} // namespace vorlix::test
