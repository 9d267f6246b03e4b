// Difference time and peak memory against a plain element-by-element comparison, and against
// the search as it was when each pass's endpoints grew one shared triangle (the reference the
// tests keep): no slower than that, and a value reused with formChanges allocates nothing.
#include "Foundation/Diff/CollectionChanges.h"

#include "../Tests/Foundation/CollectionChangesReference.h"

#include "BenchRatio.h"
#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

using namespace vorlix;

namespace {

using Rows = std::vector<std::string>;

Rows rows(const std::string& prefix, std::size_t count)
{
    Rows r(count);
    for (std::size_t i = 0; i < count; ++i)
        r[i] = prefix + std::to_string(i);
    return r;
}

struct Pair {
    Rows source;
    Rows target;
};

const Pair& oneRowApart()
{
    static const Pair pair = [] {
        Pair p { rows("row ", 20'000), rows("row ", 20'000) };
        p.target.erase(p.target.begin() + 10'000);
        p.target.insert(p.target.begin() + 15'000, "new row");
        return p;
    }();
    return pair;
}

const Pair& unrelated()
{
    static const Pair pair { rows("a ", 20'000), rows("b ", 20'000) };
    return pair;
}

void reportPeak(benchmark::State& state, std::size_t before)
{
    state.counters["peak_bytes"] = double(peakBytes.load() - before);
}

template<const Pair& (*Make)()>
void BM_Baseline_CompareRows(benchmark::State& state)
{
    const auto& p = Make();
    for (auto _ : state) {
        std::size_t same = 0;
        for (std::size_t i = 0; i < p.source.size() && i < p.target.size(); ++i)
            same += p.source[i] == p.target[i];
        benchmark::DoNotOptimize(same);
    }
}

template<const Pair& (*Make)()>
void BM_CollectionChanges(benchmark::State& state)
{
    const auto& p = Make();
    auto equal = [](const std::string& a, const std::string& b) { return a == b; };
    std::size_t before = liveBytes.load();
    peakBytes = before;
    std::size_t kept = 0;
    for (auto _ : state) {
        CollectionChanges<> changes(p.source, p.target, equal);
        kept = liveBytes.load() - before; // what the result holds once the search is over
        benchmark::DoNotOptimize(changes.count());
    }
    reportPeak(state, before);
    state.counters["result_bytes"] = double(kept);
}

template<const Pair& (*Make)()>
void BM_Baseline_SharedTriangle(benchmark::State& state)
{
    const auto& p = Make();
    auto equal = [](const std::string& a, const std::string& b) { return a == b; };
    for (auto _ : state) {
        auto path = reference::formChanges(p.source, p.target, equal, CollectionChanges<>::defaultEditDistanceLimit);
        benchmark::DoNotOptimize(path.storage.data());
    }
}

// One value recomputed again and again, as a caller that keeps it would.
template<const Pair& (*Make)()>
void BM_CollectionChangesReused(benchmark::State& state)
{
    const auto& p = Make();
    auto equal = [](const std::string& a, const std::string& b) { return a == b; };
    CollectionChanges<> changes;
    changes.formChanges(p.source, p.target, equal);
    std::size_t before = liveBytes.load();
    peakBytes = before;
    for (auto _ : state) {
        changes.formChanges(p.source, p.target, equal);
        benchmark::DoNotOptimize(changes.count());
    }
    reportPeak(state, before);
    // One more call on its own: the benchmark's loop may allocate for itself.
    const std::size_t allocatedBefore = allocatedBytes.load();
    changes.formChanges(p.source, p.target, equal);
    state.counters["allocated_bytes_per_call"] = double(allocatedBytes.load() - allocatedBefore);
}

BENCHMARK(BM_Baseline_CompareRows<oneRowApart>)->Name("Baseline_CompareRows/oneRowApart")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_SharedTriangle<oneRowApart>)->Name("Baseline_SharedTriangle/oneRowApart")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectionChanges<oneRowApart>)->Name("CollectionChanges/oneRowApart")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectionChangesReused<oneRowApart>)->Name("CollectionChangesReused/oneRowApart")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_CompareRows<unrelated>)->Name("Baseline_CompareRows/unrelated")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_SharedTriangle<unrelated>)->Name("Baseline_SharedTriangle/unrelated")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectionChanges<unrelated>)->Name("CollectionChanges/unrelated")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectionChangesReused<unrelated>)->Name("CollectionChangesReused/unrelated")->Unit(benchmark::kMicrosecond);

VORLIX_BENCH_RATIO("CollectionChanges/oneRowApart", "Baseline_CompareRows/oneRowApart");
VORLIX_BENCH_RATIO("CollectionChanges/unrelated", "Baseline_CompareRows/unrelated");
// No slower than the search it replaced, fresh or reused. One row apart, both follow the same
// 20,000 matches and differ only by the machine's noise.
VORLIX_BENCH_RATIO("CollectionChanges/oneRowApart", "Baseline_SharedTriangle/oneRowApart");
VORLIX_BENCH_RATIO_TARGET("CollectionChanges/unrelated", "Baseline_SharedTriangle/unrelated", 1.0);
VORLIX_BENCH_RATIO_TARGET("CollectionChangesReused/unrelated", "Baseline_SharedTriangle/unrelated", 1.0);
// The search's peak stays what two unrelated lists cost at the default limit (about 8 MB, the
// passes' endpoints alone), and a reused value allocates nothing.
VORLIX_BENCH_COUNTER_AT_MOST("CollectionChanges/unrelated", "peak_bytes", 8.1e6);
VORLIX_BENCH_COUNTER_AT_MOST("CollectionChangesReused/unrelated", "allocated_bytes_per_call", 0);
VORLIX_BENCH_COUNTER_AT_MOST("CollectionChangesReused/oneRowApart", "allocated_bytes_per_call", 0);

} // namespace

VORLIX_BENCH_MAIN();
