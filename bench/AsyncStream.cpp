// Element throughput of AsyncStream (yield, then next() through a coroutine) against a plain
// std::deque push/pop loop, reported as a ratio of time per element in the same run.
#include "Base/Async/AsyncStream.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <map>
#include <string>

using namespace vorlix;

namespace {

constexpr int batch = 1000;

void BM_Baseline_DequePushPop(benchmark::State& state)
{
    std::deque<int> queue;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            queue.push_back(i);
        long sum = 0;
        while (!queue.empty()) {
            sum += queue.front();
            queue.pop_front();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_Baseline_DequePushPop);

Task<long> drain(AsyncStream<int>& stream)
{
    long sum = 0;
    while (auto value = co_await stream.next())
        sum += *value;
    co_return sum;
}

void BM_AsyncStream_YieldThenNext(benchmark::State& state)
{
    for (auto _ : state) {
        auto [stream, continuation] = AsyncStream<int>::makeStream();
        for (int i = 0; i < batch; ++i)
            continuation.yield(i);
        continuation.finish();
        // Everything is buffered, so no next() suspends and this never needs the event loop.
        benchmark::DoNotOptimize(QCoro::waitFor(drain(stream)));
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_AsyncStream_YieldThenNext);

// Keeps each run's time per element so main() can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.iterations > 0)
                perElement[run.benchmark_name()] = run.GetAdjustedRealTime() / double(batch);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perElement;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto baseline = reporter.perElement.find("BM_Baseline_DequePushPop");
    const auto stream = reporter.perElement.find("BM_AsyncStream_YieldThenNext");
    if (baseline != reporter.perElement.end() && stream != reporter.perElement.end() && baseline->second > 0)
        std::printf("AsyncStream element throughput: %.1fx the time per element of a plain deque\n", stream->second / baseline->second);
    benchmark::Shutdown();
    return 0;
}
