/*
 * Checks loggingFailure and ignoringFailure, which run work and turn its failure into an empty
 * result, with or without a log message. Work with a value yields an optional, and work without
 * one yields true or false. A cancellation, even a wrapped one, is neither logged nor swallowed
 * but thrown on to the caller. Tasks are driven through awaitTask, while plain callables run
 * directly. Each test opens a Logger::Capture first, so it can also prove that nothing was logged.
 */
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <string>
#include <vector>

using namespace vorlix;
using vorlix::test::awaitTask;

namespace {

// A stop wrapped the way error families wrap it: isCancellation() sees through it.
class WrappedStop : public Error {
public:
    // The cancellation is handed to the base class as an exception pointer, so the thrown object
    // is itself no CancelledError and a check of its type alone would miss it.
    WrappedStop() : Error(std::make_exception_ptr(CancelledError())) { }
    std::string description() const override { return "wrapped stop"; }
};

// Suspends once before it ends, so the helper really awaits it.
Task<int> answerLater(std::exception_ptr failure, int value)
{
    co_await sleep(std::chrono::milliseconds(1));
    // A null pointer means success. Anything else is thrown only after the suspension, so the
    // failure arises in a resumed coroutine and not while the task is being created.
    if (failure)
        std::rethrow_exception(failure);
    co_return value;
}

Task<> finishLater(std::exception_ptr failure)
{
    // The same steps for a task without a value, whose outcome the helpers report as a bool.
    co_await sleep(std::chrono::milliseconds(1));
    if (failure)
        std::rethrow_exception(failure);
}

const Logger& testLogger()
{
    // Built on first use and kept until the program ends, so the reference stays valid for tasks
    // that are still suspended.
    static const Logger logger("vorlix.test", "LoggingFailure");
    return logger;
}

std::vector<std::string> messages(const Logger::Capture& capture)
{
    std::vector<std::string> texts;
    for (const auto& record : capture.records())
        texts.push_back(record.message);
    return texts;
}

} // namespace

TEST(LoggingFailure, AwaitedWorkPassesItsValueOnAndLogsAFailureWithItsTextButNeverAStop)
{
    Logger::Capture capture;
    // The arguments after the format fill its placeholders in order, and the last placeholder is
    // left for the failure's text. Nothing fails here, so the format goes unused.
    const auto value = awaitTask(loggingFailure(answerLater(nullptr, 7), testLogger(), "Failed to count {}: {}", std::string("apples")));
    EXPECT_EQ(value, std::optional<int>(7));
    EXPECT_TRUE(awaitTask(loggingFailure(finishLater(nullptr), testLogger(), "Failed to finish: {}")));
    EXPECT_TRUE(capture.records().empty());

    // "apples" and 3 take the first two placeholders and the error's description takes the third,
    // giving "Failed to count apples in 3: no disk".
    const auto failed = awaitTask(loggingFailure(
        answerLater(std::make_exception_ptr(GenericError("no disk")), 7), testLogger(), "Failed to count {} in {}: {}", "apples", 3));
    EXPECT_EQ(failed, std::nullopt);
    EXPECT_FALSE(
        awaitTask(loggingFailure(finishLater(std::make_exception_ptr(GenericError("gone"))), testLogger(), "Failed to finish: {}")));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].category, "vorlix.test.LoggingFailure");
    EXPECT_EQ(records[0].level, Logger::Level::Error);
    EXPECT_EQ(records[0].message, "Failed to count apples in 3: no disk");
    EXPECT_EQ(records[1].message, "Failed to finish: gone");

    // Error is named as the expected type because it catches both kinds of stop.
    for (const auto& stop : { std::make_exception_ptr(CancelledError()), std::make_exception_ptr(WrappedStop()) }) {
        EXPECT_THROW(awaitTask(loggingFailure(answerLater(stop, 7), testLogger(), "Failed to count: {}")), Error);
        EXPECT_THROW(awaitTask(loggingFailure(finishLater(stop), testLogger(), "Failed to finish: {}")), Error);
    }
    // The stop keeps its own type: the wrapper comes out, not the CancelledError inside it.
    EXPECT_THROW(awaitTask(loggingFailure(finishLater(std::make_exception_ptr(WrappedStop())), testLogger(), "Failed: {}")), WrappedStop);
    // Still the two records from the real failures, so none of the five stops above was logged.
    EXPECT_EQ(capture.records().size(), 2u);
}

