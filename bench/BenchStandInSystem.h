#pragma once

// The stand-in Apple system a simulator benchmark runs on: its own home, runtime folder and
// system root in a scratch folder, the tree installed by the stand-in tools built with the
// benchmark (VORLIX_XCODE_TOOLS, VORLIX_SIMRUNTIME), the frameworks on the system clock, and the
// phone type and runtime its devices are made of.
#include "Base/Process/Process.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "StandIns/SimFrameworks/SimulatorStandIn.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"

#include "BenchRatio.h"
#include "BenchScratch.h"
#include "BenchWait.h"

#include <QApplication>

#include <stdexcept>
#include <stdlib.h>

namespace vorlix::bench {

struct StandInSystem {
    std::filesystem::path root;
    std::shared_ptr<CoreServiceContext> context;
    CoreDeviceType phone;
    CoreDeviceRuntime runtime;
};

// Once per program; `name` tells its scratch folder apart.
inline StandInSystem installStandInSystem(const std::string& name)
{
    namespace fs = std::filesystem;
    static const ScratchPath scratch([&] {
        std::string pattern = (fs::temp_directory_path() / ("vorlix-bench-" + name + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        return fs::path(pattern);
    }());
    const fs::path root = scratch.path();
    useOwnHome(root / "home");
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("VORLIX_SYSTEM_ROOT", (root / "system").c_str(), 1);
    const auto installed = wait(Process::run({ .arguments = { VORLIX_XCODE_TOOLS, "install-system", (root / "system").string() } }));
    if (!installed.status.isSuccess())
        throw std::runtime_error("install-system failed: " + installed.standardError);
    SimulatorStandIn::configure({ .clock = &Clock::system(), .runtimeProgram = VORLIX_SIMRUNTIME });
    registerStandInFrameworks();
    const fs::path developer = root / "system" / "Applications" / "Xcode.app" / "Contents" / "Developer";
    auto context = wait(CoreSimulatorActor::shared().serviceContext(developer.string()));
    std::optional<CoreDeviceType> phone;
    for (auto& type : context->supportedDeviceTypes())
        if (type.name() == "iPhone 16 Pro")
            phone = type;
    std::optional<CoreDeviceRuntime> runtime;
    for (auto& candidate : context->supportedRuntimes())
        if (candidate.name() == "iOS 18.2")
            runtime = candidate;
    if (!phone || !runtime)
        throw std::runtime_error("the stand-in catalogue lacks the iPhone 16 Pro or iOS 18.2");
    return StandInSystem { .root = root, .context = std::move(context), .phone = *phone, .runtime = *runtime };
}

// A phone in a set of its own under the system's root, shut down when it goes if it runs then.
struct StandInDevice {
    explicit StandInDevice(const StandInSystem& system)
    {
        std::filesystem::create_directories(system.root / "set");
        set.emplace(system.context->deviceSet((system.root / "set").string()));
        device = CoreDevice::make(wait(CoreDeviceSet::createDevice(*set, "Bench", system.phone, system.runtime)));
    }

    ~StandInDevice()
    {
        if (device && device->isBooted())
            wait(CoreDevice::shutdown(*device));
        registerStandInFrameworks();
    }

    std::optional<CoreDeviceSet> set;
    std::optional<CoreDevice> device;
};

// The main of a benchmark whose scene holds widgets: an application on the offscreen platform,
// the benchmarks, then the scene's end while the application still exists.
template<typename Scene>
int runWidgetBenchmarks(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int status = runBenchmarks(argc, argv);
    LoopScene<Scene>::end();
    return status;
}

} // namespace vorlix::bench
