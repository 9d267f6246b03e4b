#pragma once

// Load of the benchmarks' own making, so that a figure "with N busy processes" means the same
// whatever else the machine runs.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdint>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorlix::bench {

// Processes that spin for the object's lifetime (and no longer than the bench's own), together in
// a session of their own, as a build started from another terminal is: the scheduler weighs
// such a session against the bench's as one.
class BusyProcesses {
public:
    explicit BusyProcesses(int count)
    {
        if (count < 1)
            return;
        const pid_t bench = ::getpid();
        m_leader = ::fork();
        if (m_leader != 0)
            return;
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Only what is safe after a fork of a process with threads: no allocation, no locks.
        pid_t parent = bench;
        for (int i = 1; i < count; ++i) {
            const pid_t leader = ::getpid();
            if (::fork() == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                parent = leader;
                break;
            }
        }
        std::uint64_t spin = 0;
        while (::getppid() == parent) {
            for (int k = 0; k < 1'000'000; ++k)
                benchmark::DoNotOptimize(++spin);
        }
        ::_exit(0);
    }

    ~BusyProcesses()
    {
        if (m_leader <= 0)
            return;
        // The session's group: the leader and every process it started (those end with the
        // leader too, should it not have made the group yet).
        ::kill(-m_leader, SIGKILL);
        ::kill(m_leader, SIGKILL);
        ::waitpid(m_leader, nullptr, 0);
    }

    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

    bool started() const { return m_leader > 0; }

private:
    pid_t m_leader = -1;
};

} // namespace vorlix::bench
