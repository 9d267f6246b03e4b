// Borrowing a reused, shut-down simulator from the embedded pool and giving it back, against
// listing the device models of the same set: the loan's bookkeeping (grant, record, preparation,
// lookup-free return) must cost little beyond reading the set.
#include "Base/Settings/UserDefaults.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"

#include "BenchRatio.h"
#include "BenchStandInSystem.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace vorlix;

namespace {

namespace fs = std::filesystem;

// A set of this many phones, as a person who previews on a few models has.
constexpr int deviceCount = 8;

struct Scene {
    Scene()
    {
        const bench::StandInSystem system = bench::installStandInSystem("poolborrow");
        // The pool finds the active Xcode, and its set, as the application does.
        ::unsetenv("DEVELOPER_DIR");
        std::string path = (system.root / "system" / "usr" / "bin").string();
        if (const char* inherited = std::getenv("PATH")) {
            path.append(":");
            path.append(inherited);
        }
        ::setenv("PATH", path.c_str(), 1);
        ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), (system.root / "set").c_str(), 1);
        SimulatorBudget::Setting::write(SimulatorBudget::unlimited(), *UserDefaults::standard());
        fs::create_directories(system.root / "set");
        const CoreDeviceSet set = system.context->deviceSet((system.root / "set").string());
        for (int i = 0; i < deviceCount; ++i) {
            std::string name = "Phone ";
            name.append(std::to_string(i));
            bench::wait(CoreDeviceSet::createDevice(set, std::move(name), system.phone, system.runtime));
        }
        // Opens the set once, as the application's first listing does.
        bench::wait(pool.deviceModels({ Device::Family::iphone }));
    }

    ~Scene() { registerStandInFrameworks(); }

    EmbeddedDevicePool pool;
};

DeviceRequest phoneRequest()
{
    return DeviceRequest { .name = {}, .deviceFamily = Device::Family::iphone, .runtime = {}, .shouldPrioritize = false };
}

void Baseline_DeviceModels(benchmark::State& state)
{
    EmbeddedDevicePool& pool = bench::LoopScene<Scene>::get().pool;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::wait(pool.deviceModels({ Device::Family::iphone })).size());
}

void BorrowAndReturn(benchmark::State& state)
{
    EmbeddedDevicePool& pool = bench::LoopScene<Scene>::get().pool;
    for (auto _ : state) {
        const DeviceBorrowResult result = bench::wait(pool.borrowDevice(phoneRequest()));
        if (!result.device() || result.device()->isNew) {
            state.SkipWithError("the borrow did not reuse a device");
            break;
        }
        bench::wait(pool.returnDevice(*result.device()));
    }
}

} // namespace

BENCHMARK(Baseline_DeviceModels)->Unit(benchmark::kMillisecond);
BENCHMARK(BorrowAndReturn)->Unit(benchmark::kMillisecond);
// Under three times the listing: a speed of at least a third of it.
VORLIX_BENCH_RATIO_TARGET("BorrowAndReturn", "Baseline_DeviceModels", 0.333);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int status = vorlix::bench::runBenchmarks(argc, argv);
    bench::LoopScene<Scene>::end();
    return status;
}
