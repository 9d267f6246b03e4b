/*
 * Starts real programs and checks what is reported of them: exit status, collected output, line
 * streams, errors, and which processes are left alive. Simple cases go through run, which awaits a
 * child's collected result, while tests of input, stopping or streaming hold the process object
 * and drive it step by step. The blocking run returns its result directly, without a task. Tests
 * with a grandchild learn its ID from the child's output or a file, then follow or kill it
 * themselves. Some tests change the environment, signal handling, current folder or standard
 * streams of the test process and put them back.
 */
#include "Base/Async/Race.h"
#include "Base/Files/UniqueFd.h"
#include "Base/Process/ExecReplacing.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace vorlix;
using namespace std::chrono_literals;
using test::awaitTask;

namespace {

Process::Result run(Process::Configuration configuration)
{
    return awaitTask(Process::run(std::move(configuration)));
}

bool isGone(pid_t pid)
{
    // Signal 0 delivers nothing and just checks that the process exists. ESRCH is required because
    // kill also fails for a process that exists but may not be signalled. A zombie still exists,
    // so for a child of ours this turns true only once it has been reaped.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Takes the stream by value so that the coroutine owns it while suspended, and ends when next
// gives an empty optional.
Task<std::vector<std::string>> collectLines(AsyncStream<std::string> stream)
{
    std::vector<std::string> lines;
    while (auto line = co_await stream.next())
        lines.push_back(std::move(*line));
    co_return lines;
}

// Takes the stream by reference so that the caller can go on reading it; the stream has to outlive
// the task.
Task<std::optional<std::string>> nextLine(AsyncStream<std::string>& stream)
{
    co_return co_await stream.next();
}

// Expects the start to throw and gives back the error's case, with its text in message. If the
// child starts after all, the test is marked as failed and the value returned differs from the
// LaunchFailed that the caller compares with.
ProcessError::Case launchFailureCase(Process::Configuration configuration, std::string* message)
{
    try {
        Process::start(std::move(configuration));
    } catch (const ProcessError& error) {
        *message = error.description();
        return error.errorCase();
    }
    ADD_FAILURE() << "started";
    return ProcessError::Case::StreamFailed;
}

} // namespace

TEST(ProcessIntegration, PassesEachArgumentAsItIsWithoutAShell)
{
    // printf repeats its format for each argument, so every one comes back followed by a bar. The
    // empty argument shows as two bars in a row, and $HOME, ;ls and * come back unexpanded.
    auto result = run({ .arguments = { "printf", "%s|", "a b", "$HOME", ";ls", "*", "", "'q\"" } });
    EXPECT_EQ(result.status, Process::ExitStatus::exited(0));
    EXPECT_EQ(result.standardOutput, "a b|$HOME|;ls|*||'q\"|");
    EXPECT_EQ(result.standardError, "");
}

TEST(ProcessIntegration, ToldExitCodesFromSignals)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string status;
    };
    // A shell reports a child killed by signal 9 as 128 + 9 = 137, which looks like an ordinary
    // exit code. Here the two kinds stay apart, so even exit 128 is still told as an exit.
    const std::vector<Case> cases {
        { { "true" }, "exited(0)" },
        { { "false" }, "exited(1)" },
        { { "sh", "-c", "exit 128" }, "exited(128)" },
        { { "sh", "-c", "kill -9 $$" }, "signaled(9)" },
        { { "sh", "-c", "kill -TERM $$" }, "signaled(15)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(run({ .arguments = c.arguments }).status.description(), c.status) << c.arguments.back();
}

TEST(ProcessIntegration, KeepsBothStreamsApartAndWhole)
{
    // The doubled newline and the surrounding blanks must survive, because output is handed over
    // byte for byte without trimming.
    auto result = run({ .arguments = { "sh", "-c", "printf 'out\\n\\n'; printf '  err  ' >&2; exit 3" } });
    EXPECT_EQ(result.status, Process::ExitStatus::exited(3));
    EXPECT_EQ(result.standardOutput, "out\n\n");
    EXPECT_EQ(result.standardError, "  err  ");
}

TEST(ProcessIntegration, ReplacesOrAmendsTheEnvironment)
{
    auto replaced = Process::Environment::empty();
    replaced.set("ONLY", "this");
    EXPECT_EQ(run({ .arguments = { "env" }, .environment = replaced }).standardOutput, "ONLY=this\n");

    ::setenv("VORLIX_INHERITED", "kept", 1);
    ::setenv("VORLIX_DROPPED", "gone", 1);
    // Taken while both variables are set; they leave our own environment right afterwards. That
    // VORLIX_INHERITED still reaches the child shows that this is a snapshot and not a view of the
    // live environment.
    auto amended = Process::Environment::current();
    ::unsetenv("VORLIX_INHERITED");
    ::unsetenv("VORLIX_DROPPED");
    amended.unset("VORLIX_DROPPED");
    amended.set("VORLIX_ADDED", "new value");
    auto output = run({ .arguments = { "env" }, .environment = amended }).standardOutput;
    // The newlines on both sides make the match cover a whole line of the listing, not part of a
    // longer name or value.
    EXPECT_NE(output.find("\nVORLIX_INHERITED=kept\n"), std::string::npos);
    EXPECT_NE(output.find("\nVORLIX_ADDED=new value\n"), std::string::npos);
    EXPECT_EQ(output.find("VORLIX_DROPPED"), std::string::npos);
}

// Without an environment of its own the child gets ours as it is at the start, and the
// program is looked up on our PATH of that moment.
TEST(ProcessIntegration, InheritsOurEnvironmentAsItIsAtTheStart)
{
    auto bin = test::temporaryRoot() / "inherited-bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "vorlix-inherited-probe") << "#!/bin/sh\necho \"probe $VORLIX_INHERITED_NOW\"\n";
    std::filesystem::permissions(bin / "vorlix-inherited-probe", std::filesystem::perms::owner_all);
    // Copied into a string before PATH is changed, because a later setenv may invalidate the
    // pointer that getenv returns.
    const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("VORLIX_INHERITED_NOW", "set late", 1);
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    auto found = run({ .arguments = { "vorlix-inherited-probe" } });
    ::setenv("PATH", path.c_str(), 1);
    // PATH is already restored here while the other variable is still set, so this run tests
    // inheritance alone; the next one comes after the variable is gone.
    auto listed = run({ .arguments = { "env" } }).standardOutput;
    ::unsetenv("VORLIX_INHERITED_NOW");
    auto gone = run({ .arguments = { "env" } }).standardOutput;
    EXPECT_EQ(found.standardOutput, "probe set late\n");
    EXPECT_NE(listed.find("VORLIX_INHERITED_NOW=set late\n"), std::string::npos);
    EXPECT_EQ(gone.find("VORLIX_INHERITED_NOW"), std::string::npos);
}

TEST(ProcessIntegration, LooksTheProgramUpOnTheChildsPath)
{
    auto bin = test::temporaryRoot() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "vorlix-probe") << "#!/bin/sh\necho probe \"$@\"\n";
    std::filesystem::permissions(bin / "vorlix-probe", std::filesystem::perms::owner_all);
    auto environment = Process::Environment::current();
    // The probe's folder is on the child's PATH and not on ours, so finding the program shows
    // which of the two is searched.
    environment.set("PATH", bin.string() + ":/usr/bin:/bin");
    EXPECT_EQ(run({ .arguments = { "vorlix-probe", "x" }, .environment = environment }).standardOutput, "probe x\n");
}

