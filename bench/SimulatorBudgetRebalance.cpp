// The budget coordinator's rebalance over 64 grants, 32 of them holding the 32 slots (a retain
// flipped, so each call rebalances and a grant changes hands), against copying the same two
// vectors: the coordinator runs after every pool decision, on the actor, and must stay a
// handful of linear scans.
#include "Foundation/Platforms/ProcessInfo.h"
#include "Simulator/SimulatorHosting/SimulatorBudgetCoordinator.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace vorlix;

namespace {

constexpr int grants = 64;

void Baseline_CopyVectors(benchmark::State& state)
{
    struct Entry {
        UUID id;
        bool isRetained;
    };
    std::vector<Entry> entries;
    std::vector<UUID> order;
    for (int i = 0; i < grants; ++i) {
        entries.push_back({ UUID::random(), false });
        if (i < 32)
            order.push_back(entries.back().id);
    }
    for (auto _ : state) {
        std::vector<Entry> entriesCopy = entries;
        std::vector<UUID> orderCopy = order;
        benchmark::DoNotOptimize(entriesCopy.data());
        benchmark::DoNotOptimize(orderCopy.data());
    }
}

void Rebalance(benchmark::State& state)
{
    const ProcessInfo::PhysicalMemoryCategoryOverride memory(ProcessInfo::PhysicalMemoryCategory::standard);
    SimulatorBudgetCoordinator coordinator(SimulatorBudget::fixed(32));
    std::vector<UUID> ids;
    for (int i = 0; i < grants; ++i)
        ids.push_back(coordinator.registerGrant(i % 2 == 0));
    bool retained = false;
    for (auto _ : state) {
        // Each flip changes the flag, so each call rebalances once.
        retained = !retained;
        coordinator.setRetained(retained, ids.front());
        benchmark::DoNotOptimize(coordinator.budgetOrder().data());
    }
}

} // namespace

BENCHMARK(Baseline_CopyVectors);
BENCHMARK(Rebalance);
// Under four times the copy: a speed of at least a quarter of it.
VORLIX_BENCH_RATIO_TARGET("Rebalance", "Baseline_CopyVectors", 0.25);

VORLIX_BENCH_MAIN();
