// Borrowing a reused, shut-down simulator from the embedded pool and giving it back, against
// listing the device models of the same set: the loan's bookkeeping (grant, record, preparation,
// lookup-free return) must cost little beyond reading the set. Preparing a shut-down phone for
// reuse (finding its installed apps, rewriting its home-screen layout) is measured against the
// same listing.
#include "Base/Settings/UserDefaults.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"

#include "BenchRatio.h"
#include "BenchStandInSystem.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <fstream>

using namespace vorlix;

namespace {

namespace fs = std::filesystem;

// A set of this many phones, as a person who previews on a few models has.
constexpr int deviceCount = 8;
// The apps earlier previews left on the reused phone, and its layout's pages.
constexpr int installedAppCount = 6;
constexpr int pageCount = 3;

void writeFile(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A home screen with the installed apps among the system's icons, a folder and a widget.
void furnish(const fs::path& data)
{
    JSON pages = JSON::array();
    for (int page = 0; page < pageCount; ++page) {
        JSON icons = JSON::array();
        for (int i = 0; i < 20; ++i)
            icons.push_back("com.apple.system" + std::to_string(page * 20 + i));
        pages.push_back(icons);
    }
    for (int i = 0; i < installedAppCount; ++i) {
        const std::string identifier = "com.example.preview" + std::to_string(i);
        writeFile(data / "Containers/Bundle/Application" / std::to_string(i) / ("Preview" + std::to_string(i) + ".app") / "Info.plist",
            propertyListXML(JSON { { "CFBundleIdentifier", identifier }, { "CFBundleExecutable", "Preview" } }));
        pages[i % pageCount].push_back(identifier);
    }
    pages[0].push_back(JSON { { "displayName", "Utilities" }, { "iconLists", JSON::array({ JSON::array({ "com.example.preview0", "com.apple.calc" }) }) } });
    pages[1].push_back(JSON { { "elementType", "widget" }, { "bundleIdentifier", "com.example.preview1.widget" },
        { "containerBundleIdentifier", "com.example.preview1" }, { "widgetIdentifier", "small" } });
    writeFile(data / "Library/SpringBoard/IconState.plist", propertyListXML(JSON { { "iconLists", pages } }));
}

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
        reused = set.devices().front();
        furnish(reused->devicePath(system.root / "set") / "data");
    }

    ~Scene() { registerStandInFrameworks(); }

    EmbeddedDevicePool pool;
    std::optional<CoreDevice> reused;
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

void PrepareForReuse(benchmark::State& state)
{
    Scene& scene = bench::LoopScene<Scene>::get();
    for (auto _ : state)
        bench::wait(scene.pool.prepareForReuse(*scene.reused));
}

} // namespace

BENCHMARK(Baseline_DeviceModels)->Unit(benchmark::kMillisecond);
BENCHMARK(BorrowAndReturn)->Unit(benchmark::kMillisecond);
// Under three times the listing: a speed of at least a third of it.
VORLIX_BENCH_RATIO_TARGET("BorrowAndReturn", "Baseline_DeviceModels", 0.333);
BENCHMARK(PrepareForReuse)->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO_TARGET("PrepareForReuse", "Baseline_DeviceModels", 0.333);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int status = vorlix::bench::runBenchmarks(argc, argv);
    bench::LoopScene<Scene>::end();
    return status;
}
