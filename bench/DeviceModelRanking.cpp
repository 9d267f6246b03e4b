// Ranking the device models of a large device set against sorting the same candidates with
// the standard library's stable sort by their order.
#include "Simulator/Models/DeviceModelCandidate.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vorlix;

namespace {

// The list is built on the first call and shared by both benchmarks, so they rank the same
// candidates. It is const, so a benchmark that sorts in place has to copy it.
const std::vector<DeviceModelCandidate>& candidates()
{
    static const std::vector<DeviceModelCandidate> all = [] {
        const char* lines[] = { "iPhone %d Pro Max", "iPhone %d Pro", "iPhone %d Plus", "iPhone %d", "iPhone SE (%drd generation)",
            "iPad Pro 11-inch (M%d)", "iPad Air 13-inch (M%d)", "iPad mini (A%d Pro)", "Apple Watch Series %d (46mm)",
            "Apple Watch Ultra %d" };
        std::vector<DeviceModelCandidate> list;
        for (int i = 0; i < 10'000; ++i) {
            // Entry 123 takes template 3 and number 10 + 12 % 8 = 14, which gives "iPhone 14 #12"
            // with version 16.3.0. Names recur after 80 * 37 = 2,960 entries, so the 10,000
            // candidates include repeated names.
            const char* line = lines[i % std::size(lines)];
            char name[64];
            // Every template must hold exactly one %d, since one int is passed whichever is
            // chosen.
            std::snprintf(name, sizeof name, line, 10 + (i / 10) % 8);
            const std::string text = name;
            const auto family = familyFromModelName(text);
            list.push_back(DeviceModelCandidate { text + " #" + std::to_string(i % 37), family,
                "com.apple.CoreSimulator.SimDeviceType." + std::to_string(i % 500), "com.apple.CoreSimulator.SimRuntime.iOS-18-2",
                SemanticVersion { 16 + i % 3, i % 4, 0 }, i % 7 == 0 });
        }
        return list;
    }();
    return all;
}

void Baseline_StableSort(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh copy for each pass keeps the sort from meeting input it has already ordered; the
        // copy's cost counts towards the baseline.
        auto copy = candidates();
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

void RankedUnique(benchmark::State& state)
{
    for (auto _ : state) {
        auto ranked = DeviceModelCandidate::rankedUnique(candidates());
        benchmark::DoNotOptimize(ranked.data());
    }
}

} // namespace

BENCHMARK(Baseline_StableSort)->Unit(benchmark::kMillisecond);
BENCHMARK(RankedUnique)->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO_TARGET("RankedUnique", "Baseline_StableSort", 0.5);

VORLIX_BENCH_MAIN();
