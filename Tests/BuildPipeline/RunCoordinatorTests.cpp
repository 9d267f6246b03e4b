/*
 * Drives a run coordinator against a scripted destination and a clock moved by hand, so that log
 * batching and the steps of a run can be checked without waiting in real time. An appended line
 * enters both the stored log and a pending batch, and the batch reaches the event handler as one
 * report once 16 ms have passed. The fixture joins the parts, and its Reports member records what
 * the handler was given. Tests that look at reports set the handler before they append lines.
 */
#include "BuildPipeline/Run/RunCoordinator.h"
#include "ScriptedRunDestination.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using test::ScriptedRunDestination;
using Runner = RunCoordinator<ScriptedRunDestination>;

// What a coordinator reported, as the event types and the lines of each report.
struct Reports {
    // Holds the type of each event in order of arrival, while batches grows only with
    // logsAppended. Order between different kinds of event can be read only here.
    std::vector<std::string> types;
    std::vector<std::vector<std::string>> batches;

    // The returned function captures this, so the Reports object has to stay where it is for as
    // long as events may arrive.
    std::function<void(const PreviewSlotEvent&)> handler()
    {
        return [this](const PreviewSlotEvent& event) {
            types.emplace_back(event.typeName());
            if (const auto* appended = event.as<PreviewSlotEvent::LogsAppended>())
                batches.push_back(appended->lines);
        };
    }
};

std::vector<std::string> lines(const Runner& coordinator)
{
    return { coordinator.logs().value().begin(), coordinator.logs().value().end() };
}

class RunCoordinatorTest : public ::testing::Test {
protected:
    // Moving the clock comes first and draining the event queue second, so that work which has
    // fallen due can run before the test looks at the result.
    void advance(Clock::Duration by)
    {
        clock.advance(by);
        test::drainEvents();
    }

    // Declared first and therefore destroyed last, after the coordinator and the clock.
    test::DrainEventsAtEnd drain;
    ManualClock clock;
    ScriptedRunDestination destination;
    // Members are initialised in order of declaration, so the destination and the clock have to
    // stand above the coordinator that is built with them.
    Runner coordinator { destination, test::scriptedDevice("Phone"), clock };
    Reports reports;
};

TEST_F(RunCoordinatorTest, LinesWithinAFrameAreReportedTogetherAndALaterLineStartsANewReport)
{
    coordinator.setOnEvent(reports.handler());
    coordinator.appendLog("one\n");
    coordinator.appendLog("two\n");
    EXPECT_TRUE(coordinator.hasPendingFlush());
    // Stops one millisecond short of the 16 ms. The next step completes them, which pins the delay
    // from both sides.
    advance(15ms);
    EXPECT_TRUE(reports.batches.empty());
    advance(1ms);
    EXPECT_EQ(reports.batches, (std::vector<std::vector<std::string>> { { "one", "two" } }));
    EXPECT_FALSE(coordinator.hasPendingFlush());
    EXPECT_TRUE(coordinator.pendingLogLines().empty());

    coordinator.appendLog("three");
    advance(16ms);
    EXPECT_EQ(reports.batches.size(), 2U);
    EXPECT_EQ(reports.batches.back(), std::vector<std::string> { "three" });
    EXPECT_EQ(lines(coordinator), (std::vector<std::string> { "one", "two", "three" }));
}

TEST_F(RunCoordinatorTest, KeepsTheLastTwoThousandLinesButReportsEveryOne)
{
    coordinator.setOnEvent(reports.handler());
    // One line more than the limit, so exactly the oldest line, "1", leaves the stored log. The
    // clock stands still during the loop, so all 2001 lines wait in a single batch, which the
    // limit does not cut.
    for (int index = 1; index <= 2001; ++index)
        coordinator.appendLog(std::to_string(index));
    ASSERT_EQ(coordinator.logs().value().size(), Runner::maxLogEntries);
    EXPECT_EQ(coordinator.logs().value().front(), "2");
    EXPECT_EQ(coordinator.logs().value().back(), "2001");
    EXPECT_EQ(coordinator.pendingLogLines().size(), 2001U);
    advance(16ms);
    ASSERT_EQ(reports.batches.size(), 1U);
    EXPECT_EQ(reports.batches[0].size(), 2001U);
    EXPECT_EQ(reports.batches[0].front(), "1");
}

