// A stand-in simulator booted to booted with a boot time of 0 s and shut down again, through the
// bridge, against starting and reaping the simulated-device program alone ("--version"): the
// device set on disk, the locks and the control channel must add little to the process start.
#include "Base/Process/Process.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "StandIns/SimFrameworks/SimulatorStandIn.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"

#include "BenchRatio.h"
#include "BenchScratch.h"
#include "BenchWait.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <stdexcept>
#include <stdlib.h>

using namespace vorlix;

namespace {

namespace fs = std::filesystem;

const fs::path& scratch()
{
    static const bench::ScratchPath path([] {
        std::string pattern = (fs::temp_directory_path() / "vorlix-bench-simboot-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        return fs::path(pattern);
    }());
    return path.path();
}

struct Scene {
    Scene()
    {
        const fs::path root = scratch();
        bench::useOwnHome(root / "home");
        fs::create_directories(root / "runtime");
        fs::permissions(root / "runtime", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        ::setenv("VORLIX_SYSTEM_ROOT", (root / "system").c_str(), 1);
        const auto installed = bench::wait(Process::run({ .arguments = { VORLIX_XCODE_TOOLS, "install-system", (root / "system").string() } }));
        if (!installed.status.isSuccess())
            throw std::runtime_error("install-system failed: " + installed.standardError);
        SimulatorStandIn::configure({ .clock = &Clock::system(), .runtimeProgram = VORLIX_SIMRUNTIME });
        registerStandInFrameworks();
        const auto context = bench::wait(CoreSimulatorActor::shared().serviceContext(
            (root / "system" / "Applications" / "Xcode.app" / "Contents" / "Developer").string()));
        fs::create_directories(root / "set");
        set.emplace(context->deviceSet((root / "set").string()));
        std::optional<CoreDeviceType> phone;
        for (auto& type : context->supportedDeviceTypes())
            if (type.name() == "iPhone 16 Pro")
                phone = type;
        std::optional<CoreDeviceRuntime> runtime;
        for (auto& candidate : context->supportedRuntimes())
            if (candidate.name() == "iOS 18.2")
                runtime = candidate;
        device = CoreDevice::make(bench::wait(CoreDeviceSet::createDevice(*set, "Bench", *phone, *runtime)));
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
