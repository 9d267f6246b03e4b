// 100,000 console lines of an app launched on a stand-in simulator, through a run coordinator
// (its line ends dropped, the bounded console, the per-frame reports) to its events, against the
// same launch with the lines going to the launch handler alone: the coordinator must keep at
// least 0.7 of the handler's speed.
#include "BuildPipeline/Run/RunCoordinator.h"
#include "BuildPipeline/Run/SimulatorDeviceHandle.h"
#include "Simulator/Models/DeviceModel.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/SimulatorHosting/AppController.h"
#include "StandIns/App/StandInApp.h"

#include "BenchRatio.h"
#include "BenchStandInSystem.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace vorlix;

namespace {

namespace fs = std::filesystem;

// The lines written into the app's content. Both benchmarks expect lineCount + 1, that is 100,001,
// so a change here moves the check with it.
constexpr int lineCount = 100'000;
// Used for the bundle on disk, the install and each launch; the three have to name the same app.
constexpr const char* bundleID = "app.vorlix.Console";

// Launches through simctl as the embedded destination does, with the device already booted and
// the app installed, so that the run is the launch alone.
struct LaunchOnlyDestination {
    using Handle = Device;
    using RunSettings = bool;
    using AvailableDevice = DeviceModel;

    AppController controller;

    // Neither benchmark asks for a destination through here: Scene holds one and hands it over
    // ready made.
    static std::optional<LaunchOnlyDestination> make(Device::Family) { return std::nullopt; }
    static Task<std::vector<DeviceModel>> availableDevices(std::set<Device::Family>, std::stop_token = {}) { co_return std::vector<DeviceModel> {}; }
    std::optional<Device::Family> preferredFamily() const { return Device::Family::iphone; }
    std::string deviceLabel(const std::optional<Device>&) const { return "Bench"; }
    Task<BuildSettings> buildSettings(BuildProject project, BuildSettings::Source source, const VorlixClient::Session*, std::stop_token = {}) const
    {
        co_return BuildSettings { std::move(project), std::move(source), BuildSettings::Destination::simulator(), std::nullopt, std::nullopt, std::nullopt, std::nullopt };
    }
    Task<bool> runSettings(BuildProject, BuildSettings::Source, std::stop_token = {}) const { co_return false; }
    Task<DevicePreparationResult<Device>> prepareDevice(bool, std::stop_token = {}) const { co_return DevicePreparationResult<Device>::limitedByBudget(); }
    Task<> releaseDevice(Device, std::stop_token = {}) const { co_return; }
    Task<> resumeDevice(Device, std::stop_token = {}) const { co_return; }
    // Agrees with Scene, which boots the device before the first launch.
    Task<bool> isDeviceBooted(Device, std::stop_token = {}) const { co_return true; }
    Task<> install(AppBundle, Device, std::stop_token = {}) const { co_return; }
    Task<> returnToHomeScreen(Device, bool, std::stop_token = {}) const { co_return; }
    Task<> waitForBoot(Device, std::function<void()>, std::stop_token = {}) const { co_return; }
    // Not a coroutine itself: it hands back the controller's own task, so both benchmarks run the
    // same launch path and differ only in who receives the lines. The bool is ignored.
    Task<> launch(AppBundle app, Device device, bool, RunOutputHandler onOutput, std::stop_token stop = {}) const
    {
        return controller.launch(app.bundleIdentifier, device.id, device.name, std::move(onOutput), std::move(stop));
    }
};
// Keeps the no-op members in step with the concept: a signature that no longer fits stops the
// build here.
static_assert(RunDestination<LaunchOnlyDestination>);

// Everything slow happens once in the constructor, in this order: tools on the PATH, device
// booted, app bundle written, app installed. The timed loops then only launch.
struct Scene {
    Scene()
    {
        const char* path = std::getenv("PATH");
        ::setenv("PATH", ((system.root / "system" / "usr" / "bin").string() + (path ? ":" + std::string(path) : "")).c_str(), 1);
        const CoreDevice& core = *simulator.device;
        bench::wait(CoreDevice::boot(core, {}));
        destination.controller.executor.deviceSetPath = (system.root / "set").string();

        standin::StandInAppContent content;
        for (int i = 0; i < lineCount; ++i)
            content.consoleLines.push_back("Line " + std::to_string(i) + " of the app's console, as an app prints it");
        // The app ends after its lines, so each launch lasts as long as its console.
        content.fatalError = "done";
        appPath = standin::writeAppBundle(system.root / "Build",
            { .name = "Console", .bundleIdentifier = bundleID, .executableName = "Console", .content = content }, VORLIX_STANDIN_APP);
        // Describes the device booted above under the same id; the booted state is written by
        // hand, not queried.
        device = Device { .id = core.id(), .name = "Bench", .runtimeName = {}, .runtimeVersion = {}, .family = Device::Family::iphone,
            .hasActionButton = false, .state = Device::State::booted, .isEmbedded = true, .isNew = false, .borrowToken = UUID::random() };
        // Goes to the controller directly, because the destination's own install does nothing.
        bench::wait(destination.controller.install(appPath, bundleID, device));
    }

