/*
 * Checks that a task made from a continuation ends with exactly the value or error it was first
 * resumed with, whether that happens on another thread or before the callback returns.
 */
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Foundation/Observation/CheckedTypedThrowingContinuation.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <thread>

namespace vorlix {
namespace {

struct HostError {
    int code;
};

TEST(CheckedTypedThrowingContinuation, ReturnsTheValueOrRaisesExactlyThatError)
{
    // The thread takes its own copy of the continuation, since the callback may return before the
    // thread resumes it.
    auto success = withCheckedTypedThrowingContinuation<int, HostError>(
        "success", [](auto continuation) { std::thread([continuation] { continuation.resume(42); }).detach(); });
    EXPECT_EQ(test::awaitTask(std::move(success)), 42);

    auto failure = withCheckedTypedThrowingContinuation<int, HostError>(
        "failure", [](auto continuation) { continuation.resumeThrowing(HostError { 7 }); });
    // Caught by hand because the code inside the error is checked too, not just its type.
    try {
        test::awaitTask(std::move(failure));
        FAIL();
    } catch (const HostError& error) {
        EXPECT_EQ(error.code, 7);
    }

    auto empty = withCheckedTypedThrowingContinuation<void, HostError>("empty", [](auto continuation) { continuation.resume(); });
    EXPECT_NO_THROW(test::awaitTask(std::move(empty)));
}

TEST(CheckedTypedThrowingContinuation, KeepsTheFirstOutcomeAndReportsASecondResume)
{
    // The capture has to exist before the task is made, or the report could be logged before
    // anything records it. The name given to the continuation begins the expected message.
    Logger::Capture capture;
    auto twice = withCheckedTypedThrowingContinuation<int, HostError>("resumesTwice", [](auto continuation) {
        continuation.resume(1);
        continuation.resumeThrowing(HostError { 2 });
        continuation.resume(3);
    });
    EXPECT_EQ(test::awaitTask(std::move(twice)), 1);
    EXPECT_TRUE(capture.contains("resumesTwice tried to resume its continuation more than once"));
}

} // namespace
} // namespace vorlix
