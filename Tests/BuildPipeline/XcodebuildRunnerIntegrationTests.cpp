/*
 * Runs the executor against a scripted xcodebuild and checks the status, logs and errors that come
 * back from a real process. The fixture writes the script into the sandbox and puts its folder at
 * the front of PATH; a test then picks a behaviour with the first argument. The cases go from
 * plain output through failing exits, a killed tool and output over the limit to a run that can't
 * start or is stopped midway. PATH and the resolved developer directory belong to the whole
 * process, so setup and teardown must leave them fit for the next test.
 */
#include "Base/Text/UTF8.h"
#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stop_token>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Error = XcodebuildExecutor::ExecutorError;
using test::awaitTask;
using test::failureAs;
using test::SimulatorSandbox;

// An xcodebuild ahead of the stand-in's on PATH that behaves as its first argument says.
constexpr const char* scriptedTool = R"(#!/bin/sh
case "$1" in
both) printf 'compiling\n'; printf 'warning: careful\n' >&2 ;;
stderr) printf 'only here\n' >&2 ;;
none) ;;
diagnostics) printf '/tmp/p/App.swift:3:5: error: cannot find x in scope\n'; printf 'Linking App\nSources/B.swift:7:1: warning: unused\n' >&2 ;;
big) printf a; head -c 9000000 /dev/zero | tr '\0' 'X' | sed 's/X/\xc3\xa9/g'; printf 'done\n' >&2; exit 3 ;;
fail) printf '/tmp/p/App.swift:3:5: error: cannot find x in scope\n** BUILD FAILED **\n'; exit 65 ;;
signal) printf 'going\n'; kill -KILL $$ ;;
hang) echo $$ > "$2"; exec sleep 30 ;;
esac
)";

class XcodebuildRunner : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tools = m_sandbox.root() / "scripted";
        fs::create_directories(m_tools);
        const fs::path tool = m_tools / "xcodebuild";
        std::ofstream(tool) << scriptedTool;
        // A file written by a stream isn't executable by itself; without this the shell script
        // could not be started as a tool.
        fs::permissions(tool, fs::perms::owner_all);
        m_savedPath = std::getenv("PATH");
        // The old search path stays behind the new folder, because the script itself needs
        // commands such as head, tr, sed and sleep.
        setPath(m_tools.string() + ":" + m_savedPath);
        // Resolved afresh: another test's Xcode may still be remembered.
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
    }
    // Runs before the sandbox member is destroyed, so the sandbox finds PATH as it was when the
    // fixture's setup began.
    void TearDown() override { setPath(m_savedPath); }

    static void setPath(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }
    static XcodebuildExecutor::RunResult run(std::vector<std::string> arguments)
    {
        return awaitTask(XcodebuildExecutor::runXcodebuild(std::move(arguments)));
    }

    SimulatorSandbox m_sandbox;
    fs::path m_tools;
    std::string m_savedPath;
};

TEST_F(XcodebuildRunner, JoinsTheStreamsAndParsesThem)
{
    const auto both = run({ "both" });
    EXPECT_EQ(both.status, Process::ExitStatus::exited(0));
    // The empty line is the joining newline after the one that "compiling" already ends with;
    // standard error follows standard output whatever order they were written in.
    EXPECT_EQ(both.logs.output(), "compiling\n\nwarning: careful\n");
    ASSERT_TRUE(both.logs.formattedOutput);
    EXPECT_NE(both.logs.formattedOutput->find("careful"), std::string::npos);

    // With only one stream there is no joining newline, so the text comes back unchanged.
    EXPECT_EQ(run({ "stderr" }).logs.output(), "only here\n");
    const auto none = run({ "none" });
    EXPECT_EQ(none.logs.output(), "");
    EXPECT_TRUE(none.logs.diagnostics.empty());
}

// A message that stands in the output as it is shares the captured stream's memory instead of a
// copy of its line, and keeps it alive: the logs may outlive the run and each other.
TEST_F(XcodebuildRunner, DiagnosticsShareTheCapturedStreams)
{
    // Declared outside the block so that the copied logs are read after the run's result is gone.
    std::optional<XcodebuildExecutor::Logs> kept;
    {
        const auto result = run({ "diagnostics" });
        kept = result.logs;
    }
    const auto& logs = *kept;
    using Classification = Diagnostic::Classification;
    EXPECT_EQ(logs.output(), "/tmp/p/App.swift:3:5: error: cannot find x in scope\n\nLinking App\nSources/B.swift:7:1: warning: unused\n");
    // The absolute path is cut to its file name while the relative one stays. "Linking App" has no
    // severity of its own and is classified by the stream it came on, with no file or line.
    const std::vector<Diagnostic> expected {
        { Classification::error, "App.swift", 3, "cannot find x in scope" },
        { Classification::stderr, std::nullopt, std::nullopt, "Linking App" },
        { Classification::warning, "Sources/B.swift", 7, "unused" },
    };
    EXPECT_EQ(logs.diagnostics, expected);
    ASSERT_EQ(logs.diagnostics.size(), 3u);
    // Compares addresses, not text: a message counts as shared only if its bytes lie wholly within
    // one of the two captured streams. An equal copy elsewhere in memory would fail.
    const auto inOutput = [&](const SharedText& message) {
        const auto within = [&](const SharedText& stream) {
            return message.data() >= stream.data() && message.data() + message.size() <= stream.data() + stream.size();
        };
        return within(logs.standardOutput) || within(logs.standardError);
    };
    EXPECT_TRUE(inOutput(logs.diagnostics[1].message));
    EXPECT_TRUE(inOutput(logs.diagnostics[2].message)) << "a relative path is kept as written, so the message stands in the line";
}

