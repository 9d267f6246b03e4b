// A stand-in simulator booted to booted with a boot time of 0 s and shut down again, through the
// bridge, against starting and reaping the simulated-device program alone ("--version"): the
// device set on disk, the locks and the control channel must add little to the process start.
#include "BenchRatio.h"
#include "BenchStandInSystem.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace vorlix;

namespace {

struct Scene : bench::StandInDevice {
    Scene() : StandInDevice(bench::installStandInSystem("simboot")) { }
};

void Baseline_StartAndReapRuntime(benchmark::State& state)
{
    bench::LoopScene<Scene>::get();
    for (auto _ : state) {
        const auto result = bench::wait(Process::run({ .arguments = { VORLIX_SIMRUNTIME, "--version" } }));
        benchmark::DoNotOptimize(result.status.isSuccess());
    }
}

void BootAndShutdown(benchmark::State& state)
{
    const CoreDevice device = *bench::LoopScene<Scene>::get().device;
    for (auto _ : state) {
        bench::wait(CoreDevice::boot(device, {}));
        bench::wait(CoreDevice::shutdown(device));
    }
}

} // namespace

BENCHMARK(Baseline_StartAndReapRuntime)->Unit(benchmark::kMillisecond);
BENCHMARK(BootAndShutdown)->Unit(benchmark::kMillisecond);
// Under three times the bare start: a speed of at least a third of it.
VORLIX_BENCH_RATIO_TARGET("BootAndShutdown", "Baseline_StartAndReapRuntime", 0.333);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int status = vorlix::bench::runBenchmarks(argc, argv);
    bench::LoopScene<Scene>::end();
    return status;
}
