#pragma once

#include "Base/Files/UniqueFd.h"

#include <atomic>
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace vorlix {

// Ends the process groups of the children we start when this program ends, however it ends.
// A Process kills its child's group when its owner goes, but only while the program runs: a
// program killed outright (SIGKILL, the out-of-memory killer, a crash) would leave its agents
// running, and they would go on with the credentials they were started with. The watchdog is
// a small program of ours (vorlix-watchdog) that holds the other end of a socket only we hold,
// in a session of its own; when our end closes, which the kernel does however we end, it kills
// every group still watched, each only while the child that leads it is still the one it was
// given (a pidfd, so a reused number is never taken for ours).
//
// A program opts in once, early, with watchChildrenOfThisProgram(): from then on every Process
// started with a group of its own (the default, and a pseudo-terminal's session) is watched
// until it is reaped, at one message for its start, which does not wake the watchdog. The
// watchdog starts with the first of them, so a program that starts no child runs none. A child
// that is meant to outlive us is no Process: it is started as an UnsupervisedChild, or leaves
// our group and session on its own (a daemon), and no watchdog touches it.
class ChildGroupWatchdog {
public:
    static constexpr std::string_view programName = "vorlix-watchdog";

    // Starts the watchdog program. Throws ProcessError when it cannot be started.
    explicit ChildGroupWatchdog(const std::filesystem::path& program);
    // Our end closes: the watchdog kills every group still watched, and ends.
    ~ChildGroupWatchdog();
    ChildGroupWatchdog(const ChildGroupWatchdog&) = delete;
    ChildGroupWatchdog& operator=(const ChildGroupWatchdog&) = delete;

    // The group led by the child whose pid is `leader` and whose pidfd is `pidfd` (a copy goes
    // to the watchdog), until the child is reaped, which the watchdog sees on the pidfd. False
    // when the watchdog can no longer be told (it went); that is logged once.
    bool watch(pid_t leader, int pidfd);

    pid_t pid() const { return m_pid; }

    // This program's children are watched by a watchdog started from `program` (the one
    // installed beside ours: besideThisProgram()) when the first of them starts. It lives as
    // long as this program does. A watchdog that cannot be started is logged as an error, and
    // the program goes on without one.
    static void watchChildrenOfThisProgram(const std::filesystem::path& program);
    static std::filesystem::path besideThisProgram();
    // The watchdog of this program's children, started now if it is not yet; null when the
    // program did not ask for one or it could not be started. Any thread.
    static ChildGroupWatchdog* ofThisProgram();

private:
    void lost(int error);

    UniqueFd m_channel;
    UniqueFd m_doorbell;
    pid_t m_pid = -1;
    std::atomic<bool> m_lost = false;
};

} // namespace vorlix