TEST(LoggingFailure, PlainWorkPassesItsValueOnAndLogsAFailureWithItsTextButNeverAStop)
{
    Logger::Capture capture;
    EXPECT_EQ(loggingFailure([] { return std::string("ok"); }, testLogger(), "Failed to read: {}"), std::optional<std::string>("ok"));
    // Counting the calls shows that the work ran exactly once, which the returned true alone would
    // not prove.
    int calls = 0;
    EXPECT_TRUE(loggingFailure([&] { ++calls; }, testLogger(), "Failed to touch: {}"));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(capture.records().empty());

    const auto read
        = loggingFailure([]() -> std::string { throw GenericError("unreadable"); }, testLogger(), "Failed to read {}: {}", "notes.txt");
    EXPECT_EQ(read, std::nullopt);
    // Failures outside the Error family are caught too. A std::runtime_error supplies its what()
    // text, while a thrown 42 has no text and gets a fixed phrase.
    EXPECT_FALSE(loggingFailure([] { throw std::runtime_error("bent"); }, testLogger(), "Failed to touch: {}"));
    EXPECT_FALSE(loggingFailure([] { throw 42; }, testLogger(), "Failed to touch: {}"));
    EXPECT_EQ(messages(capture),
        (std::vector<std::string> {
            "Failed to read notes.txt: unreadable", "Failed to touch: bent", "Failed to touch: a non-standard exception" }));

    EXPECT_THROW(loggingFailure([] { throw CancelledError(); }, testLogger(), "Failed: {}"), CancelledError);
    EXPECT_THROW(loggingFailure([]() -> int { throw WrappedStop(); }, testLogger(), "Failed: {}"), WrappedStop);
    // The count stays at the three failures above, so neither stop added a record.
    EXPECT_EQ(capture.records().size(), 3u);
}

TEST(LoggingFailure, LogsAtTheLevelGiven)
{
    Logger::Capture capture;
    // The level comes between the logger and the format. Without it, failures are logged as Error,
    // as the awaited test above shows.
    EXPECT_FALSE(awaitTask(loggingFailure(
        finishLater(std::make_exception_ptr(GenericError("busy"))), testLogger(), Logger::Level::Debug, "Deleting {} failed: {}", "A1")));
    EXPECT_FALSE(loggingFailure([] { throw GenericError("busy"); }, testLogger(), Logger::Level::Info, "Deleting {} failed: {}", "B2"));
    const auto records = capture.records();
    std::vector<Logger::Record> expected;
    // Whether Debug and Info messages are recorded depends on the logging rules in force, so each
    // record is expected only if its level is enabled. With both levels off, the expected list is
    // empty.
    if (testLogger().isEnabled(Logger::Level::Debug))
        expected.push_back({ "vorlix.test.LoggingFailure", Logger::Level::Debug, "Deleting A1 failed: busy" });
    if (testLogger().isEnabled(Logger::Level::Info))
        expected.push_back({ "vorlix.test.LoggingFailure", Logger::Level::Info, "Deleting B2 failed: busy" });
    EXPECT_EQ(records, expected);
}

TEST(IgnoringFailure, PassesTheValueOnDropsAFailureSilentlyAndRaisesAStop)
{
    Logger::Capture capture;
    EXPECT_EQ(awaitTask(ignoringFailure(answerLater(nullptr, 3))), std::optional<int>(3));
    EXPECT_TRUE(awaitTask(ignoringFailure(finishLater(nullptr))));
    EXPECT_EQ(awaitTask(ignoringFailure(answerLater(std::make_exception_ptr(GenericError("no disk")), 3))), std::nullopt);
    EXPECT_FALSE(awaitTask(ignoringFailure(finishLater(std::make_exception_ptr(std::runtime_error("bent"))))));
    // Two of the calls above failed, yet no record may exist: the empty result is the only trace
    // of a dropped failure.
    EXPECT_TRUE(capture.records().empty());
    // Stops are the exception to the silence, and they too arrive with their own type.
    EXPECT_THROW(awaitTask(ignoringFailure(answerLater(std::make_exception_ptr(WrappedStop()), 3))), WrappedStop);
    EXPECT_THROW(awaitTask(ignoringFailure(finishLater(std::make_exception_ptr(CancelledError())))), CancelledError);
}
