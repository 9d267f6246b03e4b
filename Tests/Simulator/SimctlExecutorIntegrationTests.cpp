/*
 * Runs SimctlExecutor against a sandboxed Xcode tree and checks the command line it builds, the
 * errors it raises, its output limit and its cancellation. A test plans how the tool behaves
 * through the sandbox's faults, runs the executor, then reads either the recorded invocations or
 * the SimulatorHostError. The developer folder is remembered across tests, and PATH belongs to the
 * whole process, so both need care whenever a test changes them.
 */
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/SimulatorHosting/SimctlExecutor.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::failureAs;
using test::spinUntil;
using Cause = SimulatorHostError::Cause;

class SimctlExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The developer folder of an earlier test's tree must not answer for this one.
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        // Recording must be on before a test runs the tool, since lastSimctlArguments reads what
        // was recorded.
        sandbox.recordInvocations();
    }

    // The arguments simctl itself was run with, last run first.
    std::vector<std::string> lastSimctlArguments() const
    {
        // The list is named in the loop's initializer so that it outlives the reversed view over
        // it. The tool filter is needed because a run goes through xcrun, whose own entry is not
        // the one wanted.
        for (const auto& invocations = sandbox.invocations(); const JSON& entry : std::views::reverse(invocations))
            if (entry.at("tool") == "simctl")
                return entry.at("arguments").get<std::vector<std::string>>();
        return {};
    }

    // Makes the given entry the only element of the tools list, so a test plans one tool's
    // behaviour at a time.
    void fault(JSON entry) { sandbox.setFaults({ { "tools", JSON::array({ std::move(entry) }) } }); }

    test::SimulatorSandbox sandbox;
};

TEST_F(SimctlExecutorTest, RunsThroughXcrunWithTheSetFirstAndTheDeveloperFolder)
{
    // The planned exit status 0 lets the install succeed although UDID names no device and the app
    // path is made up.
    fault({ { "tool", "simctl" }, { "exitStatus", 0 } });
    const std::string set = sandbox.deviceSet().string();
    awaitTask(SimctlExecutor { set }.run({ "install", "UDID", "/tmp/App.app" }, Cause::failedToInstallAppWithSimctl));
    EXPECT_EQ(lastSimctlArguments(), (std::vector<std::string> { "--set", set, "install", "UDID", "/tmp/App.app" }));
    // An executor made without a set must leave out the --set pair altogether, not pass an empty
    // one.
    awaitTask(SimctlExecutor {}.run({ "install", "UDID", "/tmp/App.app" }, Cause::failedToInstallAppWithSimctl));
    EXPECT_EQ(lastSimctlArguments(), (std::vector<std::string> { "install", "UDID", "/tmp/App.app" }));
    const auto invocations = sandbox.invocations();
    EXPECT_EQ(invocations.back().at("DEVELOPER_DIR"),
        (sandbox.root() / "Applications" / "Xcode.app" / "Contents" / "Developer").string());
    // A silent child's output is empty text.
    EXPECT_EQ(awaitTask(SimctlExecutor {}.output({ "list", "-j" }, Cause::failedToListSimulators)), "");
}

TEST_F(SimctlExecutorTest, FailuresCarryTheCommandWithoutTheSetAndTheStandardErrorText)
{
    // The fault is one entry of the tools list; expected is the complete text of the underlying
    // error, not a part of it.
    struct Row {
        std::string name;
        JSON fault;
        std::string expected;
    };
    // The text is the command, a colon and the standard error as written, including its line end.
    // With nothing on standard error the fallback names only the first argument: exit 2 for
    // install U A gives "simctl install failed" after the colon. The --set pair is passed in each
    // of these runs and must not show up.
    const std::vector<Row> table = {
        { "exit 1 with a line", { { "tool", "simctl" }, { "stderr", "An error was encountered processing the command (domain=x, code=1):\n" }, { "exitStatus", 1 } },
            "simctl install U A: An error was encountered processing the command (domain=x, code=1):\n" },
        { "a signal", { { "tool", "simctl" }, { "stderr", "dying\n" }, { "signal", 9 } }, "simctl install U A: dying\n" },
        { "no standard error", { { "tool", "simctl" }, { "exitStatus", 2 } }, "simctl install U A: simctl install failed" },
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        fault(row.fault);
        const auto failure = failureAs<SimulatorHostError>(
            SimctlExecutor { sandbox.deviceSet().string() }.run({ "install", "U", "A" }, Cause::failedToInstallAppWithSimctl));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause(), Cause::failedToInstallAppWithSimctl);
        // Asserted, not expected, because the next line dereferences it.
        ASSERT_TRUE(failure->underlyingError());
        EXPECT_EQ(failure->underlyingError()->localizedDescription, row.expected);
    }
    // With no arguments the command part is just "simctl", and the fallback puts an empty first
    // argument between its two spaces, hence the double space in the expected text.
    fault({ { "tool", "simctl" }, { "exitStatus", 1 } });
    const auto empty = failureAs<SimulatorHostError>(SimctlExecutor {}.run({}, Cause::failedToListSimulators));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->underlyingError()->localizedDescription, "simctl: simctl  failed");

    // The tool's own refusal, without a fault: its error text as it wrote it.
    sandbox.setFaults({ { "tools", JSON::array() } });
    // A random identifier matches no device in the sandbox's set, so the refusal comes from the
    // tool's own lookup.
    const std::string unknown = UUID::random().uuidString();
    const auto refused = failureAs<SimulatorHostError>(
        SimctlExecutor { sandbox.deviceSet().string() }.run({ "shutdown", unknown }, Cause::failedToShutDownSimulator));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->cause(), Cause::failedToShutDownSimulator);
    EXPECT_EQ(refused->underlyingError()->localizedDescription,
        "simctl shutdown " + unknown
            + ": An error was encountered processing the command (domain=com.apple.CoreSimulator.SimError, code=404):\nInvalid device: "
            + unknown + "\n");
}

