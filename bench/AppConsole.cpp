// 100,000 console lines of an app launched on a stand-in simulator, through simctl's console
// and the launch's line streams to the handler, against the same lines read by a child's line
// stream from `cat` of a file: the simulated device, the pty and the tool must add little to a
// plain pipe. A second baseline runs the same launch with the tool's output thrown away, which
// tells the host's share (the line streams, the report filter, the handler) from the simulated
// side's (the app's unbuffered writes, the pty, the tool's relay). A third launches an app
// that prints nothing: the processes, the device's answer and the waits every launch pays.
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/SimulatorHosting/AppController.h"
#include "StandIns/App/StandInApp.h"

#include "BenchRatio.h"
#include "BenchStandInSystem.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <fstream>

using namespace vorlix;

namespace {

namespace fs = std::filesystem;

constexpr int lineCount = 100'000;
constexpr const char* bundleID = "app.vorlix.Console";
constexpr const char* quietBundleID = "app.vorlix.Quiet";

struct Scene {
    Scene()
    {
        const char* path = std::getenv("PATH");
        ::setenv("PATH", ((system.root / "system" / "usr" / "bin").string() + (path ? ":" + std::string(path) : "")).c_str(), 1);
        const CoreDevice& device = *simulator.device;
        bench::wait(CoreDevice::boot(device, {}));
        setPath = (system.root / "set").string();
        controller.executor.deviceSetPath = setPath;

        standin::StandInAppContent content;
        std::ofstream file(system.root / "lines.txt");
        for (int i = 0; i < lineCount; ++i) {
            content.consoleLines.push_back("Line " + std::to_string(i) + " of the app's console, as an app prints it");
            file << content.consoleLines.back() << "\n";
        }
        lines = system.root / "lines.txt";
        // The app ends after its lines, so each launch lasts as long as its console.
        content.fatalError = "done";
        const fs::path app = standin::writeAppBundle(system.root / "Build",
            { .name = "Console", .bundleIdentifier = bundleID, .executableName = "Console", .content = content }, VORLIX_STANDIN_APP);
        Device value { .id = device.id(), .name = "Bench", .runtimeName = {}, .runtimeVersion = {}, .family = Device::Family::iphone,
            .hasActionButton = false, .state = Device::State::booted, .isEmbedded = true, .isNew = false, .borrowToken = UUID::random() };
        bench::wait(controller.install(app, bundleID, value));
        // The same app without its lines: what a launch costs before the first line.
        const fs::path quiet = standin::writeAppBundle(system.root / "Build",
            { .name = "Quiet", .bundleIdentifier = quietBundleID, .executableName = "Quiet", .content = { .fatalError = "done" } },
            VORLIX_STANDIN_APP);
        bench::wait(controller.install(quiet, quietBundleID, value));
    }

    bench::StandInSystem system = bench::installStandInSystem("appconsole");
    bench::StandInDevice simulator { system };
    AppController controller;
    fs::path lines;
    std::string setPath;
};

Task<std::size_t> readWithCat(fs::path file)
{
    auto process = Process::start({ .arguments = { "cat", file.string() },
        .standardOutput = Process::Output::Lines,
        .standardOutputLimit = AppController::lineLimit,
        .lineOptions = { .lineEnd = LineSplitter::LineEnd::Keep, .overflow = LineSplitter::Overflow::Split } });
    std::size_t count = 0;
    auto stream = process->standardOutputLines();
    while (auto line = co_await stream.next())
        count += !line->empty();
    co_await process->wait();
    co_return count;
}

void Baseline_CatLines(benchmark::State& state)
{
    const Scene& scene = bench::LoopScene<Scene>::get();
    for (auto _ : state) {
        const std::size_t count = bench::wait(readWithCat(scene.lines));
        if (count != lineCount)
            state.SkipWithError("cat gave another number of lines");
    }
}

void Baseline_LaunchToNowhere(benchmark::State& state)
{
    const Scene& scene = bench::LoopScene<Scene>::get();
    auto environment = Process::Environment::current();
    environment.set("SIMCTL_CHILD_NSUnbufferedIO", "YES");
    for (auto _ : state) {
        const auto result = bench::wait(Process::run({ .arguments = { "xcrun", "simctl", "--set", scene.setPath, "launch", "--console-pty",
                                                           scene.simulator.device->id().description(), bundleID },
            .environment = environment,
            .standardOutput = Process::Output::Discard }));
        benchmark::DoNotOptimize(result.status.isSuccess());
    }
}

// Launches the app until it ends; its lines reach the handler, which checks how many came
// (its console lines and the fatal error's).
void launchApp(benchmark::State& state, const char* identifier, std::size_t expected)
{
    const Scene& scene = bench::LoopScene<Scene>::get();
    for (auto _ : state) {
        std::size_t count = 0;
        bench::wait(scene.controller.launch(
            identifier, scene.simulator.device->id(), "Bench", [&](const std::string& line) { count += !line.empty(); }));
        if (count != expected)
            state.SkipWithError(("the handler got " + std::to_string(count) + " lines").c_str());
    }
}

void Baseline_LaunchQuietApp(benchmark::State& state)
{
    launchApp(state, quietBundleID, 1);
}

void LaunchedAppConsole(benchmark::State& state)
{
    launchApp(state, bundleID, lineCount + 1);
}

} // namespace

BENCHMARK(Baseline_CatLines)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_LaunchToNowhere)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_LaunchQuietApp)->Unit(benchmark::kMillisecond);
BENCHMARK(LaunchedAppConsole)->Unit(benchmark::kMillisecond);
// Under one and a half times the plain pipe: a speed of at least two thirds of it.
VORLIX_BENCH_RATIO_TARGET("LaunchedAppConsole", "Baseline_CatLines", 0.667);
VORLIX_BENCH_RATIO("LaunchedAppConsole", "Baseline_LaunchToNowhere");

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int status = vorlix::bench::runBenchmarks(argc, argv);
    bench::LoopScene<Scene>::end();
    return status;
}
