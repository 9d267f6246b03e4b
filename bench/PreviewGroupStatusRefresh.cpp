// The status refresh of a 32-slot preview group whose slots have all failed differently (the
// fold must look at every one) and whose console holds a full log per slot, against folding the
// same 32 statuses at hand in a plain loop: the refresh runs on every slot event, so it must keep at
// least a fifth of the loop's speed (a refresh that copied the slots' snapshots would not).
#include "BuildPipeline/Preview/PreviewGroupController.h"
#include "BuildPipeline/Run/EmbeddedRunDestination.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace vorlix;

namespace {

constexpr int slotCount = 32;
using Group = PreviewGroupController<EmbeddedRunDestination>;

struct Fixture {
    Fixture()
    {
        group = std::make_unique<Group>(nullptr, EmbeddedRunDestination(pool, "/nonexistent/set", Device::Family::iphone));
        for (int i = 1; i < slotCount; ++i) {
            group->addSlot(EmbeddedRunDestination(pool, "/nonexistent/set", Device::Family::iphone),
                PreviewSlotID("slot " + std::to_string(i)), std::nullopt, std::nullopt, std::nullopt, false);
        }
        const UUID run = UUID::random();
        int n = 0;
        for (const PreviewSlotID& id : group->slotOrder().value()) {
            const auto slot = group->slotController(id);
            slot->startBuild(run);
            slot->failRun(RunDestinationError::installFailed("failure " + std::to_string(n++)), run);
            std::vector<std::string> lines;
            for (std::size_t line = 0; line < PreviewGroupState::maxLogEntries; ++line)
                lines.push_back("2026-12-20 02:12:21.512 Bench[4242:1234] console line " + std::to_string(line));
            group->emitEvent(
                { PreviewGroupEvent::SlotEvent { id, PreviewSlotEvent { PreviewSlotEvent::LogsAppended { std::move(lines) } } } });
            statuses.push_back(slot->status().value());
        }
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
        group->refreshGroupStatus();
    }

    EmbeddedDevicePool pool;
    std::unique_ptr<Group> group;
    std::vector<RunStatus> statuses;
};

// Made once and kept: the group must not outlive the application object at exit.
Fixture& fixture()
{
    static Fixture* const shared = new Fixture;
    return *shared;
}

void Baseline_PlainFold(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        preview_group::GroupStatusFold fold;
        for (const RunStatus& status : f.statuses)
            fold.add(status);
        RunStatus folded = fold.result();
        benchmark::DoNotOptimize(folded);
    }
    state.SetItemsProcessed(state.iterations() * slotCount);
}

void PreviewGroupStatusRefresh(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.group->status().value().isError()
        || f.group->state().previewSlots().value().back().deviceLogs.size() != PreviewGroupState::maxLogEntries)
        state.SkipWithError("the group is not set up as intended");
    for (auto _ : state) {
        f.group->refreshGroupStatus();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * slotCount);
}

} // namespace

BENCHMARK(Baseline_PlainFold);
BENCHMARK(PreviewGroupStatusRefresh);
VORLIX_BENCH_RATIO_TARGET("PreviewGroupStatusRefresh", "Baseline_PlainFold", 0.2);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
