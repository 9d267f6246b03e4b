/*
 * Runs real shell children through runAgentProcess, then checks the stream handling beneath it
 * with timed fakes. runShell is the common path: it queues the input, closes the queue, collects
 * output lines and turns a thrown AgentError into part of an Outcome. Tests that must act on a
 * live child do so from the callback for its first output line. The state object links both sides:
 * it holds the pid while the child runs and the flag that tells a deliberate stop from a failure.
 */
#include "AI/Agent/AgentProcess.h"

#include "Base/Async/Sleep.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace vorlix {
namespace {

using namespace std::chrono_literals;

// The error is empty when the run returned normally. Lines are stored without their line breaks.
struct Outcome {
    std::optional<AgentError> error;
    std::vector<std::string> lines;
};

// Runs `sh -c script` through the agent runner with `messages` queued for its standard input.
Outcome runShell(const std::string& script, std::vector<std::string> messages = {},
    std::shared_ptr<AgentRunState> state = std::make_shared<AgentRunState>(), std::stop_token stop = {},
    std::function<void(pid_t)> onStart = {})
{
    auto [input, continuation] = AsyncStream<std::string>::makeStream();
    for (auto& message : messages)
        continuation.yield(std::move(message));
    // The queue ends up front, as a driver ends it after its last message: the writer then
    // ends first, which must not end the wait for the outputs.
    continuation.finish();
    Outcome outcome;
    AgentProcessRun run;
    run.configuration.arguments = { "sh", "-c", script };
    run.onOutputLine = [&, state, onStart](std::string line) {
        // The first line proves that the child is running and that its pid is recorded, so "echo
        // ready" serves as the signal to begin. The check must come before the push, or the list
        // would never be empty here.
        if (outcome.lines.empty() && onStart)
            onStart(*state->processPID());
        outcome.lines.push_back(std::move(line));
    };
    run.input = std::move(input);
    run.finishInput = [continuation]() mutable { continuation.finish(); };
    try {
        test::awaitTask(runAgentProcess(std::move(run), state, stop));
    } catch (const AgentError& error) {
        outcome.error = error;
    }
    // Placed after the handler so that it covers successful and failed runs alike.
    EXPECT_EQ(state->processPID(), std::nullopt) << "the pid is cleared however the run ends";
    return outcome;
}

TEST(AgentProcess, OutcomesOfRealChildren)
{
    const auto success = runShell("echo out; echo 'a warning' >&2; exit 0");
    EXPECT_FALSE(success.error);
    EXPECT_EQ(success.lines, std::vector<std::string> { "out" });

    const auto exited = runShell("echo '  first' >&2; echo 'second  ' >&2; exit 2");
    ASSERT_TRUE(exited.error);
    EXPECT_EQ(exited.error->errorCase(), AgentError::Case::processExited);
    EXPECT_EQ(exited.error->exitCode(), 2);
    EXPECT_EQ(exited.error->standardErrorText(), "  first\nsecond  \n");
    // The raw text above keeps its outer spaces and final line break; the user text loses both.
    EXPECT_EQ(exited.error->errorDescription(), "Process exited with code 2\n\nfirst\nsecond");

    const auto silent = runShell("exit 3");
    ASSERT_TRUE(silent.error);
    EXPECT_EQ(silent.error->standardErrorText(), std::nullopt);

    // $$ is the shell's own pid, so the shell dies by the signal instead of exiting with a code.
    const auto signaled = runShell("kill -TERM $$");
    ASSERT_TRUE(signaled.error);
    EXPECT_EQ(signaled.error->errorDescription(), "Process killed by SIGTERM (signal 15)");
}

TEST(AgentProcess, KilledWhileTheDriverStopsItIsNoFailure)
{
    auto state = std::make_shared<AgentRunState>();
    const auto outcome = runShell("echo ready; exec sleep 30", {}, state, {}, [state](pid_t pid) {
        // The flag has to be set before the signal is sent. If the child's end were seen first,
        // the run would be reported as processSignaled. The script uses exec so that the pid
        // belongs to sleep itself; a separate sleep would outlive the shell and hold the output
        // open.
        state->setTerminating(true);
        ::kill(pid, SIGTERM);
    });
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.lines, std::vector<std::string> { "ready" });
}

