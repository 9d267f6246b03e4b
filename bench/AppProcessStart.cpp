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

// Each repetition starts the bare window and the app one after the other, the bare window first
// in every other one, so that a change in the machine's load falls on both alike rather than on
// one half of the starts. The iteration's time is the app's; "ratio" is the app's time over the
// bare window's in the same repetition (lower is better), and its median is the figure.
void AppProcessStart_Home(benchmark::State& state)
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
    static int repetition = 0;
    double bare = 0;
    double app = 0;
    for (auto _ : state) {
        std::optional<std::chrono::duration<double>> bareTook;
        std::optional<std::chrono::duration<double>> appTook;
        if (++repetition % 2) {
            bareTook = timeToFirstPaint(VORLIX_BARE_WINDOW, *home);
            appTook = timeToFirstPaint(VORLIX_APP, *home);
        } else {
            appTook = timeToFirstPaint(VORLIX_APP, *home);
            bareTook = timeToFirstPaint(VORLIX_BARE_WINDOW, *home);
        }
        if (!bareTook || !appTook) {
            state.SkipWithError(
                bareTook ? "the app did not report its first painted frame" : "the bare window did not report its first painted frame");
            return;
        }
        bare += bareTook->count();
        app += appTook->count();
        state.SetIterationTime(appTook->count());
    }
    state.counters["bare_window_ms"] = 1000 * bare / double(state.iterations());
    state.counters["ratio"] = app / bare;
}

// One pair of starts per repetition, so that the figure is of the median pair: a start the
// machine held up for a moment weighs no more than any other.
BENCHMARK(AppProcessStart_Home)->UseManualTime()->Iterations(1)->Repetitions(25)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlix

// The app starts within 2.5 times the bare window.
VORLIX_BENCH_COUNTER_AT_MOST("AppProcessStart_Home", "ratio", 2.5);

VORLIX_BENCH_MAIN();
