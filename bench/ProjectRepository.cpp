// The project repository against git itself, and the file tree against a plain sort, each
// iteration running both so that the ratio compares runs under the same machine load:
// - a turn commit (four git runs) on 5,000 files with 20 changed, against `git add -A` and
//   `git commit` (target: within 1.1x);
// - the restore timeline of 200 commits out of 10,000, against `git log -n 200` (within 2x);
// - the history of 1,000 commits read in one run, against git writing the same log, started
//   with a bare posix_spawn and read straight from its pipe (within 1.05x);
// - a Process start of /bin/true to its end, against a bare posix_spawn and waitpid of the
//   same program (within 1.02x): a main job starts about a hundred git processes; beside it
//   the same start through QProcess, as a Qt program makes it (no target: the peer's figure);
// - the file tree of 50,000 entries, against sorting their paths (within 3x).
#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "ProjectClient/Records/ProjectFileNode.h"
#include "Base/Process/Process.h"
#include "Foundation/Git/GitRepository.h"
#include "BenchBusyProcesses.h"
#include "BenchGit.h"
#include "BenchRatio.h"
#include "BenchScratch.h"
#include "BenchWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vorlix;
using bench::changeTwentyFiles;
using bench::git;
using bench::wait;
namespace fs = std::filesystem;

extern char** environ;