TEST_F(RunCoordinatorTest, DropsOneLineEndAndNothingElse)
{
    // At most one line end is removed, either "\n" or "\r\n". So "two\n\n" keeps its first
    // newline, and a "\r" with no newline after it stays. A line that was only a line end is
    // stored as an empty line, not skipped.
    const std::pair<const char*, const char*> cases[] = {
        { "crlf\r\n", "crlf" },
        { "two\n\n", "two\n" },
        { "lone\r", "lone\r" },
        { "\n", "" },
        { "\r\n\r\n", "\r\n" },
        { "plain", "plain" },
    };
    for (const auto& [line, stored] : cases)
        coordinator.appendLog(line);
    std::vector<std::string> expected;
    for (const auto& entry : cases)
        expected.emplace_back(entry.second);
    EXPECT_EQ(lines(coordinator), expected);
}

TEST_F(RunCoordinatorTest, ClearingDuringAScheduledReportDropsItsLines)
{
    coordinator.setOnEvent(reports.handler());
    coordinator.appendLog("gone");
    coordinator.clearLogs();
    EXPECT_FALSE(coordinator.hasPendingFlush());
    // Twice the reporting delay, so the report scheduled by the first append would have shown up
    // by now.
    advance(32ms);
    EXPECT_EQ(reports.types, std::vector<std::string> { "logsCleared" });
    EXPECT_TRUE(coordinator.logs().value().empty());
    EXPECT_FALSE(coordinator.hasUnreadConsoleContent().value());
}

TEST_F(RunCoordinatorTest, TheUnreadFlagFollowsTheLinesUntilTheyAreRead)
{
    EXPECT_FALSE(coordinator.hasUnreadConsoleContent().value());
    coordinator.appendLog("a");
    EXPECT_TRUE(coordinator.hasUnreadConsoleContent().value());
    // Clears the flag alone; the stored lines stay, as the check below shows.
    coordinator.markConsoleRead();
    EXPECT_FALSE(coordinator.hasUnreadConsoleContent().value());
    EXPECT_EQ(lines(coordinator), std::vector<std::string> { "a" });
    coordinator.appendLog("b");
    EXPECT_TRUE(coordinator.hasUnreadConsoleContent().value());
    // Without a handler the lines still gather, and a flush still empties what is pending.
    coordinator.flushPendingLogs();
    EXPECT_TRUE(coordinator.pendingLogLines().empty());
    EXPECT_EQ(lines(coordinator).size(), 2U);
}

TEST_F(RunCoordinatorTest, ARunGoesThroughTheStepsInOrderAndReportsItsOutputBeforeItReturns)
{
    coordinator.setOnEvent(reports.handler());
    // Still pending when the run starts. It must appear neither in a report nor in the log
    // afterwards, since the run clears both first.
    coordinator.appendLog("from before");
    destination.script->output = { "hello\r\n", "world\r\n" };
    // The clock is not moved in this test, so the output can be reported only if the run flushes
    // it before it finishes.
    test::awaitTask(coordinator.run(AppBundle("/b/App.app", "app.b"), {}));
    EXPECT_EQ(destination.script->calls, (std::vector<std::string> { "waitForBoot", "returnToHomeScreen", "install", "launch" }));
    EXPECT_EQ(reports.types, (std::vector<std::string> { "logsCleared", "logsAppended" }));
    EXPECT_EQ(reports.batches, (std::vector<std::vector<std::string>> { { "hello", "world" } }));
    EXPECT_EQ(lines(coordinator), (std::vector<std::string> { "hello", "world" }));
}

TEST_F(RunCoordinatorTest, AFailingStepEndsTheRunWithItsErrorUnchanged)
{
    coordinator.setOnEvent(reports.handler());
    destination.script->failingStep = "install";
    const auto failure = test::failureAs<RunDestinationError>(coordinator.run(AppBundle("/b/App.app", "app.b"), {}));
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, RunDestinationError::installFailed("install"));
    // The failing step is itself recorded, but launch is never reached.
    EXPECT_EQ(destination.script->calls, (std::vector<std::string> { "waitForBoot", "returnToHomeScreen", "install" }));
    EXPECT_EQ(reports.types, std::vector<std::string> { "logsCleared" });
}

TEST_F(RunCoordinatorTest, AReportDueAfterTheCoordinatorWentDoesNothing)
{
    // A coordinator of its own, on the fixture's clock, so it can be destroyed while its report is
    // still scheduled. Moving the clock past the due time must then reach neither the object nor
    // its handler.
    auto dropped = std::make_unique<Runner>(destination, test::scriptedDevice("Gone"), clock);
    dropped->setOnEvent(reports.handler());
    dropped->appendLog("late");
    dropped.reset();
    advance(16ms);
    EXPECT_TRUE(reports.types.empty());
}

} // namespace
} // namespace vorlix
