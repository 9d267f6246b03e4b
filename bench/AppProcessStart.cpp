// What a user waits for at start: the Release program started as a new process, as its launcher
// starts it (the stand-ins' system tree in place, the local service running), in a fresh home
// whose keyring holds the session an earlier run stored, until the first frame in which Home's
// grid shows the projects (the local service's sample project), not its loading state; against
// two baselines, each until its first frame: a program that shows one bare window, and the same
// window drawing one line of text, which is what any program that shows text pays for at least
// (the font configuration and a font: fontconfig, expat, freetype; 12 ms of processor time
// here). All three report that frame the same way (App/Entry/FirstPaintReport.h) on a
// descriptor of their own, with the processor time they had spent by then; the time runs from
// the process's start to that line.
//
// Where other Qt 6 programs stand against the same bare window, interleaved with it on the same
// machine (start to first frame, wall and processor time): a Qt 6 text editor 3.29x (3.20x), Qt
// Linguist 2.78x (2.94x); the app, before its start was trimmed for the text baseline, 2.29x
// (3.04x), which was 1.58x (2.0x) of the window with text. Needs an X display
// (DISPLAY), dbus-daemon, gnome-keyring-daemon and secret-tool, as scripts/check-run does.
// VORLIX_BENCH_APP names another build of the program to measure in the build's place (one
// from before a change, say).
//
// Every start finds the home as the set-up left it: what a run added is removed before the next.

#include "App/Entry/FirstPaintReport.h"
#include "BenchBusyProcesses.h"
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
#include <iterator>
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

// One start until the frame that counts: how long it took, and the processor time (user and
// system) the program had spent by then, in seconds.
struct Start {
    double took = 0;
    double processor = 0;
};

// Starts the program and waits for the frame it reports (the first one that paints `widget`,
// when one is named); the start, or nothing when the program ended or said nothing within half
// a minute. The program is stopped afterwards.
std::optional<Start> timeToFirstPaint(const char* program, const FreshHome& home, const char* widget = nullptr, const char* argument = nullptr)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::nullopt;
    // Above the descriptor the program is given, so that the duplicate is a new descriptor (one
    // without close-on-exec).
    constexpr int childFD = 3;
    report[0] = descriptorAbove(report[0], 10);
    report[1] = descriptorAbove(report[1], 10);
    std::map<std::string, std::string> reporting { { FirstPaintReport::variable, std::to_string(childFD) } };
    if (widget)
        reporting.emplace(FirstPaintReport::widgetVariable, widget);
    const std::vector<std::string> environment = home.environment(reporting);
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
    char* arguments[] = { const_cast<char*>(program), const_cast<char*>(argument), nullptr };

    const Clock::time_point started = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, arguments, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    std::optional<Start> took;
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
        const std::chrono::duration<double> elapsed = Clock::now() - started;
        long long user = 0;
        long long system = 0;
        if (std::sscanf(said.c_str(), "painted %lld %lld\n", &user, &system) == 2)
            took = Start { elapsed.count(), double(user + system) / 1e6 };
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

// The program measured: the build's, or the one VORLIX_BENCH_APP names.
const char* appProgram()
{
    const char* other = std::getenv("VORLIX_BENCH_APP");
    return other && *other ? other : VORLIX_APP;
}

// What one repetition starts, each until the frame that counts.
enum class Program { bare, text, app };

std::optional<Start> startOf(Program program, const FreshHome& home)
{
    switch (program) {
    case Program::bare: return timeToFirstPaint(VORLIX_BARE_WINDOW, home);
    case Program::text: return timeToFirstPaint(VORLIX_BARE_WINDOW, home, nullptr, "--text");
    case Program::app: return timeToFirstPaint(appProgram(), home, "project-grid");
    }
    return std::nullopt;
}

// Each repetition starts the bare window, the window with text and the app one after the
// other, in an order that turns with every repetition (each program first, second and last
// alike), so that a change in the machine's load falls on all three alike rather than on a
// part of the starts; with the given number of busy processes spinning meanwhile. The
// iteration's time is the app's; "ratio" is the app's time over the bare window's in the same
// repetition, "text_ratio" over the window with text's, and "processor_ratio" and
// "text_processor_ratio" the same for the processor time each had spent by its frame (lower is
// better); their medians are the figures.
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
    const bench::BusyProcesses load(int(state.range(0)));
    if (state.range(0) > 0 && !load.started()) {
        state.SkipWithError("the busy processes could not be started");
        return;
    }
    static const Program orders[][3] = {
        { Program::bare, Program::text, Program::app },
        { Program::app, Program::bare, Program::text },
        { Program::text, Program::app, Program::bare },
        { Program::app, Program::text, Program::bare },
        { Program::bare, Program::app, Program::text },
        { Program::text, Program::bare, Program::app },
    };
    static std::size_t repetition = 0;
    std::map<Program, Start> total;
    for (auto _ : state) {
        std::map<Program, Start> took;
        for (const Program program : orders[repetition++ % std::size(orders)]) {
            const std::optional<Start> start = startOf(program, *home);
            if (!start) {
                state.SkipWithError(program == Program::app ? "the app did not report the frame that shows Home's projects"
                                                            : "a baseline window did not report its first painted frame");
                return;
            }
            took[program] = *start;
        }
        for (const auto& [program, start] : took) {
            total[program].took += start.took;
            total[program].processor += start.processor;
        }
        state.SetIterationTime(took[Program::app].took);
    }
    const double iterations = double(state.iterations());
    const Start& app = total[Program::app];
    const Start& bare = total[Program::bare];
    const Start& text = total[Program::text];
    state.counters["bare_window_ms"] = 1000 * bare.took / iterations;
    state.counters["text_window_ms"] = 1000 * text.took / iterations;
    state.counters["ratio"] = app.took / bare.took;
    state.counters["text_ratio"] = app.took / text.took;
    state.counters["processor_ms"] = 1000 * app.processor / iterations;
    state.counters["bare_processor_ms"] = 1000 * bare.processor / iterations;
    state.counters["text_processor_ms"] = 1000 * text.processor / iterations;
    state.counters["processor_ratio"] = app.processor / bare.processor;
    state.counters["text_processor_ratio"] = app.processor / text.processor;
}

// One set of starts per repetition, so that the figure is of the median set: a start the
// machine held up for a moment weighs no more than any other. On a quiet machine, then with
// eight busy processes, as a build in the background keeps busy.
BENCHMARK(AppProcessStart_Home)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(24)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlix

// Against the window that draws a line of text, the app shows its projects within 1.5 times
// its time and 1.9 times its processor time, on a quiet machine and with the machine loaded.
VORLIX_BENCH_COUNTER_AT_MOST("AppProcessStart_Home/busy:0", "text_ratio", 1.5);
VORLIX_BENCH_COUNTER_AT_MOST("AppProcessStart_Home/busy:0", "text_processor_ratio", 1.9);
VORLIX_BENCH_COUNTER_AT_MOST("AppProcessStart_Home/busy:8", "text_ratio", 1.5);
VORLIX_BENCH_COUNTER_AT_MOST("AppProcessStart_Home/busy:8", "text_processor_ratio", 1.9);

VORLIX_BENCH_MAIN();