TEST(AgentProcess, AChildReapedBeforeTheRunEndsIsNeverSignalled)
{
    // The child dies and is reaped while the runner is still busy with its output: a stop from
    // then on must not reach its pid, which the system may already have handed to another process.
    auto state = std::make_shared<AgentRunState>();
    // An ASSERT inside the callback leaves only the callback. This flag shows that it ran and got
    // to its end.
    bool checked = false;
    runShell("echo ready; exec sleep 30", {}, state, {}, [&](pid_t pid) {
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        const auto procEntry = std::filesystem::path("/proc") / std::to_string(pid);
        // A dead child keeps its /proc entry until it is reaped, so the entry's disappearance
        // proves the reaping and not just the death.
        ASSERT_TRUE(test::spinUntil([&] { return !std::filesystem::exists(procEntry); })) << "the child was not reaped";
        EXPECT_EQ(state->processPID(), std::nullopt);
        EXPECT_FALSE(state->signalProcess(SIGTERM));
        checked = true;
    });
    EXPECT_TRUE(checked);

    // While the child runs, the state signals that child.
    const auto stopped = runShell("echo ready; exec sleep 30", {}, state, {}, [&](pid_t) {
        // The state is the one from the first run, which shows that it takes up the pid of a new
        // child after the old one was cleared.
        state->setTerminating(true);
        EXPECT_TRUE(state->signalProcess(SIGTERM));
    });
    EXPECT_FALSE(stopped.error);
}

TEST(AgentProcess, AStoppedRunEndsWithoutErrorAndLeavesNoChild)
{
    std::stop_source stop;
    pid_t child = 0;
    const auto outcome = runShell("echo ready; exec sleep 30", {}, std::make_shared<AgentRunState>(), stop.get_token(), [&](pid_t pid) {
        child = pid;
        stop.request_stop();
    });
    EXPECT_FALSE(outcome.error);
    // Guards the next call as well: kill with pid 0 would address the test's own process group and
    // succeed.
    ASSERT_NE(child, 0);
    // Signal 0 delivers nothing and only asks whether the pid exists. An unreaped child would
    // still answer, so a failure here means that it was reaped too.
    EXPECT_NE(::kill(child, 0), 0) << "the child is gone";
}

TEST(AgentProcess, InputMessagesReachTheChildUntilBothOutputsEnd)
{
    // cat echoes the queued lines and ends when the runner closes its input.
    const auto outcome = runShell("cat", { "one\n", "two\n" });
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.lines, (std::vector<std::string> { "one", "two" }));
}

TEST(AgentProcess, LaunchFailuresAndTheStandardErrorBound)
{
    auto [input, continuation] = AsyncStream<std::string>::makeStream();
    AgentProcessRun run;
    run.configuration.arguments = { "vorlix-no-such-agent" };
    run.input = std::move(input);
    // No child ever reads this input, so the queue is closed only if the runner calls this.
    run.finishInput = [continuation]() mutable { continuation.finish(); };
    try {
        test::awaitTask(runAgentProcess(std::move(run), std::make_shared<AgentRunState>()));
        ADD_FAILURE() << "a missing program must fail";
    } catch (const AgentError& error) {
        EXPECT_EQ(error.errorCase(), AgentError::Case::failedToStart);
        EXPECT_EQ(error.errorDescription(),
            "Failed to start agent process: vorlix-no-such-agent could not be launched. "
            "Underlying error: No such file or directory");
        EXPECT_EQ(error.standardErrorText(), std::nullopt);
    }

    // 3 MiB of standard error: the last MiB is kept, the cut is marked, the last line is whole.
    const auto noisy = runShell("i=0; while [ $i -lt 3072 ]; do printf '%01023d\\n' $i >&2; i=$((i+1)); done; echo last >&2; exit 1");
    // Each printed line is 1023 digits and a line break, 1024 bytes in all, and 3072 of them make
    // the 3 MiB.
    ASSERT_TRUE(noisy.error);
    const std::string& text = *noisy.error->standardErrorText();
    // The limit applies to the kept text; the marker comes on top of it.
    EXPECT_LE(text.size(), StandardErrorTail::defaultLimit + StandardErrorTail::cutMarker.size());
    EXPECT_TRUE(text.starts_with(StandardErrorTail::cutMarker));
    EXPECT_TRUE(text.ends_with("\nlast\n"));
}

TEST(StandardErrorTail, KeepsWholeCharactersAtTheCut)
{
    // The limit is eight bytes, line breaks included. "ab\n" and the accented line make 3 + 9 = 12
    // bytes, so four must go. That cut falls inside the first two-byte letter, which is dropped
    // whole, leaving three letters and a line break, 7 bytes.
    StandardErrorTail tail(8);
    tail.appendLine("ab");
    EXPECT_EQ(tail.text(), "ab\n");
    tail.appendLine("\u00e9\u00e9\u00e9\u00e9"); // 8 bytes
    EXPECT_EQ(tail.text(), std::string(StandardErrorTail::cutMarker) + "\u00e9\u00e9\u00e9\n");
    for (int i = 0; i < 1000; ++i)
        tail.appendLine("xyz");
    // "xyz\n" is four bytes, so exactly two lines fit, however many were appended.
    EXPECT_EQ(tail.text(), std::string(StandardErrorTail::cutMarker) + "xyz\nxyz\n");
}