namespace {

const fs::path& scratch()
{
    static const bench::ScratchPath folder(fs::temp_directory_path() / ("VorlixBench-ProjectRepository-" + std::to_string(getpid())));
    fs::create_directories(folder.path());
    return folder.path();
}

template<typename Function>
double seconds(Function&& function)
{
    auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, double baseline, double subject)
{
    state.counters["baseline_ms"] = 1000 * baseline / double(state.iterations());
    state.counters["ratio"] = subject / baseline;
}

// 5,000 files in 50 folders, committed once.
fs::path largeProject()
{
    auto directory = scratch() / "large";
    bench::makeFiveThousandFileProject(directory);
    return directory;
}

void BM_CommitCompletedTurn5000Files_vs_GitAddCommit(benchmark::State& state)
{
    static const auto directory = largeProject();
    const AgentProjectGitRepository repository(GitRepository(directory), std::string("bench@example.com"));
    int round = 0;
    double baseline = 0;
    double subject = 0;
    for (auto _ : state) {
        changeTwentyFiles(directory, ++round);
        baseline += seconds([&] {
            git(directory, { "add", "-A" });
            git(directory, { "commit", "-q", "-m", "Plain commit" });
        });
        changeTwentyFiles(directory, ++round);
        auto turn = seconds([&] { wait(repository.commitCompletedTurn("<commit_title>Turn</commit_title>")); });
        subject += turn;
        state.SetIterationTime(turn);
    }
    report(state, baseline, subject);
}
BENCHMARK(BM_CommitCompletedTurn5000Files_vs_GitAddCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
// Here "ratio" is the turn's time over git's (lower is better): the goal is raw git's cost.
VORLIX_BENCH_COUNTER_AT_MOST("BM_CommitCompletedTurn5000Files_vs_GitAddCommit", "ratio", 1.1);

// 10,000 commits, written at once through fast-import.
fs::path longHistory()
{
    auto directory = scratch() / "history";
    fs::create_directories(directory);
    git(directory, { "init", "-q", "-b", "main" });
    std::string stream;
    for (int i = 1; i <= 10'000; ++i) {
        auto message = "Change number " + std::to_string(i);
        auto content = std::to_string(i) + "\n";
        stream += "commit refs/heads/main\nmark :" + std::to_string(i) + "\ncommitter Bench <bench@example.com> "
            + std::to_string(1'700'000'000 + i) + " +0000\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
        if (i > 1)
            stream += "from :" + std::to_string(i - 1) + "\n";
        stream += "M 100644 inline file.txt\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
    }
    git(directory, { "fast-import", "--quiet" }, stream);
    git(directory, { "reset", "-q", "--hard", "main" });
    return directory;
}

void BM_RestoreTimeline200Of10000_vs_GitLog(benchmark::State& state)
{
    static const auto directory = longHistory();
    const AgentProjectGitRepository repository(GitRepository(directory), std::string("bench@example.com"));
    double baseline = 0;
    double subject = 0;
    for (auto _ : state) {
        baseline += seconds([&] {
            benchmark::DoNotOptimize(
                git(directory, { "log", "-n", "200", GitRepository::logFormat, "--date=iso-strict", "refs/heads/main" }));
        });
        auto listed = seconds([&] {
            auto timeline = wait(repository.restoreTimeline(200));
            if (timeline.entries.size() != 200)
                std::abort();
        });
        subject += listed;
        state.SetIterationTime(listed);
    }
    report(state, baseline, subject);
}
BENCHMARK(BM_RestoreTimeline200Of10000_vs_GitLog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// 1,000 commits with subjects of 30 to 120 characters, every fiftieth one of 400 that the log
// cuts, written at once through fast-import.
fs::path thousandCommits()
{
    auto directory = scratch() / "subjects";
    fs::create_directories(directory);
    git(directory, { "init", "-q", "-b", "main" });
    std::string stream;
    for (int i = 1; i <= 1000; ++i) {
        auto message = "Change " + std::to_string(i) + ": adjust the settings view";
        message += std::string(std::size_t(i % 50 == 0 ? 400 : i * 37 % 90), 'x');
        stream += "commit refs/heads/main\ncommitter Bench <bench@example.com> " + std::to_string(1'700'000'000 + i) + " +0000\ndata "
            + std::to_string(message.size()) + "\n" + message + "\n\n";
    }
    git(directory, { "fast-import", "--quiet" }, stream);
    return directory;
}

// A program started with posix_spawnp and nothing else: its standard output read straight from
// a pipe when asked for, standard error and input ours, and waited for with waitpid. What any
// start of a process costs at the least.
std::string bareSpawn(const fs::path& directory, const std::vector<std::string>& arguments, bool readOutput)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    int fds[2] = { -1, -1 };
    if (readOutput) {
        if (::pipe2(fds, O_CLOEXEC) != 0)
            std::abort();
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    }
    if (!directory.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        std::abort();
    std::string output;
    if (readOutput) {
        ::close(fds[1]);
        char buffer[65536];
        for (;;) {
            const auto count = ::read(fds[0], buffer, sizeof buffer);
            if (count > 0)
                output.append(buffer, static_cast<std::size_t>(count));
            else if (count == 0 || errno != EINTR)
                break;
        }
        ::close(fds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::abort();
    return output;
}

void BM_Log1000Commits_vs_GitLog(benchmark::State& state)
{
    static const auto directory = thousandCommits();
    const GitRepository repository(directory);
    const std::vector<std::string> arguments { "git", "log", "-n", "1000", GitRepository::logFormat, "--date=iso-strict" };
    double baseline = 0;
    double padded = 0;
    double subject = 0;
    int round = 0;
    for (auto _ : state) {
        const auto rawGit = [&] { baseline += seconds([&] { benchmark::DoNotOptimize(bareSpawn(directory, arguments, true)); }); };
        // Each goes first in every other round.
        if (++round % 2)
            rawGit();
        auto read = seconds([&] {
            if (wait(repository.log(1000, {})).size() != 1000)
                std::abort();
        });
        if (round % 2 == 0)
            rawGit();
        // Git cutting the subjects itself, as the log once asked it to: it pads every one.
        padded += seconds([&] {
            benchmark::DoNotOptimize(git(directory, { "log", "-n", "1000", GitRepository::pagedLogFormat, "--date=iso-strict" }));
        });
        subject += read;
        state.SetIterationTime(read);
    }
    report(state, baseline, subject);
    state.counters["git_padding_ms"] = 1000 * padded / double(state.iterations());
}
// The figure is the median of the repetitions' ratios: a round the machine held up for a moment
// weighs no more than any other.
BENCHMARK(BM_Log1000Commits_vs_GitLog)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
VORLIX_BENCH_COUNTER_AT_MOST("BM_Log1000Commits_vs_GitLog", "ratio", 1.05);

// A start of a program that does nothing, to its end, interleaved with a bare spawn and wait of
// the same program (each goes first in every other round), idle and beside 8 busy processes.
template<typename Start>
void againstBareSpawn(benchmark::State& state, Start&& start)
{
    const bench::BusyProcesses load(int(state.range(0)));
    if (state.range(0) > 0 && !load.started()) {
        state.SkipWithError("the busy processes could not be started");
        return;
    }
    const std::vector<std::string> arguments { "/bin/true" };
    double baseline = 0;
    double subject = 0;
    int round = 0;
    for (auto _ : state) {
        const auto bare = [&] { baseline += seconds([&] { bareSpawn({}, arguments, false); }); };
        if (++round % 2)
            bare();
        auto started = seconds([&] { start(arguments); });
        if (round % 2 == 0)
            bare();
        subject += started;
        state.SetIterationTime(started);
    }
    report(state, baseline, subject);
}

// Idle and beside 8 busy processes; the figure is the median of the repetitions' ratios.
void asStartRuns(benchmark::internal::Benchmark* runs)
{
    runs->ArgName("busy")
        ->Arg(0)
        ->Arg(8)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(200)
        ->Repetitions(15)
        ->ReportAggregatesOnly(true);
}

// The start of a process as the repository makes every one of its git runs (both streams
// collected, the end seen through the event loop).
void BM_ProcessStart_vs_BareSpawn(benchmark::State& state)
{
    againstBareSpawn(state, [](const std::vector<std::string>& arguments) {
        auto result = wait(Process::run({ .arguments = arguments }));
        if (!result.status.isSuccess())
            std::abort();
    });
}
BENCHMARK(BM_ProcessStart_vs_BareSpawn)->Apply(asStartRuns);
VORLIX_BENCH_COUNTER_AT_MOST("BM_ProcessStart_vs_BareSpawn/busy:0", "ratio", 1.02);
VORLIX_BENCH_COUNTER_AT_MOST("BM_ProcessStart_vs_BareSpawn/busy:8", "ratio", 1.02);

// The same start through QProcess: both streams read as they come, its finished signal ending
// the loop.
void BM_QProcessStart_vs_BareSpawn(benchmark::State& state)
{
    againstBareSpawn(state, [](const std::vector<std::string>& arguments) {
        QProcess process;
        QEventLoop loop;
        QByteArray output;
        QByteArray error;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] { output += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError, &loop, [&] { error += process.readAllStandardError(); });
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop, [](QProcess::ProcessError) { std::abort(); });
        process.start(QString::fromStdString(arguments.front()), {});
        loop.exec();
        output += process.readAllStandardOutput();
        error += process.readAllStandardError();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            std::abort();
    });
}
BENCHMARK(BM_QProcessStart_vs_BareSpawn)->Apply(asStartRuns);

// 50,000 entries: 500 folders in 50 groups, 99 files each, in no particular order.
std::vector<AppServerFileEntry> manyEntries()
{
    std::vector<AppServerFileEntry> entries;
    for (int group = 0; group < 50; ++group) {
        auto groupPath = "Group" + std::to_string(group);
        entries.push_back({ .path = ProjectFilePath(groupPath), .isDirectory = true });
        for (int folder = 0; folder < 10; ++folder) {
            auto folderPath = groupPath + "/Folder" + std::to_string(folder);
            entries.push_back({ .path = ProjectFilePath(folderPath), .isDirectory = true });
            for (int file = 0; file < 99; ++file)
                entries.push_back({ .path = ProjectFilePath(folderPath + "/File" + std::to_string(file) + ".swift"), .isDirectory = false });
        }
    }
    entries.resize(50'000, { .path = ProjectFilePath("Extra.swift"), .isDirectory = false });
    std::shuffle(entries.begin(), entries.end(), std::mt19937(7));
    return entries;
}

void BM_FileTree50000_vs_SortPaths(benchmark::State& state)
{
    static const auto entries = manyEntries();
    double baseline = 0;
    double subject = 0;
    for (auto _ : state) {
        baseline += seconds([&] {
            std::vector<ProjectFilePath> paths;
            paths.reserve(entries.size());
            for (const auto& entry : entries)
                paths.push_back(entry.path);
            std::sort(paths.begin(), paths.end());
            benchmark::DoNotOptimize(paths.data());
        });
        auto built = seconds([&] {
            auto tree = ProjectFileNode::tree(entries);
            benchmark::DoNotOptimize(tree.data());
        });
        subject += built;
        state.SetIterationTime(built);
    }
    report(state, baseline, subject);
}
BENCHMARK(BM_FileTree50000_vs_SortPaths)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // The commit identity is read from the settings: a home of the benchmark's own.
    bench::useOwnHome(scratch() / "home");
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