TEST(ProcessIntegration, RunsInTheWorkingDirectory)
{
    // Canonical because pwd may print the folder with its links resolved, which would differ from
    // a path that goes through one.
    auto folder = std::filesystem::canonical(test::temporaryRoot()) / "work dir";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(run({ .arguments = { "pwd" }, .workingDirectory = folder }).standardOutput, folder.string() + "\n");
}

TEST(ProcessIntegration, RunsARelativeProgramFromARelativeWorkingDirectory)
{
    auto root = std::filesystem::canonical(test::temporaryRoot());
    std::filesystem::create_directories(root / "sub");
    // The tool exists in sub and not in root, so ./tool can be found only by looking from the
    // child's working directory.
    std::ofstream(root / "sub/tool") << "#!/bin/sh\npwd\n";
    std::filesystem::permissions(root / "sub/tool", std::filesystem::perms::owner_all);
    // Puts the current folder back however the test leaves, since the whole test process shares
    // it.
    struct RestoreCurrentPath {
        std::filesystem::path previous = std::filesystem::current_path();
        ~RestoreCurrentPath() { std::filesystem::current_path(previous); }
    } restore;
    std::filesystem::current_path(root);
    // Both are read from where we are, as for a child started without a working directory.
    EXPECT_EQ(run({ .arguments = { "./tool" }, .workingDirectory = "sub" }).standardOutput, (root / "sub").string() + "\n");
}

TEST(ProcessIntegration, ReportsALaunchFailureAtOnce)
{
    auto root = test::temporaryRoot();
    std::ofstream(root / "plain") << "not a program";
    // Ours to run, but no program: only its exec, in the child, can tell.
    std::ofstream(root / "garbled") << "\x7f" "ELF garbled";
    std::filesystem::permissions(root / "garbled", std::filesystem::perms::owner_all);
    struct Case {
        Process::Configuration configuration;
        std::string message;
    };
    // A bad working directory is named in the message instead of the program, which is itself fine
    // in those two cases. The NUL case gives the length 3 explicitly, as a string made from the
    // bare literal would stop at the NUL and hold just "a".
    const std::vector<Case> cases {
        { { .arguments = { "vorlix-no-such-program" } }, "vorlix-no-such-program: No such file or directory" },
        { { .arguments = { (root / "plain").string() } }, (root / "plain").string() + ": Permission denied" },
        { { .arguments = { (root / "garbled").string() } }, (root / "garbled").string() + ": Exec format error" },
        { { .arguments = { "true" }, .workingDirectory = root / "missing" },
            "working directory " + (root / "missing").string() + ": No such file or directory" },
        { { .arguments = { "true" }, .workingDirectory = root / "plain" },
            "working directory " + (root / "plain").string() + ": Not a directory" },
        { { .arguments = {} }, "no program given" },
        { { .arguments = { "echo", std::string("a\0b", 3) } }, "an argument holds a NUL byte" },
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(launchFailureCase(c.configuration, &message), ProcessError::Case::LaunchFailed);
        EXPECT_EQ(message, c.message);
    }
}

TEST(ProcessIntegration, WritesAndClosesStandardInput)
{
    // cat ends at end of input, so without closeStandardInput its result would never come. The two
    // writes arrive as one unbroken text.
    auto process = Process::start({ .arguments = { "cat" }, .standardInput = Process::Stdin::Pipe });
    process->writeStandardInput("hello ");
    process->writeStandardInput("world");
    process->closeStandardInput();
    EXPECT_EQ(awaitTask(process->result()).standardOutput, "hello world");

    // More than a pipe holds, so writing must wait for the child to read.
    std::string big(3 * 1024 * 1024, 'x');
    // wc prints its count at end of input: 3 * 1024 * 1024 = 3145728, so nothing of the big write
    // was lost or sent twice.
    auto counter = Process::start({ .arguments = { "wc", "-c" }, .standardInput = Process::Stdin::Pipe });
    counter->writeStandardInput(big);
    counter->closeStandardInput();
    EXPECT_EQ(awaitTask(counter->result()).standardOutput, "3145728\n");

    // Input the child never reads is dropped without harm to us.
    auto deaf = Process::start({ .arguments = { "true" }, .standardInput = Process::Stdin::Pipe });
    deaf->writeStandardInput(big);
    deaf->closeStandardInput();
    EXPECT_EQ(awaitTask(deaf->wait()), Process::ExitStatus::exited(0));

    EXPECT_EQ(run({ .arguments = { "cat" } }).standardOutput, ""); // Closed: end of input at once
}

