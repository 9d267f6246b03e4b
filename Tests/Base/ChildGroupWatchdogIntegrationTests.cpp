// The watchdog of a program's children, as the program's end meets it: the program's end of
// the socket closes (the kernel closes it however the program ends; here the test closes it),
// and every group still watched ends, each only while its leader is still the child the
// watchdog was given.
#include "Base/Process/ChildGroupWatchdog.h"
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/Processes.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

using namespace vorlix;
using test::awaitTask;

namespace {

UniqueFd pidfdOf(pid_t pid)
{
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// Ended, or on its way: a SIGKILL sent to it is pending from the moment the sender's kill()
// returns until it is gone, so a process the watchdog killed before it ended is told from one
// it left alone without waiting to see.
bool endedOrKilled(pid_t pid)
{
    if (test::hasEnded(pid))
        return true;
    std::istringstream status(test::readProcessFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            if (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGKILL - 1)))
                return true;
        }
    }
    return test::hasEnded(pid);
}

} // namespace

TEST(ChildGroupWatchdogIntegration, EndsTheGroupsStillWatchedAndOnlyWhileTheirLeaderIsTheChildItWasGiven)
{
    struct Case {
        std::string name;
        // The leader's program: a shell that starts a sleep in its group, writes its pid, and
        // waits for it or leaves it behind.
        bool leaderWaits;
        bool groupEnds;
    };
    const std::vector<Case> cases {
        { "watched", true, true },
        // Its leader ended and was reaped: its number may be anyone's now, so the group is left
        // alone, though something of it still runs.
        { "led by a child already reaped", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pidFile = test::temporaryRoot() / ("member-" + std::to_string(&c - cases.data()));
        std::optional<ChildGroupWatchdog> watchdog(std::in_place, VORLIX_WATCHDOG_PATH);
        auto leader = Process::start({
            .arguments = { "/bin/sh", "-c", "sleep 600 & echo $! > '" + pidFile.string() + "'" + (c.leaderWaits ? "; wait" : "") },
        });
        const pid_t group = leader->pid();
        const auto pidfd = pidfdOf(group);
        ASSERT_TRUE(pidfd);
        ASSERT_TRUE(watchdog->watch(group, pidfd.get()));
        ASSERT_TRUE(test::spinUntil([&] { return test::readFile(pidFile).ends_with("\n"); }));
        const auto member = static_cast<pid_t>(std::stol(test::readFile(pidFile)));
        if (!c.leaderWaits) {
            EXPECT_EQ(awaitTask(leader->wait()), Process::ExitStatus::exited(0));
        }

        watchdog.reset();
        if (c.groupEnds) {
            EXPECT_EQ(awaitTask(leader->wait()), Process::ExitStatus::signaled(SIGKILL));
            EXPECT_TRUE(test::spinUntil([&] { return test::hasEnded(member); }));
        } else {
            // The watchdog has ended (its end was waited for), and with it every kill it made.
            EXPECT_FALSE(endedOrKilled(member));
            EXPECT_EQ(test::runningMembersOf(group).count(member), 1u);
        }
        ::kill(-group, SIGKILL);
        ::kill(member, SIGKILL);
        EXPECT_TRUE(test::spinUntil([&] { return test::hasEnded(member); }));
    }
}

// A program starts children all its life: the watchdog lets go of each one's pidfd once the
// program has reaped it, so it holds no more than the children still running, however many
// have come and gone (more than its socket holds between two times it takes its messages).
TEST(ChildGroupWatchdogIntegration, LetsGoOfTheChildrenItsProgramReaped)
{
    ChildGroupWatchdog watchdog(VORLIX_WATCHDOG_PATH);
    auto running = Process::start({ .arguments = { "/bin/sleep", "600" } });
    ASSERT_TRUE(watchdog.watch(running->pid(), pidfdOf(running->pid()).get()));
    for (int round = 0; round < 600; ++round) {
        auto child = Process::start({ .arguments = { "/bin/true" } });
        ASSERT_TRUE(watchdog.watch(child->pid(), pidfdOf(child->pid()).get()));
        ASSERT_EQ(awaitTask(child->wait()), Process::ExitStatus::exited(0));
    }
    const auto held = [&] {
        std::size_t count = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator it("/proc/" + std::to_string(watchdog.pid()) + "/fd", error), end; !error && it != end;
             it.increment(error))
            ++count;
        return count;
    };
    // Its socket's end, its doorbell, /dev/null and the running child's pidfd, and perhaps the
    // pidfd of the one child that was still running when the watchdog last took its messages.
    EXPECT_LE(held(), 5u);
    running->kill();
    awaitTask(running->wait());
}

// A watchdog that cannot be started (its program missing) stops no child from starting: the
// program goes on without one, and says so.
TEST(ChildGroupWatchdogIntegration, AProgramWhoseWatchdogCannotStartStillStartsItsChildren)
{
    EXPECT_THROW(ChildGroupWatchdog(test::temporaryRoot() / "missing-watchdog"), ProcessError);
    ChildGroupWatchdog::watchChildrenOfThisProgram(test::temporaryRoot() / "missing-watchdog");
    EXPECT_EQ(awaitTask(Process::run({ .arguments = { "/bin/true" } })).status, Process::ExitStatus::exited(0));
    EXPECT_EQ(ChildGroupWatchdog::ofThisProgram(), nullptr);
}