TEST_F(XcodebuildRunner, FailingStatusesComeBackWithTheirLogs)
{
    const auto failed = run({ "fail" });
    // A failing exit is a result and not an error, so the caller still gets the logs that explain
    // it.
    EXPECT_EQ(failed.status, Process::ExitStatus::exited(65));
    ASSERT_FALSE(failed.logs.diagnostics.empty());
    EXPECT_EQ(failed.logs.diagnostics.front().classification, Diagnostic::Classification::error);
    EXPECT_EQ(failed.logs.diagnostics.front().filePath, "App.swift");
    EXPECT_EQ(failed.logs.diagnostics.front().lineNumber, 3);

    const auto killed = run({ "signal" });
    // The script kills itself, which has to be reported as a signal and not as an exit code; what
    // it printed before that is kept.
    EXPECT_EQ(killed.status, Process::ExitStatus::signaled(SIGKILL));
    EXPECT_EQ(killed.logs.output(), "going\n");
}

// A stream over the cap is cut there while the tool runs on to its own end, so the status is
// still the build's; the cut never leaves half a character behind.
TEST_F(XcodebuildRunner, AStreamOverItsCapIsCutAndTheRunGoesOn)
{
    // The script writes "a" and then nine million two-byte characters, some 18 million bytes, so
    // it gets more time than the other runs.
    const auto big = awaitTask(XcodebuildExecutor::runXcodebuild({ "big" }), std::chrono::seconds(60));
    EXPECT_EQ(big.status, Process::ExitStatus::exited(3));
    // "a" and then two-byte characters: the cap falls inside one, which goes.
    const std::size_t kept = XcodebuildExecutor::outputLimit - 1;
    ASSERT_EQ(big.logs.output().size(), kept + std::string("\ndone\n").size());
    EXPECT_TRUE(big.logs.output().view().starts_with("a\xc3\xa9"));
    EXPECT_TRUE(big.logs.output().view().ends_with("\xc3\xa9\ndone\n"));
    EXPECT_TRUE(isWellFormedUTF8(big.logs.output()));
}

TEST_F(XcodebuildRunner, AMissingToolOrDeveloperDirectoryCannotRun)
{
    // Kept so that PATH can be put back halfway: the second part needs the tool to be found, or it
    // would fail for the first part's reason.
    const std::string withTools = std::getenv("PATH");
    setPath((m_sandbox.root() / "nowhere").string());
    auto error = failureAs<Error>(XcodebuildExecutor::runXcodebuild({ "none" }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Error::Case::failedToExecuteXcodebuild);
    EXPECT_EQ(error->displayDescription().rfind("Failed to run xcodebuild: ", 0), 0u);
    setPath(withTools);

    fs::remove(m_sandbox.root() / "var" / "db" / "xcode_select_link");
    fs::remove_all(m_sandbox.root() / "Applications");
    // Resolving again must fail here, which also makes sure the run below can't lean on a
    // directory remembered from setup.
    EXPECT_ANY_THROW(awaitTask(DeveloperDirectory::developerDirectoryPath(true)));
    error = failureAs<Error>(XcodebuildExecutor::runXcodebuild({ "none" }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Error::Case::failedToExecuteXcodebuild);
    EXPECT_EQ(error->text().rfind("could not resolve developer directory: ", 0), 0u) << error->text();
    // Longer than the fixed opening, so the underlying reason has been added to it.
    EXPECT_GT(error->text().size(), std::string("could not resolve developer directory: ").size());
}

TEST_F(XcodebuildRunner, StoppingCancelsAndEndsTheTool)
{
    const fs::path pidFile = m_sandbox.root() / "tool.pid";
    std::stop_source stop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The shell creates the file before echo writes to it, so existing isn't enough; stopping
        // on an empty file would leave no process ID to read.
        if (fs::exists(pidFile) && fs::file_size(pidFile) > 0)
            stop.request_stop();
    });
    // Polls every 10 ms while the run is being waited for, so the stop arrives once the tool is
    // known to be running.
    poll.start(10);
    const auto error = failureAs<Error>(XcodebuildExecutor::runXcodebuild({ "hang", pidFile.string() }, stop.get_token()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Error::Case::cancelled);
    pid_t pid = 0;
    // The script replaces itself with sleep through exec, which keeps the process ID, so the
    // number in the file is that of the process still to be ended.
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only asks whether the process exists. One that had ended but
    // was not yet reaped would still count, so this needs the tool to be both ended and collected.
    EXPECT_NE(::kill(pid, 0), 0) << "xcodebuild is still running";
}

} // namespace
} // namespace vorlix
