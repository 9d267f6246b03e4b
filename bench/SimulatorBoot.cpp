// A stand-in simulator booted to booted with a boot time of 0 s and shut down again, through the
// bridge, against starting and reaping the simulated-device program alone ("--version"): the
// device set on disk, the locks and the control channel must add little to the process start.
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"

#include "BenchRatio.h"
#include "BenchStandInSystem.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace vorlix;

namespace {

namespace fs = std::filesystem;

struct Scene {
    Scene()
    {
        const bench::StandInSystem system = bench::installStandInSystem("simboot");
        fs::create_directories(system.root / "set");
        set.emplace(system.context->deviceSet((system.root / "set").string()));
        device = CoreDevice::make(bench::wait(CoreDeviceSet::createDevice(*set, "Bench", system.phone, system.runtime)));
    }

    ~Scene()
    {
        if (device && device->isBooted())
            bench::wait(CoreDevice::shutdown(*device));
        registerStandInFrameworks();
    }

    std::optional<CoreDeviceSet> set;
    std::optional<CoreDevice> device;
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