TEST(ProcessIntegration, OutputOverItsCapIsAnErrorNotACut)
{
    struct Case {
        std::string script;
        std::size_t outputLimit;
        std::size_t errorLimit;
        std::optional<std::string> failure;
    };
    // The limit is inclusive: 1048576 bytes pass and one more fails. Each stream has its own limit
    // and is named in the error, as 11 bytes on standard error against a limit of 10 show.
    const std::vector<Case> cases {
        { "head -c 1048576 /dev/zero", Process::defaultOutputLimit, Process::defaultOutputLimit, std::nullopt },
        { "head -c 1048577 /dev/zero", Process::defaultOutputLimit, Process::defaultOutputLimit,
            "standard output exceeded the limit of 1048576 bytes" },
        { "head -c 5000000 /dev/zero", Process::defaultOutputLimit, Process::defaultOutputLimit,
            "standard output exceeded the limit of 1048576 bytes" },
        { "head -c 11 /dev/zero >&2", 100, 10, "standard error exceeded the limit of 10 bytes" },
        // A child that goes on writing after the cap is killed, not waited for.
        { "cat /dev/zero", 1000, 1000, "standard output exceeded the limit of 1000 bytes" },
    };
    for (const auto& c : cases) {
        Process::Configuration configuration { .arguments = { "sh", "-c", c.script } };
        configuration.standardOutputLimit = c.outputLimit;
        configuration.standardErrorLimit = c.errorLimit;
        try {
            auto result = run(configuration);
            // Reached when nothing was thrown, so a case that expects an error fails here. The
            // first case is the one that succeeds, hence the fixed size below.
            EXPECT_FALSE(c.failure) << c.script;
            EXPECT_EQ(result.standardOutput.size(), 1048576u);
        } catch (const ProcessError& error) {
            EXPECT_EQ(error.errorCase(), ProcessError::Case::OutputLimitExceeded);
            EXPECT_EQ(error.description(), c.failure.value_or("")) << c.script;
        }
    }
}

// Where only the start of a long output matters, the rest is read and dropped: the child is
// neither blocked nor ended, and its status is its own.
TEST(ProcessIntegration, CollectingTheHeadKeepsTheFirstBytesAndTheChildRunsOn)
{
    // Standard output goes far over its cap, while the 6 bytes on standard error fill theirs
    // exactly. The exit comes last in the script, so status 4 shows that the child got to its end.
    Process::Configuration configuration { .arguments = { "sh", "-c", "head -c 300000 /dev/zero | tr '\\0' a; printf 'abcdef' >&2; exit 4" },
        .standardOutput = Process::Output::CollectHead,
        .standardError = Process::Output::CollectHead };
    configuration.standardOutputLimit = 1000;
    configuration.standardErrorLimit = 6;
    const auto result = run(configuration);
    EXPECT_EQ(result.status, Process::ExitStatus::exited(4));
    EXPECT_EQ(result.standardOutput, std::string(1000, 'a'));
    EXPECT_EQ(result.standardError, "abcdef");
}

// The blocking run shares the event loop's reading: a child that writes more than a pipe
// holds is read while it runs, a cap ends it, and nothing is left running afterwards.
TEST(ProcessIntegration, ABlockingRunCollectsBothStreamsWholeAndKeepsTheCaps)
{
    const auto both = Process::runBlocking({ .arguments = { "sh", "-c", "head -c 300000 /dev/zero; echo complaint >&2; exit 3" } });
    EXPECT_EQ(both.status, Process::ExitStatus::exited(3));
    EXPECT_EQ(both.standardOutput, std::string(300000, '\0'));
    EXPECT_EQ(both.standardError, "complaint\n");

    std::vector<std::string> observed;
    // The observer gets each line without its newline, and it gets them even though standard
    // output is discarded.
    const auto discarded = Process::runBlocking({ .arguments = { "sh", "-c", "echo out; echo one >&2; echo two >&2" },
        .standardOutput = Process::Output::Discard,
        .standardErrorLineObserver = [&](std::string_view line) { observed.emplace_back(line); } });
    EXPECT_TRUE(discarded.status.isSuccess());
    EXPECT_EQ(discarded.standardOutput, "");
    EXPECT_EQ(observed, (std::vector<std::string> { "one", "two" }));

    EXPECT_EQ(Process::runBlocking({ .arguments = { "sh", "-c", "kill -9 $$" } }).status, Process::ExitStatus::signaled(SIGKILL));

    Process::Configuration endless { .arguments = { "cat", "/dev/zero" } };
    endless.standardOutputLimit = 1000;
    try {
        Process::runBlocking(endless);
        ADD_FAILURE() << "an endless child was waited for";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.errorCase(), ProcessError::Case::OutputLimitExceeded);
    }

    // The caller is blocked during the run and could neither write to a pipe nor take lines, so
    // both settings are refused as misuse with a logic_error. A program that cannot be started is
    // a ProcessError instead.
    EXPECT_THROW(Process::runBlocking({ .arguments = { "cat" }, .standardInput = Process::Stdin::Pipe }), std::logic_error);
    EXPECT_THROW(Process::runBlocking({ .arguments = { "cat" }, .standardOutput = Process::Output::Lines }), std::logic_error);
    EXPECT_THROW(Process::runBlocking({ .arguments = { "/nonexistent/program" } }), ProcessError);
}

TEST(ProcessIntegration, StreamsLinesAndObservesErrorLines)
{
    std::vector<std::string> observed;
    Process::Configuration configuration {
        .arguments = { "sh", "-c", "printf 'one\\ntwo\\r\\n\\nthree'; printf 'e1\\ne2' >&2" },
        .standardOutput = Process::Output::Lines,
    };
    configuration.standardErrorLineObserver = [&](std::string_view line) { observed.emplace_back(line); };
    auto process = Process::start(configuration);
    // The stream drops "\n" and "\r\n" alike, keeps the empty line and still delivers the last
    // line, which has no newline.
    auto lines = awaitTask(collectLines(process->standardOutputLines()));
    EXPECT_EQ(lines, (std::vector<std::string> { "one", "two", "", "three" }));
    auto result = awaitTask(process->result());
    EXPECT_EQ(result.standardOutput, "");
    // Observing does not replace collecting: standard error is kept as written, with its newline,
    // beside the two observed lines. Standard output delivered as lines is not collected, so it is
    // empty in the result.
    EXPECT_EQ(result.standardError, "e1\ne2");
    EXPECT_EQ(observed, (std::vector<std::string> { "e1", "e2" }));
    EXPECT_THROW(process->standardOutputLines(), std::logic_error); // taken once
}