    // Declared first because simulator is built from it; members are destroyed in reverse, so the
    // simulator goes before the system it uses.
    bench::StandInSystem system = bench::installStandInSystem("runconsole");
    bench::StandInDevice simulator { system };
    LaunchOnlyDestination destination;
    fs::path appPath;
    Device device {};
};

void Baseline_LaunchHandler(benchmark::State& state)
{
    const Scene& scene = bench::LoopScene<Scene>::get();
    for (auto _ : state) {
        std::size_t count = 0;
        // Adds 0 for an empty line and 1 for any other. Capturing count by reference holds because
        // the wait lasts until the launch is over.
        bench::wait(scene.destination.launch(AppBundle(scene.appPath, bundleID), scene.device, false,
            [&](const std::string& line) { count += !line.empty(); }));
        // A lost or doubled line turns the result into an error instead of a misleading time.
        if (count != lineCount + 1)
            state.SkipWithError(("the handler got " + std::to_string(count) + " lines").c_str());
    }
}

void RunCoordinatorConsole(benchmark::State& state)
{
    const Scene& scene = bench::LoopScene<Scene>::get();
    for (auto _ : state) {
        // A new coordinator for each launch starts with an empty console; building and dropping it
        // is part of the measured time.
        RunCoordinator<LaunchOnlyDestination> coordinator(scene.destination, scene.device);
        std::size_t count = 0;
        // One event can carry many lines, so their sizes are summed, not the events counted.
        coordinator.setOnEvent([&](const PreviewSlotEvent& event) {
            if (const auto* appended = event.as<PreviewSlotEvent::LogsAppended>())
                count += appended->lines.size();
        });
        bench::wait(coordinator.run(AppBundle(scene.appPath, bundleID), false));
        // Two rules at once: the events deliver all 100,001 lines, while the kept log is cut to
        // exactly maxLogEntries. This needs a bound no larger than lineCount + 1. The message
        // gives the event count even when it is the log's size that is off.
        if (count != lineCount + 1 || coordinator.logs().value().size() != RunCoordinator<LaunchOnlyDestination>::maxLogEntries)
            state.SkipWithError(("the events carried " + std::to_string(count) + " lines").c_str());
    }
}

} // namespace

BENCHMARK(Baseline_LaunchHandler)->Unit(benchmark::kMillisecond);
BENCHMARK(RunCoordinatorConsole)->Unit(benchmark::kMillisecond);
// At most 1/0.7 of the handler's time: a speed of at least 0.7 of it.
VORLIX_BENCH_RATIO_TARGET("RunCoordinatorConsole", "Baseline_LaunchHandler", 0.7);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int status = vorlix::bench::runBenchmarks(argc, argv);
    // Ends the shared scene while the application object still exists, hence the status kept in a
    // variable.
    bench::LoopScene<Scene>::end();
    return status;
}
