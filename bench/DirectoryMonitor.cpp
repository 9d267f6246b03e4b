// Monitor latency from a write to its batch against raw inotify, and a burst of new files.
#include "Foundation/DirectoryMonitor/DirectoryMonitor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include "BenchRatio.h"
#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

fs::path freshFolder(const std::string& name)
{
    auto folder = fs::temp_directory_path() / ("VorlixBench-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void touch(const fs::path& path)
{
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

// Runs the event loop until the stream yields a batch; returns its size (0 when it ended).
struct Consumer {
    AsyncStream<DirectoryMonitor::Batch>& stream;
    std::size_t events = 0;
    std::size_t batches = 0;
    bool overflowed = false;

    void takeOne()
    {
        auto next = stream.next();
        while (!next.isReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        auto consume = [this](Task<std::optional<DirectoryMonitor::Batch>> t) -> Task<> {
            auto batch = co_await std::move(t);
            if (!batch)
                co_return;
            ++batches;
            events += batch->size();
            for (const auto& e : *batch)
                overflowed = overflowed || (e.flags & DirectoryMonitor::Event::kernelDropped);
        };
        // `next` is ready, so the whole consumer runs before this returns.
        [[maybe_unused]] auto consumed = consume(std::move(next));
    }
};

void BM_Baseline_RawInotify_WriteToEvent(benchmark::State& state)
{
    auto folder = freshFolder("raw");
    int fd = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MODIFY);
    char buffer[4096];
    int i = 0;
    for (auto _ : state) {
        touch(folder / std::to_string(i++));
        pollfd p { fd, POLLIN, 0 };
        poll(&p, 1, 5000);
        benchmark::DoNotOptimize(read(fd, buffer, sizeof buffer));
    }
    close(fd);
    fs::remove_all(folder);
}
BENCHMARK(BM_Baseline_RawInotify_WriteToEvent)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_DirectoryMonitor_WriteToBatch(benchmark::State& state)
{
    auto folder = freshFolder("monitor");
    DirectoryMonitor monitor(folder, 0.0);
    auto stream = monitor.events();
    Consumer consumer { stream };
    int i = 0;
    for (auto _ : state) {
        touch(folder / std::to_string(i++));
        consumer.takeOne();
    }
    stream.cancel();
    fs::remove_all(folder);
}
BENCHMARK(BM_DirectoryMonitor_WriteToBatch)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_Baseline_CreateFiles(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        auto folder = freshFolder("burst-base");
        for (int i = 0; i < count; ++i)
            touch(folder / std::to_string(i));
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Baseline_CreateFiles)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Time until every creation has been delivered (or the overflow event says some were lost).
void BM_DirectoryMonitor_Burst(benchmark::State& state)
{
    const int count = int(state.range(0));
    Consumer* last = nullptr;
    std::size_t before = 0;
    for (auto _ : state) {
        auto folder = freshFolder("burst");
        DirectoryMonitor monitor(folder, 0.3);
        auto stream = monitor.events();
        Consumer consumer { stream };
        before = liveBytes.load();
        peakBytes = before;
        for (int i = 0; i < count; ++i)
            touch(folder / std::to_string(i));
        while (consumer.events < std::size_t(count) && !consumer.overflowed)
            consumer.takeOne();
        state.counters["batches"] = double(consumer.batches);
        state.counters["events"] = double(consumer.events);
        state.counters["overflowed"] = consumer.overflowed ? 1 : 0;
        state.counters["peak_bytes_held"] = double(peakBytes.load() - before);
        stream.cancel();
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
        last = &consumer;
    }
    (void)last;
}
BENCHMARK(BM_DirectoryMonitor_Burst)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

VORLIX_BENCH_RATIO("BM_DirectoryMonitor_WriteToBatch", "BM_Baseline_RawInotify_WriteToEvent");
VORLIX_BENCH_RATIO("BM_DirectoryMonitor_Burst/100000", "BM_Baseline_CreateFiles/100000");

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