TEST(ProcessIntegration, ALineOverTheCapEndsTheStreamWithAnError)
{
    // The sleep keeps the child alive after the long line, so isRunning turns false in time only
    // if the cap itself ends the child.
    Process::Configuration configuration {
        .arguments = { "sh", "-c", "echo short; head -c 100 /dev/zero; echo; sleep 30" },
        .standardOutput = Process::Output::Lines,
    };
    // With a line stream the limit applies to one line and not to the total: "short" has 5 bytes
    // and passes, while the 100 zero bytes exceed 10.
    configuration.standardOutputLimit = 10;
    auto process = Process::start(configuration);
    auto stream = process->standardOutputLines();
    EXPECT_EQ(awaitTask(nextLine(stream)), "short");
    EXPECT_THROW(awaitTask(nextLine(stream)), ProcessError);
    // Reading the error from the stream does not use it up; a waiter gets it too.
    EXPECT_THROW(awaitTask(process->wait()), ProcessError);
    EXPECT_FALSE(process->isRunning());
}

TEST(ProcessIntegration, StoppingTheWaitKillsTheChild)
{
    auto process = Process::start({ .arguments = { "sleep", "30" } });
    auto pid = process->pid();
    std::stop_source stop;
    // The timer fires once the event loop runs, so the request comes during the wait and not
    // before it, unlike in the last part of this test.
    QTimer::singleShot(0, [&] { stop.request_stop(); });
    EXPECT_THROW(awaitTask(process->wait(stop.get_token()), 5s), CancelledError);
    EXPECT_FALSE(process->isRunning());
    // The child has been reaped as well as killed by the time the wait throws, so no zombie is
    // left behind.
    EXPECT_TRUE(isGone(pid));

    // Stopped from another thread: the wait still ends on its own thread.
    auto third = Process::start({ .arguments = { "sleep", "30" } });
    std::stop_source elsewhere;
    auto waiting = third->wait(elsewhere.get_token());
    // join returns after the request has been made, so the task is awaited with the stop already
    // requested elsewhere.
    std::thread([&] { elsewhere.request_stop(); }).join();
    EXPECT_THROW(awaitTask(std::move(waiting), 5s), CancelledError);
    EXPECT_TRUE(isGone(third->pid()));

    // Stopped before it even waits.
    auto second = Process::start({ .arguments = { "sleep", "30" } });
    std::stop_source already;
    already.request_stop();
    EXPECT_THROW(awaitTask(second->result(already.get_token()), 5s), CancelledError);
    EXPECT_TRUE(isGone(second->pid()));
}

TEST(ProcessIntegration, TerminateKillsAChildThatIgnoresItAfterTheGrace)
{
    // The empty trap makes the shell ignore SIGTERM, and an ignored signal stays ignored across
    // exec, so the sleep ignores it too. What can end it is the SIGKILL that follows after the 50
    // ms of grace.
    Process::Configuration configuration {
        .arguments = { "sh", "-c", "trap '' TERM; echo ready; exec sleep 30" },
        .standardOutput = Process::Output::Lines,
        .terminationGrace = 50ms,
    };
    auto stubborn = Process::start(configuration);
    auto lines = stubborn->standardOutputLines();
    // The shell prints this after setting the trap. Terminating earlier could catch it with
    // SIGTERM still at its default, and the status would then depend on timing.
    ASSERT_EQ(awaitTask(nextLine(lines)), "ready");
    stubborn->terminate();
    EXPECT_EQ(awaitTask(stubborn->wait(), 5s), Process::ExitStatus::signaled(SIGKILL));

    auto polite = Process::start({ .arguments = { "sleep", "30" } });
    polite->terminate();
    // This child leaves SIGTERM at its default, so the status names that signal and not the
    // SIGKILL held in reserve.
    EXPECT_EQ(awaitTask(polite->wait(), 5s), Process::ExitStatus::signaled(SIGTERM));
}

TEST(ProcessIntegration, ChildDiesWithItsOwner)
{
    auto process = Process::start({ .arguments = { "sleep", "30" } });
    auto pid = process->pid();
    // Obtained before the owner is destroyed, because the task has to finish on its own once the
    // process object is gone.
    auto waiting = process->wait();
    process.reset();
    EXPECT_TRUE(test::spinUntil([&] { return isGone(pid); }));
    // Whoever was still waiting hears how it ended.
    EXPECT_EQ(awaitTask(std::move(waiting)), Process::ExitStatus::signaled(SIGKILL));
}

TEST(ProcessIntegration, EveryWaiterSeesTheExit)
{
    auto process = Process::start({ .arguments = { "sh", "-c", "exit 4" } });
    auto first = process->wait();
    auto second = process->wait();
    // The waiters are awaited in reverse order, and one more is added after the exit is known:
    // none of them uses up the status or depends on another having finished first.
    EXPECT_EQ(awaitTask(std::move(second)), Process::ExitStatus::exited(4));
    EXPECT_EQ(awaitTask(std::move(first)), Process::ExitStatus::exited(4));
    EXPECT_EQ(awaitTask(process->wait()), Process::ExitStatus::exited(4));

    auto talker = Process::start({ .arguments = { "echo", "said once" } });
    EXPECT_EQ(awaitTask(talker->result()).standardOutput, "said once\n");
    EXPECT_EQ(awaitTask(talker->result()).standardOutput, "said once\n");
}

