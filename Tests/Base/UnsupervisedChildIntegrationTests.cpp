// Children no Process supervises, and threads of their own, against real programs.
#include "Base/Async/Thread.h"
#include "Base/Process/ProcessError.h"
#include "Base/Process/UnsupervisedChild.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

using namespace vorlix;
using namespace std::chrono_literals;

namespace {

using Session = UnsupervisedChild::Session;

UnsupervisedChild shell(const std::string& script)
{
    // The script is one argument after -c, so the shell does all the expanding, and $$ in it is
    // the child's own process number.
    return UnsupervisedChild { .arguments = { "/bin/sh", "-c", script } };
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t got;
    // A read interrupted by a signal is tried again. The loop ends at end of file, which a pipe
    // reports only once every write end is closed, so callers must close their own copy first.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// Both ends are close-on-exec, so a child has only the ends it was explicitly given.
struct Pipe {
    int ends[2] = { -1, -1 };
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int end)
    {
        if (ends[end] >= 0)
            ::close(ends[end]);
        // Marks the end as closed, so that the destructor does not close a number which may by
        // then belong to another file.
        ends[end] = -1;
    }
};

} // namespace

TEST(UnsupervisedChild, GetsTheStreamsDescriptorsAndEnvironmentItIsGivenAndNothingElse)
{
    Pipe output, side;
    // Inheritable by mistake: the child must not see it.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    auto environment = Process::Environment::empty();
    environment.set("GIVEN", "yes");
    environment.set("PATH", "/usr/bin:/bin");
    // The script reports everything in its output: the line read from descriptor 5, "none" if HOME
    // is unset, and "leaked" only if the stray descriptor is open in the child. The last echo sets
    // the exit status, so the failing test does not change it.
    auto child = shell("read line <&5; echo \"$GIVEN $line ${HOME:-none}\"; test -e /proc/$$/fd/" + std::to_string(leaked)
        + " && echo leaked; echo complaint >&2");
    child.environment = environment;
    child.standardOutput = output.ends[1];
    child.standardError = output.ends[1];
    // Our descriptor comes first, then the number it is to have in the child, which the script
    // reads with <&5.
    child.descriptors = { { side.ends[0], 5 } };
    const pid_t pid = child.spawn();
    // While this copy of the write end is open, readAll below would never reach the end of the
    // file.
    output.closeEnd(1);
    side.closeEnd(0);
    ASSERT_EQ(::write(side.ends[1], "over\n", 5), 5);
    EXPECT_EQ(readAll(output.ends[0]), "yes over none\ncomplaint\n");
    EXPECT_EQ(waitForChild(pid), Process::ExitStatus::exited(0));
    ::close(leaked);
}

TEST(UnsupervisedChild, StartsWithEverySignalAtItsDefaultInTheSessionAskedFor)
{
    // Ignored here, so a child that kept our dispositions would live through it.
    const auto previous = ::signal(SIGUSR1, SIG_IGN);
    // "exit 3" is reached only if the shell survives the signal, so an inherited SIG_IGN would
    // show up as a normal exit.
    const pid_t ignoring = shell("kill -USR1 $$; exit 3").spawn();
    EXPECT_EQ(waitForChild(ignoring), Process::ExitStatus::signaled(SIGUSR1));
    ::signal(SIGUSR1, previous);

    // The status is the result of the script's test: 1 in our session, which another process
    // leads, and 0 in a new one. $$ keeps the shell's number even inside $(...), so cat reads the
    // shell's line and not its own.
    const struct {
        Session session;
        int status;
    } cases[] = { { Session::Ours, 1 }, { Session::New, 0 } };
    for (const auto& c : cases) {
        // Field 6 of the stat line is the session: a leader's is its own process number.
        auto child = shell("set -- $(cat /proc/$$/stat); test \"$6\" = $$");
        child.session = c.session;
        EXPECT_EQ(waitForChild(child.spawn()), Process::ExitStatus::exited(c.status));
    }
}

TEST(UnsupervisedChild, ATerminalOfItsOwnIsItsControllingTerminal)
{
    int master = -1, terminal = -1;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    // Only a process with a controlling terminal can open /dev/tty.
    auto child = shell("echo typed > /dev/tty");
    child.standardInput = child.standardOutput = child.standardError = terminal;
    child.session = Session::NewWithTerminal;
    const pid_t pid = child.spawn();
    ::close(terminal);
    std::string seen;
    char buffer[64];
    ssize_t got;
    // Stops at the newline instead of reading to the end, because on Linux a master whose terminal
    // side is closed everywhere gives an error, not an end of file.
    while (seen.find('\n') == std::string::npos && (got = ::read(master, buffer, sizeof buffer)) > 0)
        seen.append(buffer, static_cast<std::size_t>(got));
    // The terminal's default output processing turns the newline into CR LF.
    EXPECT_EQ(seen, "typed\r\n");
    EXPECT_EQ(waitForChild(pid), Process::ExitStatus::exited(0));
    ::close(master);
}