TEST_F(SimctlExecutorTest, DataIsBoundedByItsLimit)
{
    // The limit is inclusive: output of exactly dataLimit bytes is returned in full, and one byte
    // more fails with the caller's cause instead of being cut short.
    fault({ { "tool", "simctl" }, { "stdout", std::string(SimctlExecutor::dataLimit, 'x') } });
    EXPECT_EQ(awaitTask(SimctlExecutor {}.data({ "io", "U", "screenshot", "-" }, Cause::failedToCaptureSimulatorScreenshot)).size(),
        SimctlExecutor::dataLimit);
    fault({ { "tool", "simctl" }, { "stdout", std::string(SimctlExecutor::dataLimit + 1, 'x') } });
    const auto over = failureAs<SimulatorHostError>(
        SimctlExecutor {}.data({ "io", "U", "screenshot", "-" }, Cause::failedToCaptureSimulatorScreenshot));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->cause(), Cause::failedToCaptureSimulatorScreenshot);
}

TEST_F(SimctlExecutorTest, AStopIsCancelledAndTheIgnoringRunAlwaysReturns)
{
    // The stop is requested before the run starts. It must win over the cause passed in, and as no
    // command failed there is no underlying error to carry.
    std::stop_source stopped;
    stopped.request_stop();
    const auto cancelled = failureAs<SimulatorHostError>(SimctlExecutor {}.run({ "list" }, Cause::failedToListSimulators, stopped.get_token()));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->cause(), Cause::cancelled);
    EXPECT_FALSE(cancelled->underlyingError());

    // Finishing without an exception is the whole check for runIgnoringFailure, here and in the
    // two harder cases below.
    fault({ { "tool", "simctl" }, { "exitStatus", 1 } });
    awaitTask(SimctlExecutor {}.runIgnoringFailure({ "shutdown", "U" }));
    // No xcrun to be found.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (sandbox.root() / "nowhere").c_str(), 1);
    // PATH now names a folder that does not exist. Its old value was copied into a string first,
    // because setenv may invalidate the pointer getenv returned, and it is restored right after
    // this run so that later lookups work again.
    awaitTask(SimctlExecutor {}.runIgnoringFailure({ "shutdown", "U" }));
    ::setenv("PATH", path.c_str(), 1);
    // No developer folder at all.
    fs::remove(sandbox.root() / "var" / "db" / "xcode_select_link");
    fs::remove_all(sandbox.root() / "Applications");
    // Confirms that the lookup itself now fails, so the two runs below really start without a
    // developer folder. Passing true, as in SetUp, keeps the folder found earlier from answering.
    EXPECT_TRUE(failureAs<SimulatorHostError>(DeveloperDirectory::developerDirectoryPath(true)));
    awaitTask(SimctlExecutor {}.runIgnoringFailure({ "shutdown", "U" }));
    const auto noDeveloper = failureAs<SimulatorHostError>(SimctlExecutor {}.run({ "list" }, Cause::failedToListSimulators));
    ASSERT_TRUE(noDeveloper);
    // The failed folder lookup is reported under the cause the caller gave, like a failure of the
    // command itself.
    EXPECT_EQ(noDeveloper->cause(), Cause::failedToListSimulators);
}

TEST_F(SimctlExecutorTest, AStopWhileTheChildRunsEndsItAndIsCancelled)
{
    // A simctl that hangs, reached through the real xcrun: it tells its pid, then sleeps.
    const fs::path simctl = sandbox.root() / "Applications" / "Xcode.app" / "Contents" / "Developer" / "usr" / "bin" / "simctl";
    // Its appearance tells the test that the child is running, and its content tells which process
    // to watch.
    const fs::path started = sandbox.root() / "simctl.pid";
    // Removed first so that the script becomes a file of its own, not text written through a link
    // into its target.
    fs::remove(simctl);
    // The pid goes to a .part file that is then renamed, so the awaited file never exists half
    // written. The exec keeps the shell's pid for the sleep, so the pid read below is that of the
    // process that has to end.
    std::ofstream(simctl) << "#!/bin/sh\necho $$ > '" << started.string() << ".part'\nmv '" << started.string() << ".part' '"
                          << started.string() << "'\nexec sleep 60\n";
    // A file made by a stream is not executable, and xcrun could not start it.
    fs::permissions(simctl, fs::perms::owner_all);

    std::stop_source stop;
    auto task = SimctlExecutor { sandbox.deviceSet().string() }.run({ "list" }, Cause::failedToListSimulators, stop.get_token());
    // Stopping before the child has started would only repeat the case of a stop requested in
    // advance.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(started); }));
    pid_t pid = 0;
    std::ifstream(started) >> pid;
    ASSERT_GT(pid, 0);
    stop.request_stop();
    const auto cancelled = failureAs<SimulatorHostError>(std::move(task));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->cause(), Cause::cancelled);
    EXPECT_FALSE(cancelled->underlyingError());
    // Signal 0 delivers nothing and only asks whether the pid exists. It is polled because an
    // ended child still counts as existing until it has been reaped.
    EXPECT_TRUE(spinUntil([&] { return ::kill(pid, 0) != 0; }));
}

} // namespace
} // namespace vorlix
