// The auto-run monitor under a burst of 10,000 code changes (each a whole new text, as an
// editing connection reports them) against the same texts compared with the last one in a
// plain loop; the burst must come out as exactly one run request.
#include "BenchRatio.h"

#include "Base/Async/Clock.h"
#include "BuildPipeline/Preview/AutoRunMonitor.h"
#include "Service/Records/ProjectReference.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace vorlix;

namespace {

constexpr int changes = 10'000;

// Built on the first call and shared by both benchmarks, which fetch it before their timed loops,
// so making the texts is in neither figure. Neighbours differ in the revision number alone: 41 and
// 42 give texts of equal length that part only near the end, so comparing them has to read past
// the 1,000-character body.
const std::vector<std::string>& texts()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> made;
        made.reserve(changes);
        const std::string body(1000, 'x');
        for (int i = 0; i < changes; ++i)
            made.push_back("struct ContentView: View {\n    // " + body + "\n    let revision = " + std::to_string(i) + "\n}\n");
        return made;
    }();
    return all;
}

BuildProject project()
{
    return BuildProject(ProjectReference(AgentProjectID("bench")), "Bench", "1.0", "17.0", {}, std::nullopt, {}, {});
}

void BM_Baseline_CompareTexts(benchmark::State& state)
{
    const auto& all = texts();
    for (auto _ : state) {
        // Starts empty, so the first text counts as a change too and `changed` ends at 10,000.
        std::string last;
        std::string latest;
        int changed = 0;
        for (const std::string& text : all) {
            if (text == last)
                continue;
            latest = text;
            last = text;
            ++changed;
        }
        benchmark::DoNotOptimize(latest);
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(state.iterations() * changes);
}
BENCHMARK(BM_Baseline_CompareTexts)->Unit(benchmark::kMillisecond);

void BM_AutoRunMonitor_Burst(benchmark::State& state)
{
    const auto& all = texts();
    for (auto _ : state) {
        // Time moves only by the advance() below, so a slow machine cannot let the debounce delay
        // run out in mid-burst.
        ManualClock clock;
        auto [stream, continuation] = AsyncStream<std::string>::makeStream();
        // A stream can be handed out once: the source's last callable moves it out of this shared
        // holder, which also keeps the lambda copyable.
        auto pending = std::make_shared<std::optional<AsyncStream<std::string>>>(std::move(stream));
        std::string current = "struct ContentView: View {}\n";
        const CodeAutoRunSource source { CodeAutoRunSource::ID::of(&current), true, [&current] { return current; }, {},
            [pending] { return std::move(**pending); } };
        auto monitor = AutoRunMonitor::make(AutoRunSource(source), BuildSettings::Source::code(current), project(), clock);
        // Moved out of the monitor so that the requests can still be read once it is gone.
        AsyncStream<AutoRunMonitor::RunRequest> runs = std::move(monitor->runs());

        for (const std::string& text : all)
            static_cast<void>(continuation.yield(text));
        const BuildSettings::Source last = BuildSettings::Source::code(all.back());
        // The last text has to reach the monitor before the clock moves, or the delay could pass
        // with part of the burst still unread.
        while (monitor->latestSource() != last)
            QCoreApplication::processEvents();
        clock.advance(AutoRunMonitor::debounceDelay);
        while (monitor->hasPendingRun())
            QCoreApplication::processEvents();

        // Tearing down and counting stay out of the figure. The monitor goes first because the
        // loop below ends only when the stream of requests does.
        state.PauseTiming();
        monitor.reset();
        int requests = 0;
        while (auto request = QCoro::waitFor(runs.next()))
            ++requests;
        // Zero fails as well as two: a lost run is as wrong as a repeated one.
        if (requests != 1)
            state.SkipWithError("the burst did not give exactly one request");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * changes);
}
BENCHMARK(BM_AutoRunMonitor_Burst)->Unit(benchmark::kMillisecond);

VORLIX_BENCH_RATIO_TARGET("BM_AutoRunMonitor_Burst", "BM_Baseline_CompareTexts", 0.1);

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the benchmarks run, since their waiting loops process its events.
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
