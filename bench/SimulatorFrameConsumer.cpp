// A slot stream's framebuffer callback, as the project server registers it with the device
// pool, against a bare callback that hands the same surface straight to the same stream session
// with one viewer's peer. Both run on the calling thread, as the framework's callbacks do; the
// server's may add nothing on the way (no copy, queue or hop), so the two should match.
#include "AppServer/Simulator/SimulatorStreams.h"
#include "Streaming/Host/WebRTCStreamSession.h"

#include "BenchRatio.h"
#include "BenchWait.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace vorlix;

namespace {

constexpr int framesPerIteration = 1000;

struct Scene {
    Scene()
    {
        stream = WebRTCStreamSession::make([](const HIDEvent&, PixelSize) {}, WebRTCStreamSession::Configuration { "", { "127.0.0.1" } });
        if (!bench::wait(stream->addConnection(std::string("viewer"))))
            throw std::runtime_error("the stream session made no peer");
        surface = IOSurface::create(std::filesystem::path(folder.path().toStdString()) / "screen", 1170, 2532, 1);
    }

    static Scene& get()
    {
        static Scene scene;
        return scene;
    }

    QTemporaryDir folder;
    std::shared_ptr<WebRTCStreamSession> stream;
    IOSurfaceRef surface;
};

void Baseline_BareFrameCallback(benchmark::State& state)
{
    Scene& scene = Scene::get();
    const std::function<void(IOSurfaceRef)> callback = [stream = scene.stream](IOSurfaceRef surface) { stream->pushFrame(surface); };
    for (auto _ : state) {
        for (int i = 0; i < framesPerIteration; ++i)
            callback(scene.surface);
    }
    state.SetItemsProcessed(state.iterations() * framesPerIteration);
}

void SlotStream_FrameCallback(benchmark::State& state)
{
    Scene& scene = Scene::get();
    const std::function<void(IOSurfaceRef)> callback = streamFrameConsumer(scene.stream);
    for (auto _ : state) {
        for (int i = 0; i < framesPerIteration; ++i)
            callback(scene.surface);
    }
    state.SetItemsProcessed(state.iterations() * framesPerIteration);
}

} // namespace

BENCHMARK(Baseline_BareFrameCallback)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SlotStream_FrameCallback)->UseRealTime()->Unit(benchmark::kMicrosecond);
VORLIX_BENCH_RATIO_TARGET("SlotStream_FrameCallback", "Baseline_BareFrameCallback", 1 / 1.2);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