TEST(ProcessIntegration, DoesNotWaitForAGrandchildHoldingItsOutput)
{
    // The background sleep inherits standard output and holds the pipe open for 30 seconds.
    // Reading to end of file would take that long, so the shell's own exit has to be enough to
    // finish the run.
    auto result = run({ .arguments = { "sh", "-c", "sleep 30 & echo $!" } });
    EXPECT_EQ(result.status, Process::ExitStatus::exited(0));
    auto grandchild = std::stoi(result.standardOutput);
    // Guards the kill that follows: a process ID of 0 would signal our whole process group, the
    // tests included.
    ASSERT_GT(grandchild, 0);
    ::kill(grandchild, SIGKILL);
}

TEST(ProcessIntegration, ALineObserverMayDropTheProcess)
{
    // The grandchild keeps the pipe open, so the unended last line is only read once the
    // child has been reaped.
    auto pidFile = test::temporaryRoot() / "grandchild";
    std::unique_ptr<Process> process;
    std::string heard;
    // With sh -c, the argument after the script becomes $0. The file name thus reaches the script
    // without being quoted into its text.
    Process::Configuration configuration {
        .arguments = { "sh", "-c", "sleep 30 & echo $! >\"$0\"; printf 'last words' >&2", pidFile.string() },
        .standardOutput = Process::Output::Discard,
        .standardError = Process::Output::Discard,
    };
    configuration.standardErrorLineObserver = [&](std::string_view line) {
        // Copied before the reset, as the view may point into memory that goes away with the
        // process. The reset then destroys the process inside its own callback, so its reader must
        // not use it after the observer returns.
        heard = line;
        process.reset();
    };
    process = Process::start(configuration);
    EXPECT_TRUE(test::spinUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, "last words");
    int grandchild = 0;
    std::ifstream(pidFile) >> grandchild;
    ASSERT_GT(grandchild, 0);
    ::kill(grandchild, SIGKILL);
}

TEST(ProcessIntegration, ChildGetsDefaultSignalHandling)
{
    // With SIGPIPE left ignored, `yes` would complain about a broken pipe instead of ending quietly.
    auto result = run({ .arguments = { "sh", "-c", "yes | head -n 1" } });
    EXPECT_EQ(result.standardOutput, "y\n");
    EXPECT_EQ(result.standardError, "");
}

namespace {

// A line "Name:\t<hex mask>" of /proc/<pid>/status, as a mask of signals (bit n - 1 for signal n).
std::uint64_t signalMask(const std::string& status, const std::string& name)
{
    // The leading newline keeps the name from matching inside another line. For "SigBlk" the match
    // is a newline, 6 letters, a colon and a tab, 9 characters or name.size() + 3, so substr
    // starts at the mask.
    const auto at = status.find("\n" + name + ":\t");
    // A missing line gives a mask with all bits set, so a check against 0 fails instead of passing
    // by accident.
    return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + name.size() + 3), nullptr, 16);
}

constexpr std::uint64_t bit(int signal)
{
    // Signals are numbered from 1, so signal 3 has the bit 1 << 2 = 4. A signal of 0 would shift
    // by -1, which is undefined.
    return 1ull << (signal - 1);
}

} // namespace

// Whatever the starting thread blocks, ignores or catches, the child starts with nothing
// blocked and nothing caught, SIGPIPE (which we ignore) at its default, and another signal we
// were told to ignore still ignored, as exec hands it on.
TEST(ProcessIntegration, AChildStartsWithOurSignalsBackToTheirDefaults)
{
    struct sigaction caught { };
    caught.sa_handler = [](int) { };
    ::sigemptyset(&caught.sa_mask);
    struct sigaction ignored { };
    ignored.sa_handler = SIG_IGN;
    ::sigemptyset(&ignored.sa_mask);
    // The earlier handlers and mask are kept so that they can be put back right after the run;
    // otherwise later tests would inherit the changes.
    struct sigaction previousTerminate { };
    struct sigaction previousUser { };
    struct sigaction previousQuit { };
    ::sigaction(SIGTERM, &caught, &previousTerminate);
    ::sigaction(SIGUSR2, &caught, &previousUser);
    ::sigaction(SIGQUIT, &ignored, &previousQuit);
    sigset_t blocked;
    sigset_t previousMask;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    // cat opens /proc/self itself, so the masks are those of the program after exec and not ours.
    const auto result = run({ .arguments = { "cat", "/proc/self/status" } });

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGTERM, &previousTerminate, nullptr);
    ::sigaction(SIGUSR2, &previousUser, nullptr);
    ::sigaction(SIGQUIT, &previousQuit, nullptr);
    const auto& status = result.standardOutput;
    EXPECT_EQ(signalMask(status, "SigBlk"), 0u) << status;
    EXPECT_EQ(signalMask(status, "SigCgt"), 0u) << status;
    // Just these two signals are compared, because others may be ignored for reasons outside this
    // test. The check passes when SIGQUIT is ignored and SIGPIPE is not.
    EXPECT_EQ(signalMask(status, "SigIgn") & (bit(SIGPIPE) | bit(SIGQUIT)), bit(SIGQUIT)) << status;
}

