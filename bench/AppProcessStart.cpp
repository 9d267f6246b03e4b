// What a user waits for at start: the Release program started as a new process, as its launcher
// starts it (the stand-ins' system tree in place, the local service running), in a fresh home
// whose keyring holds the session an earlier run stored, until the first frame of Home is
// painted; against a program that shows one bare window. Both report that frame the same way
// (App/Entry/FirstPaintReport.h) on a descriptor of their own, and the time runs from the
// process's start to that line. Needs an X display (DISPLAY), dbus-daemon, gnome-keyring-daemon
// and secret-tool, as scripts/check-run does.
//
// Every start finds the home as the set-up left it: what a run added is removed before the next.

#include "App/Entry/FirstPaintReport.h"
#include "BenchFreshHome.h"
#include "BenchRatio.h"
#include "BenchScratch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::FreshHome;

int descriptorAbove(int fd, int minimum)
{
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, minimum);
    ::close(fd);
    return moved;
}

// Starts the program and waits for its first painted frame; the time it took, or nothing when
// the program ended or said nothing within half a minute. The program is stopped afterwards.
std::optional<std::chrono::duration<double>> timeToFirstPaint(const char* program, const FreshHome& home)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::nullopt;
    // Above the descriptor the program is given, so that the duplicate is a new descriptor (one
    // without close-on-exec).
    constexpr int childFD = 3;
    report[0] = descriptorAbove(report[0], 10);
    report[1] = descriptorAbove(report[1], 10);
    const std::vector<std::string> environment = home.environment({ { FirstPaintReport::variable, std::to_string(childFD) } });
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], childFD);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* arguments[] = { const_cast<char*>(program), nullptr };

    const Clock::time_point started = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, arguments, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    std::optional<std::chrono::duration<double>> took;
    if (spawned == 0) {
        std::string said;
        pollfd wait { report[0], POLLIN, 0 };
        while (said.find('\n') == std::string::npos && ::poll(&wait, 1, 30'000) > 0) {
            char buffer[64];
            const ssize_t n = ::read(report[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            said.append(buffer, static_cast<std::size_t>(n));
        }
        if (said == "painted\n")
            took = Clock::now() - started;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            ::usleep(50'000);
        if (::kill(pid, 0) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    ::close(report[0]);
    home.restore();
    return took;
}

void measureStart(benchmark::State& state, const char* program)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (DISPLAY)");
        return;
    }
    FreshHome* home = FreshHome::shared();
    if (!home) {
        state.SkipWithError("the fresh home could not be set up");
        return;
    }
    for (auto _ : state) {
        const auto took = timeToFirstPaint(program, *home);
        if (!took) {
            state.SkipWithError("the program did not report its first painted frame");
            return;
        }
        state.SetIterationTime(took->count());
    }
}

void Baseline_BareWindowProcess(benchmark::State& state)
{
    measureStart(state, VORLIX_BARE_WINDOW);
}

void AppProcessStart_Home(benchmark::State& state)
{
    measureStart(state, VORLIX_APP);
}

// One start per repetition, so that the ratio is of the median starts: a start the machine held
// up for a moment weighs no more than any other.
void oneStartPerRepetition(benchmark::internal::Benchmark* run)
{
    run->UseManualTime()->Iterations(1)->Repetitions(25)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

BENCHMARK(Baseline_BareWindowProcess)->Apply(oneStartPerRepetition);
BENCHMARK(AppProcessStart_Home)->Apply(oneStartPerRepetition);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("AppProcessStart_Home", "Baseline_BareWindowProcess", 1.0 / 2.5);

VORLIX_BENCH_MAIN();
