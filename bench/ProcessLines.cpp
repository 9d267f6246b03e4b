// Process line streaming of 50 MB against reading the same child's pipe directly.
#include "Base/Process/Process.h"
#include "BenchScratch.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

// 50 MiB, or 52,428,800 bytes. The file is written in whole blocks, so it runs past this by less
// than one block, while the throughput is worked out from this figure.
constexpr std::size_t logBytes = 50u << 20;

// A build log's worth of lines, written once and read by `cat` in each run.
const fs::path& logFile()
{
    // The process id in the name keeps two benchmark runs at the same time from writing to one
    // file.
    static const bench::ScratchPath scratch(fs::temp_directory_path() / ("VorlixBench-ProcessLines-" + std::to_string(getpid()) + ".log"));
    // The initialiser runs once, on the first call, and writes the file. The stream is closed when
    // the lambda returns, so the text is flushed before a reader gets the path.
    static const fs::path& path = []() -> const fs::path& {
        const auto& file = scratch.path();
        const std::string block
            = "CompileSwift normal arm64 /Users/dev/App/Sources/Feature/View.swift (in target 'App' from project 'App')\n"
              "/Users/dev/App/Sources/Feature/View.swift:42:17: error: cannot find 'counter' in scope\n"
              "        let x = counter + 1\n"
              "\n"
              "ld: warning: ignoring duplicate libraries: '-lc++'\n";
        std::ofstream out(file, std::ios::binary);
        for (std::size_t written = 0; written < logBytes; written += block.size())
            out << block;
        return file;
    }();
    return path;
}

// The baseline: `cat` on a pipe, read in 64 KiB blocks, lines counted by their breaks.
std::size_t rawPipeLines()
{
    int fds[2];
    // Close-on-exec keeps both pipe descriptors out of `cat`; the copy that dup2 makes on its
    // standard output does not carry the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string path = logFile().string();
    char cat[] = "/bin/cat";
    char* argv[] = { cat, path.data(), nullptr };
    pid_t pid = -1;
    if (::posix_spawn(&pid, cat, &actions, nullptr, argv, environ) != 0)
        std::abort();
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end has to be closed by now: while it is open, the read loop below would
    // not see the end of the pipe after `cat` exits.
    std::size_t lines = 0;
    char buffer[65536];
    for (ssize_t count; (count = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < count; ++i)
            lines += buffer[i] == '\n';
    }
    ::close(fds[0]);
    // Reaping the child leaves no zombie and puts its exit into the measured time, as
    // processLines() does by waiting for its process.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return lines;
}

// The stream is taken by value so that it lives in the coroutine's frame across suspensions. The
// counter is the caller's and must outlive the task.
Task<> countLines(AsyncStream<std::string> stream, std::size_t* lines)
{
    while (auto line = co_await stream.next()) {
        benchmark::DoNotOptimize(line->data());
        ++*lines;
    }
}

std::size_t processLines()
{
    auto process = Process::start({ .arguments = { "/bin/cat", logFile().string() }, .standardOutput = Process::Output::Lines });
    std::size_t lines = 0;
    auto counting = countLines(process->standardOutputLines(), &lines);
    auto waiting = process->wait();
    // Output and exit finish independently, so both tasks must be ready before returning; `lines`
    // is a local that the counting task writes to. Waiting for events lets the thread sleep
    // between deliveries instead of spinning.
    while (!counting.isReady() || !waiting.isReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return lines;
}

template<typename Function>
double seconds(Function&& function)
{
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(function());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs both, so the ratio compares runs under the same machine load.
void BM_ProcessLines50MB_vs_RawPipe(benchmark::State& state)
{
    // Writes the file ahead of the loop; otherwise the first raw pipe run would be charged for it.
    logFile();
    double baseline = 0;
    double streamed = 0;
    for (auto _ : state) {
        auto raw = seconds(rawPipeLines);
        auto lines = seconds(processLines);
        baseline += raw;
        streamed += lines;
        // The reported time is the streamed run's alone; the baseline shows up only in the
        // counters.
        state.SetIterationTime(lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * logBytes));
    state.counters["baseline_ms"] = 1000 * baseline / double(state.iterations());
    // Total over total: 300 ms streamed against 200 ms raw gives 1.5, and above 1 the streaming is
    // the slower one.
    state.counters["ratio"] = streamed / baseline;
}
BENCHMARK(BM_ProcessLines50MB_vs_RawPipe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