TEST(UnsupervisedChild, AProgramThatCannotRunLeavesNoChildAndSaysWhy)
{
    // One path does not exist; the other is a file without execute permission, which gives EACCES.
    const struct {
        std::string program;
        int error;
    } cases[] = { { (test::temporaryRoot() / "missing").string(), ENOENT }, { "/etc/passwd", EACCES } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        try {
            UnsupervisedChild { .arguments = { c.program } }.spawn();
            ADD_FAILURE() << "started";
        } catch (const ProcessError& error) {
            EXPECT_EQ(error.errorCase(), ProcessError::Case::LaunchFailed);
            EXPECT_EQ(error.osErrorNumber(), c.error);
            EXPECT_EQ(error.launchSubject(), c.program);
        }
    }
    // Asks about any child at all: ECHILD means that not even an unreaped one is left. This also
    // relies on earlier tests in the same process having waited for theirs.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(UnsupervisedChild, AChildAskingForItEndsWithTheThreadThatStartedIt)
{
    pid_t pid = -1;
    Thread starter([&pid] {
        auto child = UnsupervisedChild { .arguments = { "/bin/sleep", "30" } };
        // Linux ties this signal to the thread that created the child, not to the whole process,
        // so the end of the starter thread is enough to cut the 30 seconds short.
        child.parentDeathSignal = SIGKILL;
        pid = child.spawn();
    });
    starter.join();
    EXPECT_EQ(waitForChild(pid), Process::ExitStatus::signaled(SIGKILL));
}

TEST(UnsupervisedChildDeathTest, DetachingLeavesTheStarterAndLeadsANewSession)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this test again in a new process, which must report where this one looks.
    constexpr const char* reportVariable = "VORLIX_TEST_DETACH_REPORT";
    // The first run picks the path and the second inherits it through the environment, so both use
    // the same file even if their temporary roots differ.
    if (!std::getenv(reportVariable))
        ::setenv(reportVariable, (test::temporaryRoot() / "detached").c_str(), 1);
    const std::filesystem::path report = std::getenv(reportVariable);
    // The expected 0 is the starter's exit, made inside detachFromStarter. The process that goes
    // on is not waited for here, so it answers through a file, renamed into place when complete so
    // that a path that exists has its whole content.
    EXPECT_EXIT(
        {
            const pid_t starter = ::getpid();
            if (!detachFromStarter())
                ::_exit(2);
            // The second process: away from the starter, which has exited with 0.
            const bool leads = ::getsid(0) == ::getpid() && ::getpid() != starter;
            std::ofstream(report.string() + ".tmp") << (leads ? "leader" : "not");
            std::filesystem::rename(report.string() + ".tmp", report);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv(reportVariable);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(report) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(test::readFile(report), "leader");
}

TEST(Thread, RunsItsBodyElsewhereAndIsJoinedWhenItGoes)
{
    std::atomic<bool> ran = false;
    std::thread::id where;
    {
        Thread thread([&] {
            std::this_thread::sleep_for(20ms);
            where = std::this_thread::get_id();
            ran = true;
        });
        EXPECT_TRUE(thread.isStarted());
        EXPECT_FALSE(thread.isCurrent());
    }
    // The body sets this only after its sleep, so finding it true means the destructor waited for
    // the body to finish.
    EXPECT_TRUE(ran);
    EXPECT_NE(where, std::this_thread::get_id());

    // A body that drops the last hold on its own thread lets it go instead of waiting for itself.
    std::atomic<bool> handedOver = false;
    std::atomic<bool> released = false;
    {
        // The body holds a copy of the pointer to its own Thread, so the object outlives this
        // block.
        auto owned = std::make_shared<Thread>();
        *owned = Thread([owned, &handedOver, &released]() mutable {
            while (!handedOver)
                std::this_thread::sleep_for(1ms);
            owned.reset();
            released = true;
        });
    }
    // Set after the outer pointer is gone, so the reset in the body drops the last hold and
    // destroys the Thread on the very thread it stands for.
    handedOver = true;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!released && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(released);

    std::atomic<int> detached = 0;
    Thread::detached([&detached] { detached = 1; });
    // No handle is left to join, so the flag is polled, within what remains of the deadline set
    // above.
    while (detached == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(detached, 1);
}