// The three operations as fakes: each records what happened to it.
struct FakeStreams {
    int finishInputCalls = 0;
    bool writerEnded = false;
    bool writerStopped = false;
    bool readerStopped = false;
    bool collectorStopped = false;
    // Used as a one-way flag: finishInput requests the stop and the writer sees its input as
    // closed.
    std::shared_ptr<std::stop_source> inputClosed = std::make_shared<std::stop_source>();

    // Builds the operations with a set duration for each output. They capture this object, so the
    // fake must outlive the task that runs them.
    SharedAgent::ProcessStreamOperations operations(
        std::chrono::milliseconds outputTime, std::chrono::milliseconds errorTime, bool writerEndsAtOnce = false, bool readerFails = false)
    {
        return {
            .writeInput = [this, writerEndsAtOnce](std::stop_token stop) -> Task<> {
                if (!writerEndsAtOnce) {
                    // Waits for its queue to close, as a real writer does.
                    while (!inputClosed->stop_requested()) {
                        // A closed input is looked at first, then a stop. The pause takes no
                        // token, so a stop is noticed at the next turn, about 5 ms later.
                        if (stop.stop_requested()) {
                            writerStopped = true;
                            throw CancelledError();
                        }
                        co_await sleep(5ms);
                    }
                }
                writerEnded = true;
            },
            .readOutput = [this, outputTime, readerFails](std::stop_token stop) -> Task<> {
                try {
                    co_await sleep(outputTime, stop);
                } catch (const CancelledError&) {
                    readerStopped = true;
                    throw;
                }
                // Fails only after its time has passed, when the other tasks are already under
                // way.
                if (readerFails)
                    throw GenericError("output broke");
            },
            .collectError = [this, errorTime](std::stop_token stop) -> Task<std::string> {
                try {
                    co_await sleep(errorTime, stop);
                } catch (const CancelledError&) {
                    collectorStopped = true;
                    throw;
                }
                co_return "collected";
            },
            .finishInput =
                [this] {
                    ++finishInputCalls;
                    inputClosed->request_stop();
                },
        };
    }
};

TEST(RunProcessStreams, FinishesInputOnceWhicheverOutputEndsFirst)
{
    // The two pairs swap the order: once the output ends first, 70 ms ahead, and once the error
    // stream does.
    for (const auto& [outputTime, errorTime] : { std::pair { 10ms, 80ms }, std::pair { 80ms, 10ms } }) {
        FakeStreams fake;
        EXPECT_EQ(test::awaitTask(SharedAgent::runProcessStreams(fake.operations(outputTime, errorTime))), "collected");
        EXPECT_EQ(fake.finishInputCalls, 1);
        EXPECT_TRUE(fake.writerEnded) << "the writer is awaited before the runner returns";
    }
    // A writer that ends first does not end the wait.
    FakeStreams early;
    // The writer is done at once, yet the result must still be the text collected after 60 ms.
    EXPECT_EQ(test::awaitTask(SharedAgent::runProcessStreams(early.operations(30ms, 60ms, true))), "collected");
    EXPECT_EQ(early.finishInputCalls, 1);
}

TEST(RunProcessStreams, AFailureStopsAndAwaitsTheOtherTasks)
{
    FakeStreams fake;
    EXPECT_THROW(test::awaitTask(SharedAgent::runProcessStreams(fake.operations(10ms, 10s, false, true))), GenericError);
    // The writer was ended by the stop and not by closing its input. The collector had ten seconds
    // to go, so its flag shows that it was interrupted and awaited before the error came out.
    EXPECT_EQ(fake.finishInputCalls, 0);
    EXPECT_TRUE(fake.writerStopped);
    EXPECT_TRUE(fake.collectorStopped);

    // The caller's stop reaches every task.
    FakeStreams stopped;
    std::stop_source stop;
    auto task = SharedAgent::runProcessStreams(stopped.operations(10s, 10s), stop.get_token());
    // The stop arrives from the Qt event loop while the task is being awaited, with all three
    // operations still waiting.
    QTimer::singleShot(20ms, [&] { stop.request_stop(); });
    EXPECT_THROW(test::awaitTask(std::move(task)), CancelledError);
    EXPECT_TRUE(stopped.readerStopped);
    EXPECT_TRUE(stopped.collectorStopped);
    EXPECT_TRUE(stopped.writerStopped);
}

} // namespace
} // namespace vorlix
