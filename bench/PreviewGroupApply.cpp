// 100,000 recorded slot events of a three-slot preview group, nine in ten of them a console line
// (the rest boot, status and orientation changes), applied to a group state, against appending the same lines to a plain vector: the state
// must keep at least a quarter of the vector's speed.
#include "BuildPipeline/Preview/PreviewGroupState.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

using namespace vorlix;

namespace {

constexpr int eventCount = 100'000;

// Built once and only read afterwards, so both benchmarks work from the same 90,000 lines.
struct Recording {
    Recording()
    {
        const char* ids[] = { "embedded:app.vorlix.Bench|iphone", "embedded:app.vorlix.Bench|ipad", "embedded:app.vorlix.Bench|watch" };
        for (const char* id : ids) {
            PreviewSlotSnapshot slot;
            slot.id = PreviewSlotID(id);
            slot.label = id;
            setup.push_back({ PreviewGroupEvent::SlotAdded { slot, std::nullopt } });
        }
        events.reserve(eventCount);
        for (int i = 0; i < eventCount; ++i) {
            // The slots take turns, and each ends up with 30,000 console lines.
            const PreviewSlotID slotID(ids[i % 3]);
            PreviewSlotEvent event { PreviewSlotEvent::LogsAppended {
                { "2026-12-19 23:12:21.512 Bench[4242:1234] line " + std::to_string(i) } } };
            if (i % 10 == 9) {
                // Here i is 10k + 9, so k % 3 picks the kind and i % 3 gives the same number: boot
                // changes all go to the first slot, status to the second, orientation to the
                // third. Within a kind the values alternate: boot is true at i = 9, false at 39,
                // true at 69, and the orientation index goes 1, 3, 1.
                switch (i / 10 % 3) {
                case 0: event = { PreviewSlotEvent::WaitingForBootChanged { i % 20 == 9 } }; break;
                case 1: event = { PreviewSlotEvent::StatusChanged { i % 20 == 9 ? RunStatus::running() : RunStatus::idle() } }; break;
                default: event = { PreviewSlotEvent::OrientationChanged { allDeviceOrientations[static_cast<std::size_t>(i) % 4] } }; break;
                }
            } else {
                // The line is copied out before the event is moved into the list below.
                lines.push_back(std::get<PreviewSlotEvent::LogsAppended>(event.value).lines.front());
            }
            events.push_back({ PreviewGroupEvent::SlotEvent { slotID, std::move(event) } });
        }
    }

    std::vector<PreviewGroupEvent> setup;
    std::vector<PreviewGroupEvent> events;
    std::vector<std::string> lines;
};

const Recording& recording()
{
    // Built on the first call, which both benchmarks make before their timed loop.
    static const Recording shared;
    return shared;
}

void Baseline_AppendLines(benchmark::State& state)
{
    const Recording& r = recording();
    for (auto _ : state) {
        // Starts empty with no reserve, so the vector's regrowth is part of the baseline along
        // with the string copies.
        std::vector<std::string> console;
        for (const std::string& line : r.lines)
            console.push_back(line);
        benchmark::DoNotOptimize(console.data());
    }
    state.SetItemsProcessed(state.iterations() * eventCount);
}

void PreviewGroupApply(benchmark::State& state)
{
    const Recording& r = recording();
    for (auto _ : state) {
        // A new state for each iteration, so no log is already full at the start; the slots must
        // be added before events name them.
        PreviewGroupState group;
        for (const PreviewGroupEvent& event : r.setup)
            group.apply(event);
        for (const PreviewGroupEvent& event : r.events)
            group.apply(event);
        // The equality holds only if the slot's 30,000 lines were cut down to the limit, so a
        // state that kept them all can't pass as a valid timing.
        if (group.previewSlots().value().front().deviceLogs.size() != PreviewGroupState::maxLogEntries)
            state.SkipWithError("the slot's log was not capped");
    }
    state.SetItemsProcessed(state.iterations() * eventCount);
}

} // namespace

BENCHMARK(Baseline_AppendLines)->Unit(benchmark::kMillisecond);
BENCHMARK(PreviewGroupApply)->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO_TARGET("PreviewGroupApply", "Baseline_AppendLines", 0.25);

VORLIX_BENCH_MAIN();
