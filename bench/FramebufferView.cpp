// Frames the framebuffer view shows while a running stand-in simulator draws a moving pattern at
// 60 frames a second, against the frames the simulator draws, read straight off its surface: the
// view should drop almost none of them.
#include "SimulatorViews/SimulatorFramebufferPlatformView.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "StandIns/SimRuntime/RuntimeControl.h"

#include "BenchRatio.h"
#include "BenchStandInSystem.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <thread>

using namespace vorlix;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the distinct frames it paints.
class CountingView : public SimulatorFramebufferPlatformView {
public:
    std::uint32_t lastSeed = 0;
    std::uint64_t framesShown = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (contents() && contents()->seed() != lastSeed) {
            lastSeed = contents()->seed();
            ++framesShown;
        }
        SimulatorFramebufferPlatformView::paintEvent(event);
    }
};

struct Scene {
    Scene()
    {
        const bench::StandInSystem system = bench::installStandInSystem("framebuffer");
        fs::create_directories(system.root / "set");
        set.emplace(system.context->deviceSet((system.root / "set").string()));
        device = CoreDevice::make(bench::wait(CoreDeviceSet::createDevice(*set, "Bench", system.phone, system.runtime)));
        bench::wait(CoreDevice::boot(*device, {}));
        display = device->mainDisplayDescriptor();
        view.resize(393, 852);
        view.update(display);
        view.show();
        const auto connection = standin::runtimecontrol::Connection::open(device->id().rawValue, 5s);
        if (!connection || !connection->request({ { "type", "animate" }, { "fps", 60 } }, 5s))
            throw std::runtime_error("the simulated device would not animate");
    }

    ~Scene()
    {
        view.update(std::nullopt);
        bench::wait(CoreDevice::shutdown(*device));
        registerStandInFrameworks();
    }

    std::optional<CoreDeviceSet> set;
    std::optional<CoreDevice> device;
    std::optional<CoreDisplayDescriptor> display;
    CountingView view;
};

void pumpEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(200us);
}

// One iteration per frame the simulator draws, seen on its surface without any view.
void Baseline_FramesDrawn(benchmark::State& state)
{
    Scene& scene = bench::LoopScene<Scene>::get();
    const IOSurfaceRef surface = scene.display->maskedFramebufferSurface();
    std::uint32_t seed = surface->seed();
    for (auto _ : state) {
        while (surface->seed() == seed)
            pumpEvents();
        seed = surface->seed();
    }
}

// One iteration per frame the view paints.
void FramebufferView_FramesShown(benchmark::State& state)
{
    Scene& scene = bench::LoopScene<Scene>::get();
    for (auto _ : state) {
        const std::uint64_t shown = scene.view.framesShown;
        while (scene.view.framesShown == shown)
            pumpEvents();
    }
}

} // namespace

BENCHMARK(Baseline_FramesDrawn)->Iterations(180)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FramebufferView_FramesShown)->Iterations(180)->UseRealTime()->Unit(benchmark::kMillisecond);
// Time per frame shown against time per frame drawn: the share of drawn frames the view shows.
VORLIX_BENCH_RATIO_TARGET("FramebufferView_FramesShown", "Baseline_FramesDrawn", 0.95);

int main(int argc, char** argv)
{
    return vorlix::bench::runWidgetBenchmarks<Scene>(argc, argv);
}