// Of our descriptors the child gets its three streams only, even those some library left
// open across exec; and where our own standard streams are closed, so that the pipes of its
// streams take their numbers, each stream still reaches the child in its place.
TEST(ProcessIntegration, AChildGetsItsThreeStreamsAndNoOtherDescriptorOfOurs)
{
    // Opened without O_CLOEXEC, so it survives exec unless it is closed on purpose for the child.
    // It would then show up as one more number in the listing.
    const UniqueFd inheritable(::open("/dev/null", O_RDONLY));
    // On a number below 3 it would take the place of a standard stream, and the listing could not
    // reveal it.
    ASSERT_GE(inheritable.get(), 3);
    EXPECT_EQ(run({ .arguments = { "ls", "/proc/self/fd" } }).standardOutput, "0\n1\n2\n3\n") << "3 is the listing's own";

    std::array<UniqueFd, 3> ours;
    // The copies are numbered from 10 up, which keeps 0 to 2 free once those are closed, and they
    // are close-on-exec so that the child does not inherit them.
    for (int stream = 0; stream < 3; ++stream)
        ours[stream].reset(::fcntl(stream, F_DUPFD_CLOEXEC, 10));
    for (int stream = 0; stream < 3; ++stream)
        ::close(stream);
    // Nothing may be printed until our streams are back.
    std::optional<Process::Result> result;
    std::string failure;
    // A failure is kept as text until the streams are back. Leaving the test from here would leave
    // the whole program without them, and the report would have nowhere to go.
    try {
        auto process = Process::start(
            { .arguments = { "sh", "-c", "read line; echo \"out $line\"; echo \"err $line\" >&2" }, .standardInput = Process::Stdin::Pipe });
        process->writeStandardInput("hello\n");
        process->closeStandardInput();
        result = awaitTask(process->result());
    } catch (const std::exception& error) {
        failure = error.what();
    }
    for (int stream = 0; stream < 3; ++stream)
        ::dup2(ours[stream].get(), stream);
    ASSERT_TRUE(result) << failure;
    EXPECT_EQ(result->status, Process::ExitStatus::exited(0));
    EXPECT_EQ(result->standardOutput, "out hello\n");
    EXPECT_EQ(result->standardError, "err hello\n");
}

TEST(ProcessIntegration, RunsAProgramOnAPseudoTerminal)
{
    // The script checks that all three streams are terminals, that the size is as asked, and that
    // /dev/tty opens, which needs a controlling terminal. stty prints rows first, so 100 columns
    // by 30 rows reads "30 100".
    auto asked = run(
        { .arguments = { "sh", "-c", "test -t 0 && test -t 1 && test -t 2 && echo terminal; stty size; : </dev/tty && echo controlling" },
            .pseudoTerminal = Process::TerminalSize { .columns = 100, .rows = 30 } });
    EXPECT_EQ(asked.status, Process::ExitStatus::exited(0));
    // The terminal turns each newline the program writes into a carriage return and a newline.
    EXPECT_EQ(asked.standardOutput, "terminal\r\n30 100\r\ncontrolling\r\n");

    // Typed input reaches the program, and its end-of-file key ends it.
    auto typed = Process::start({ .arguments = { "sh", "-c", "read line; echo \"got $line\"" },
        .standardInput = Process::Stdin::Pipe,
        .pseudoTerminal = Process::TerminalSize {} });
    typed->writeStandardInput("hello\n");
    auto result = awaitTask(typed->result());
    EXPECT_EQ(result.status, Process::ExitStatus::exited(0));
    // Searched for instead of compared whole, because a terminal normally echoes what is typed and
    // the input then appears in the output as well.
    EXPECT_NE(result.standardOutput.find("got hello\r\n"), std::string::npos) << result.standardOutput;
}

TEST(ProcessIntegrationDeathTest, ExecReplacingBecomesTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Starts out empty, so HOME is missing unless our own environment leaks through. The script
    // exits with 7 only if both of its tests hold.
    auto environment = Process::Environment::empty();
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("HANDED_OVER", "yes");
    // On success the call does not return, as the program takes over the process, so it has to run
    // in the death test's own process.
    EXPECT_EXIT(execReplacing({ "sh", "-c", "test \"$HANDED_OVER\" = yes && test -z \"$HOME\" && exit 7" }, environment),
        ::testing::ExitedWithCode(7), "");
}

TEST(ProcessIntegration, ExecReplacingReturnsOnlyWithAnError)
{
    auto environment = Process::Environment::current();
    try {
        execReplacing({ "vorlix-no-such-program" }, environment);
        FAIL() << "returned";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.errorCase(), ProcessError::Case::LaunchFailed);
        EXPECT_EQ(error.description(), "vorlix-no-such-program: No such file or directory");
        // The system's error number is kept beside the text, so a missing program can be
        // recognised without parsing the message.
        EXPECT_EQ(error.osErrorNumber(), ENOENT);
    }
}

