// Monitor latency from a write to its batch against raw inotify, and a burst of 100,000 new
// files against creating them, with what the burst holds at its peak (target: at most 200 bytes
// an event, for bare numbers and for paths of a project under a home folder alike).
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
#include <optional>
#include <string>
#include <vector>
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

// The names of a burst: with range(1) == 0 bare numbers; otherwise the files of a project under
// a home folder, spread over a dozen folders made beforehand, each path 60 to 120 bytes long
// (a few more where the temporary folder's own name is long).
struct BurstNames {
    fs::path root;
    std::vector<fs::path> files;

    BurstNames(const std::string& name, int count, bool realistic) : root(freshFolder(name))
    {
        files.reserve(std::size_t(count));
        if (!realistic) {
            for (int i = 0; i < count; ++i)
                files.push_back(root / std::to_string(i));
            return;
        }
        // Where a project sits: /tmp/VorlixBench-burst-<pid>/home/ann/Weather/…
        const auto project = root / "home/ann/Weather";
        std::vector<fs::path> folders;
        for (const char* folder : { "Sources", "Views", "Models", "Tests", "Resources", "Sources/Views", "Sources/Models", "Tests/Unit",
                 "Services", "Shared", "App", "Kit" }) {
            folders.push_back(project / folder);
            fs::create_directories(folders.back());
        }
        for (int i = 0; i < count; ++i) {
            const auto& folder = folders[std::size_t(i) % folders.size()];
            // Lengths spread evenly over 60 … 120 bytes.
            const std::size_t length = 60 + std::size_t(i * 7919) % 61;
            auto path = (folder / ("Forecast" + std::to_string(i))).string();
            if (path.size() + 6 < length)
                path += std::string(length - path.size() - 6, 'x');
            files.push_back(path + ".swift");
        }
    }
    ~BurstNames() { fs::remove_all(root); }

    std::size_t pathBytes() const
    {
        std::size_t total = 0;
        for (const auto& file : files)
            total += file.native().size();
        return total;
    }
};

void BM_Baseline_CreateFiles(benchmark::State& state)
{
    std::optional<BurstNames> names;
    for (auto _ : state) {
        state.PauseTiming();
        names.emplace("burst-base", int(state.range(0)), state.range(1) != 0);
        state.ResumeTiming();
        for (const auto& file : names->files)
            touch(file);
        state.PauseTiming();
        names.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Baseline_CreateFiles)->Args({ 100'000, 0 })->Args({ 100'000, 1 })->Unit(benchmark::kMillisecond)->Iterations(1);

// Time until every creation has been delivered (or the overflow event says some were lost).
void BM_DirectoryMonitor_Burst(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::optional<BurstNames> names;
    for (auto _ : state) {
        state.PauseTiming();
        names.emplace("burst", count, state.range(1) != 0);
        DirectoryMonitor monitor(names->root, 0.3);
        auto stream = monitor.events();
        Consumer consumer { stream };
        const std::size_t before = liveBytes.load();
        peakBytes = before;
        state.ResumeTiming();
        for (const auto& file : names->files)
            touch(file);
        while (consumer.events < std::size_t(count) && !consumer.overflowed)
            consumer.takeOne();
        state.PauseTiming();
        const double peak = double(peakBytes.load() - before);
        state.counters["batches"] = double(consumer.batches);
        state.counters["events"] = double(consumer.events);
        state.counters["overflowed"] = consumer.overflowed ? 1 : 0;
        state.counters["path_bytes_per_event"] = double(names->pathBytes()) / count;
        state.counters["peak_bytes_held"] = peak;
        state.counters["peak_bytes_per_event"] = peak / double(count);
        stream.cancel();
        names.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DirectoryMonitor_Burst)->Args({ 100'000, 0 })->Args({ 100'000, 1 })->Unit(benchmark::kMillisecond)->Iterations(1);

VORLIX_BENCH_RATIO("BM_DirectoryMonitor_WriteToBatch", "BM_Baseline_RawInotify_WriteToEvent");
VORLIX_BENCH_RATIO("BM_DirectoryMonitor_Burst/100000/0", "BM_Baseline_CreateFiles/100000/0");
VORLIX_BENCH_RATIO("BM_DirectoryMonitor_Burst/100000/1", "BM_Baseline_CreateFiles/100000/1");
// What a burst holds at its peak, the batch the consumer is handed included: bare numbers, and
// paths of a project under a home folder.
VORLIX_BENCH_COUNTER_AT_MOST("BM_DirectoryMonitor_Burst/100000/0", "peak_bytes_per_event", 200);
VORLIX_BENCH_COUNTER_AT_MOST("BM_DirectoryMonitor_Burst/100000/1", "peak_bytes_per_event", 200);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