namespace {

// Gone, or a zombie that nobody reaps (in a container, the first process may not).
bool isGoneOrDefunct(pid_t pid)
{
    if (isGone(pid))
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The last bracket is taken because the program name may contain one. In "12 (sleep) Z 1" it
    // is at index 9 and the state at 11, which is close + 2. If the process vanishes between the
    // two checks, the text is empty and the answer is false until the next poll.
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

Task<std::size_t> takeLines(AsyncStream<std::string>& stream, std::size_t count)
{
    std::size_t taken = 0;
    // The count is tested first, so no line beyond it is taken from the stream and lost. If the
    // stream ends early, the result is smaller than count.
    while (taken < count && co_await stream.next())
        ++taken;
    co_return taken;
}

// Bytes the process has written so far.
std::optional<std::uint64_t> bytesWritten(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    // Each line is a key and a number, such as "wchar: 4096", and is read as one pair. The result
    // is empty if the file cannot be read, as when the process is gone.
    while (io >> key >> value) {
        if (key == "wchar:")
            return value;
    }
    return std::nullopt;
}

// Gives the kernel function in which the process sleeps, which tells a child blocked on a full
// pipe from one that is merely slow. The text is empty if the file cannot be read.
std::string waitChannel(pid_t pid)
{
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string name;
    std::getline(wchan, name);
    return name;
}

} // namespace

TEST(ProcessIntegration, EndsWithTheChildWhileAGrandchildKeepsWriting)
{
    // `yes` outlives the shell and writes into the same pipe for ever: what the shell wrote is
    // the output, and the run neither hangs nor counts the grandchild's flood against the cap.
    for (auto mode : { Process::Output::Collect, Process::Output::Lines }) {
        // The grandchild's ID goes to standard error because yes floods standard output.
        Process::Configuration configuration {
            .arguments = { "sh", "-c", "yes & echo $! >&2; exit 0" },
            .standardOutput = mode,
        };
        auto process = Process::start(configuration);
        // Held but not read until the result is there, so the child's exit has to be noticed even
        // while nobody takes the lines.
        std::optional<AsyncStream<std::string>> lines;
        if (mode == Process::Output::Lines)
            lines.emplace(process->standardOutputLines());
        auto result = awaitTask(process->result(), 10s);
        EXPECT_EQ(result.status, Process::ExitStatus::exited(0));
        // How much is read before the shell's exit is noticed depends on timing, so just an upper
        // bound can be checked.
        EXPECT_LE(result.standardOutput.size(), Process::defaultOutputLimit);
        if (lines) {
            auto delivered = awaitTask(collectLines(std::move(*lines)), 10s);
            EXPECT_LE(delivered.size(), Process::defaultOutputLimit);
        }
        // Once we stop reading, `yes` may already have died of a broken pipe.
        auto grandchild = std::stoi(result.standardError);
        ASSERT_GT(grandchild, 0);
        ::kill(grandchild, SIGKILL);
    }
}

TEST(ProcessIntegration, StoppingTheChildStopsEverythingItStarted)
{
    enum class Way { StopTheWait, Terminate, Kill, DropTheOwner, OverflowTheCap };
    struct Case {
        Way way;
        bool terminal;
    };
    const std::vector<Case> cases {
        { Way::StopTheWait, false },
        { Way::Terminate, false },
        { Way::Kill, false },
        { Way::DropTheOwner, false },
        { Way::OverflowTheCap, false },
        { Way::StopTheWait, true },
        { Way::Terminate, true },
    };
    for (const auto& c : cases) {
        // Numbers the case in a failure message: twice the way, plus 1 on a terminal. Terminate on
        // a terminal is 1 * 2 + 1 = 3.
        SCOPED_TRACE(static_cast<int>(c.way) * 2 + c.terminal);
        auto pidFile = test::temporaryRoot() / "helper";
        // All cases share this file name; a leftover could hand the next case the ID of a helper
        // that has already ended.
        std::filesystem::remove(pidFile);
        // The helper ignores SIGTERM, so only the kill that follows the grace period ends it.
        Process::Configuration configuration {
            .arguments = { "sh", "-c", "sh -c 'trap \"\" TERM; exec sleep 30' & echo $! >\"$0\"; echo ready; wait", pidFile.string() },
            .standardOutput = Process::Output::Lines,
            .terminationGrace = 50ms,
        };
        if (c.terminal)
            configuration.pseudoTerminal = Process::TerminalSize {};
        if (c.way == Way::OverflowTheCap)
            configuration.standardOutputLimit = 3; // "ready" is over it
        auto process = Process::start(configuration);
        auto lines = process->standardOutputLines();
        // The first line or its error is awaited in every case, because the shell writes the
        // helper's ID to the file before it prints. Reading the file sooner could find it missing
        // or empty.
        if (c.way == Way::OverflowTheCap)
            EXPECT_THROW(awaitTask(nextLine(lines), 10s), ProcessError);
        else
            EXPECT_EQ(awaitTask(nextLine(lines), 10s), "ready");
        int helper = 0;
        std::ifstream(pidFile) >> helper;
        ASSERT_GT(helper, 0);
        std::stop_source stop;
        // Started before the switch because one of the ways destroys the process, and the waiter
        // has to finish after that.
        auto waiting = process->wait(stop.get_token());
        switch (c.way) {
        case Way::StopTheWait:
            stop.request_stop();
            EXPECT_THROW(awaitTask(std::move(waiting), 10s), CancelledError);
            break;
        case Way::Terminate:
            process->terminate();
            awaitTask(std::move(waiting), 10s);
            break;
        case Way::Kill:
            process->kill();
            awaitTask(std::move(waiting), 10s);
            break;
        case Way::DropTheOwner:
            process.reset();
            awaitTask(std::move(waiting), 10s);
            break;
        // Nothing is left to do here: the line over the cap has already failed the run, and the
        // waiter receives that error.
        case Way::OverflowTheCap: EXPECT_THROW(awaitTask(std::move(waiting), 10s), ProcessError); break;
        }
        // The helper is a grandchild, so we cannot wait for it as for a child and have to poll for
        // its end.
        EXPECT_TRUE(test::spinUntil([&] { return isGoneOrDefunct(helper); }));
        ::kill(helper, SIGKILL);
    }
}

TEST(ProcessIntegration, AChildWaitsForItsLinesToBeTaken)
{
    // Nobody takes the lines, so the child must be left blocked on a full pipe rather than
    // read into memory without bound.
    auto process = Process::start({ .arguments = { "yes", std::string(200, 'y') }, .standardOutput = Process::Output::Lines });
    // Optional so that the stream can be destroyed further down while the process lives on.
    auto lines = std::make_optional(process->standardOutputLines());
    const auto pid = process->pid();
    // Until the child has sat blocked on its pipe for a while, or has written `bound` more bytes.
    auto heldBelow = [&](std::uint64_t bound) {
        int blockedChecks = 0;
        EXPECT_TRUE(test::spinUntil([&] {
            auto written = bytesWritten(pid);
            // Passing the bound ends the polling too, so a child that nothing holds back fails the
            // check on held below instead of writing until the time runs out. A process that has
            // gone also ends it.
            if (!written || *written > bound)
                return true;
            // It takes 20 checks in a row in a pipe write to call the child held. A single one
            // could catch it in a short pause between two reads, so a check that finds it
            // elsewhere starts the count again.
            blockedChecks = waitChannel(pid).find("pipe_write") != std::string::npos ? blockedChecks + 1 : 0;
            return blockedChecks >= 20;
        }));
        auto held = bytesWritten(pid).value_or(0);
        EXPECT_LE(held, bound);
        return held;
    };
    // 8 MiB leaves generous room for the pipe and the lines queued before reading stops; the exact
    // amount is not fixed here.
    auto held = heldBelow(8 * 1024 * 1024);

    // Taking the lines lets it go on, up to the next full queue.
    EXPECT_EQ(awaitTask(takeLines(*lines, 10'000), 20s), 10'000u);
    // Each line has 201 bytes with its newline, so the 10,000 taken make room for about 2 MB and
    // the child has to write again.
    EXPECT_TRUE(test::spinUntil([&] { return bytesWritten(pid).value_or(0) > held; }));
    held = heldBelow(held + 8 * 1024 * 1024);

    // A consumer that goes away no longer holds it up.
    lines.reset();
    // With the stream gone the pipe must still be emptied, or the child would stay blocked near
    // the amount it had written when last held.
    EXPECT_TRUE(test::spinUntil([&] { return bytesWritten(pid).value_or(0) > held + 4 * 1024 * 1024; }));
    process->kill();
    EXPECT_EQ(awaitTask(process->wait(), 10s), Process::ExitStatus::signaled(SIGKILL));
}

TEST(ProcessIntegration, RefusesInputBeyondItsCapWhileTheChildDoesNotRead)
{
    Process::Configuration configuration { .arguments = { "sleep", "30" }, .standardInput = Process::Stdin::Pipe };
    configuration.standardInputLimit = 256 * 1024;
    auto process = Process::start(configuration);
    const std::string chunk(64 * 1024, 'x');
    std::optional<ProcessError> refused;
    // 64 chunks of 64 KiB are 4 MiB, well above the cap of 256 KiB and what the pipe itself takes
    // in, so a refusal must come on the way. The bound stops the loop if none does.
    for (int i = 0; i < 64 && !refused; ++i) {
        try {
            process->writeStandardInput(chunk);
        } catch (const ProcessError& error) {
            refused = error;
        }
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCase(), ProcessError::Case::InputLimitExceeded);
    EXPECT_EQ(refused->description(), "standard input would hold more than 262144 bytes not yet read");
    // The refusal concerns that write alone; the child runs on and has to be ended by the test.
    EXPECT_TRUE(process->isRunning());
    process->kill();
    EXPECT_EQ(awaitTask(process->wait(), 10s), Process::ExitStatus::signaled(SIGKILL));
}

TEST(ProcessIntegration, AThrowingLineObserverIsLoggedAndTheRunGoesOn)
{
    Logger::Capture capture;
    std::vector<std::string> heard;
    Process::Configuration configuration { .arguments = { "sh", "-c", "printf 'one\\ntwo\\n' >&2; echo out" } };
    // Throws on every line, so hearing "two" shows that the observer is still called after its
    // first exception. Each throw leaves one record in the log, hence the two expected below.
    configuration.standardErrorLineObserver = [&](std::string_view line) {
        heard.emplace_back(line);
        throw std::runtime_error("observer broke on " + std::string(line));
    };
    auto result = run(configuration);
    EXPECT_EQ(result.status, Process::ExitStatus::exited(0));
    EXPECT_EQ(result.standardOutput, "out\n");
    EXPECT_EQ(heard, (std::vector<std::string> { "one", "two" }));
    auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, Logger::Level::Fault);
    EXPECT_EQ(records[0].message, "a standard error line observer threw: observer broke on one");
}

#ifndef QT_NO_DEBUG
TEST(ProcessIntegrationDeathTest, IsUsedOnlyOnTheThreadThatStartedIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto process = Process::start({ .arguments = { "sleep", "30" } });
    EXPECT_DEATH(std::thread([&] { process->kill(); }).join(), "another thread|other than the one");
    // The statement above ran in the death test's own process, so the child started by this one is
    // still alive and has to be ended here, on the thread that owns it.
    process->kill();
    awaitTask(process->wait(), 10s);
}
#endif

TEST(ProcessIntegration, ABlockingRunFeedsItsInputAndEndsAChildPastItsTimeLimit)
{
    // More than a pipe holds, while the child's output must be read too: neither side waits for
    // the other.
    const std::string input(1 << 20, 'x');
    // The input comes back whole, 1 MiB of it, so the output limit is set to twice that and the
    // cap plays no part.
    const auto echoed = Process::runBlocking({ .arguments = { "cat" }, .standardOutputLimit = 2 << 20 }, input);
    EXPECT_TRUE(echoed.status.isSuccess());
    EXPECT_EQ(echoed.standardOutput.size(), input.size());
    // Given none, the child reads end of input at once.
    EXPECT_EQ(Process::runBlocking({ .arguments = { "cat" } }, std::string()).standardOutput, "");
    // A child that reads nothing and ends is no failure.
    EXPECT_TRUE(Process::runBlocking({ .arguments = { "true" } }, input, 10s).status.isSuccess());

    // What it started goes with it.
    const auto marker = test::temporaryRoot() / "grandchild";
    // The child would run for 30 seconds and the limit is 200 ms, so staying under 10 seconds
    // shows that the limit ended the run, with slack for a busy machine.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(
        Process::runBlocking({ .arguments = { "sh", "-c", "sleep 30 & echo $! > " + marker.string() + "; wait" } }, std::nullopt, 200ms),
        TimeoutError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    std::ifstream in(marker);
    pid_t grandchild = 0;
    in >> grandchild;
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test::spinUntil([&] { return isGoneOrDefunct(grandchild); }));
}

TEST(ProcessIntegration, AChildReadsItsStandardInputFromAFileItselfAndAMissingOneFailsTheStart)
{
    const auto file = test::temporaryRoot() / "input";
    const std::string bytes(3 << 20, 'f');
    std::ofstream(file, std::ios::binary) << bytes;
    Process::Configuration configuration { .arguments = { "wc", "-c" }, .standardInput = Process::Stdin::File, .standardInputFile = file };
    // The same configuration runs both ways, blocking and awaited, as each has to connect the
    // file. wc counts 3 << 20 = 3145728 bytes, so the file was read to its end.
    EXPECT_EQ(Process::runBlocking(configuration).standardOutput, std::to_string(bytes.size()) + "\n");
    EXPECT_EQ(awaitTask(Process::run(configuration), 10s).standardOutput, std::to_string(bytes.size()) + "\n");

    // A path that leads nowhere and no path at all must both make start throw, not give the child
    // empty input.
    configuration.standardInputFile = test::temporaryRoot() / "absent";
    EXPECT_THROW(Process::start(configuration), ProcessError);
    configuration.standardInputFile.reset();
    EXPECT_THROW(Process::start(configuration), ProcessError);
}
