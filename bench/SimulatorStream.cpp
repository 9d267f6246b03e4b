// Frames a loopback viewer receives over the stream while a running stand-in simulator draws at
// 60 frames a second, against the frames the simulator draws, read straight off its surface. The
// frames enter the host session from a thread of their own, as the framework's callbacks do;
// with several viewers the slowest sets the pace. One and four viewers are measured again while
// the bench keeps eight processes of its own busy, as a build in the background does, so that the
// machine is loaded whatever else runs on it; "runnable" is the number of tasks the machine had
// ready to run, sampled every frame, and "drawn", "fewest" and "most" the frames drawn and the
// frames of the viewer that received the fewest and the most over the measurement.
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "StandIns/SimRuntime/RuntimeControl.h"
#include "Streaming/Host/WebRTCStreamSession.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"

#include "Base/Async/Detach.h"

#include "BenchBusyProcesses.h"
#include "BenchRatio.h"
#include "BenchStandInSystem.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorlix;

namespace {

using namespace std::chrono_literals;

const Logger& benchLogger()
{
    static const Logger instance("WebRTCStreaming", "Bench");
    return instance;
}

class CountingRenderer : public RTCVideoRenderer {
public:
    void renderFrame(const QImage&) override { ++frames; }
    std::atomic<std::uint64_t> frames { 0 };
};

struct Viewer {
    std::shared_ptr<RemoteSimulatorRenderer> renderer;
    std::shared_ptr<CountingRenderer> counter = std::make_shared<CountingRenderer>();
    bool attached = false;
};

// The host's signalling to each viewer by connection, as the project server carries it.
Task<> carryToViewers(
    std::shared_ptr<WebRTCStreamSession> session, std::shared_ptr<std::map<std::string, std::weak_ptr<RemoteSimulatorRenderer>>> viewers)
{
    while (auto element = co_await session->signalingEvents().next()) {
        auto renderer = (*viewers)[element->connectionID].lock();
        if (!renderer)
            continue;
        if (auto* offer = std::get_if<StreamSignalingOutput::Offer>(&element->event.value)) {
            SessionDescription description { offer->sdp, SessionDescription::SDPType::offer };
            co_await renderer->handleOffer(description);
        } else if (auto* candidate = std::get_if<StreamSignalingOutput::IceCandidate>(&element->event.value)) {
            ICECandidate value { candidate->candidate, candidate->sdpMLineIndex, candidate->sdpMid };
            co_await renderer->addRemoteCandidate(value);
        }
    }
}

Task<> carryToHost(AsyncStream<ClientSignalingOutput> events, std::weak_ptr<WebRTCStreamSession> host, std::string connectionID)
{
    while (auto element = co_await events.next()) {
        auto session = host.lock();
        if (!session)
            co_return;
        if (auto* answer = std::get_if<ClientSignalingOutput::Answer>(&element->value))
            co_await session->setRemoteDescription(answer->description, connectionID);
        else if (auto* candidate = std::get_if<ClientSignalingOutput::IceCandidate>(&element->value))
            co_await session->addICECandidate(candidate->candidate, connectionID);
    }
}

// The tasks ready to run on the machine at this moment (the fourth field of /proc/loadavg, less
// the reader itself), or nothing when it cannot be read.
std::optional<int> runnableTasks()
{
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file)
        return std::nullopt;
    double averages[3];
    int running = 0;
    int total = 0;
    const int read = std::fscanf(file, "%lf %lf %lf %d/%d", &averages[0], &averages[1], &averages[2], &running, &total);
    std::fclose(file);
    if (read != 5)
        return std::nullopt;
    return running - 1;
}

void pumpEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(200us);
}

struct Scene {
    Scene() : system(bench::installStandInSystem("stream")), phone(system)
    {
        bench::wait(CoreDevice::boot(*phone.device, {}));
        display = phone.device->mainDisplayDescriptor();
        surface = display->maskedFramebufferSurface();
        const auto connection = standin::runtimecontrol::Connection::open(phone.device->id().rawValue, 5s);
        if (!connection || !connection->request({ { "type", "animate" }, { "fps", 60 } }, 5s))
            throw std::runtime_error("the simulated device would not animate");
        const QString turnserver = QStandardPaths::findExecutable("turnserver");
        if (turnserver.isEmpty())
            throw std::runtime_error("turnserver (coturn) is needed; scripts/setup installs it");
        stunPort = 20000 + int(getpid() % 20000);
        stun.start(turnserver,
            { "-n", "--listening-ip=127.0.0.1", QString("--listening-port=%1").arg(stunPort), "--stun-only", "--no-cli", "--no-tls",
                "--no-dtls", "--log-file=stdout" });
        stun.waitForStarted();
        session = WebRTCStreamSession::make(nullptr, { stunURL(), { "127.0.0.1" } });
        detach(carryToViewers(session, routes), benchLogger());
        producer = std::thread([this] {
            std::uint32_t seed = surface->seed();
            while (!stopping) {
                if (surface->seed() != seed) {
                    seed = surface->seed();
                    session->pushFrame(surface);
                }
                std::this_thread::sleep_for(500us);
            }
        });
    }

    ~Scene()
    {
        stopping = true;
        producer.join();
        for (auto& viewer : viewers)
            viewer.renderer->disconnect();
        session->shutdown();
        stun.kill();
        stun.waitForFinished();
        bench::wait(CoreDevice::shutdown(*phone.device));
    }

    std::string stunURL() const { return "stun:127.0.0.1:" + std::to_string(stunPort); }

    // Connects viewers until there are `count`, each receiving frames.
    void connectViewers(std::size_t count)
    {
        while (viewers.size() < count) {
            Viewer viewer;
            viewer.renderer = RemoteSimulatorRenderer::make({ stunURL(), { "127.0.0.1" } });
            const std::string id = UUID::random().uuidString();
            (*routes)[id] = viewer.renderer;
            detach(carryToHost(viewer.renderer->takeSignalingEvents(), session, id), benchLogger());
            viewers.push_back(std::move(viewer));
            bench::wait(session->addConnection(id));
        }
        for (auto& viewer : viewers) {
            while (!viewer.renderer->videoTrack().value())
                pumpEvents();
            if (!viewer.attached) {
                viewer.renderer->videoTrack().value()->addRenderer(viewer.counter);
                viewer.attached = true;
            }
            const auto start = viewer.counter->frames.load();
            while (viewer.counter->frames.load() == start)
                pumpEvents();
        }
    }

    bench::StandInSystem system;
    bench::StandInDevice phone;
    std::optional<CoreDisplayDescriptor> display;
    IOSurfaceRef surface;
    QProcess stun;
    int stunPort = 0;
    std::shared_ptr<WebRTCStreamSession> session;
    std::shared_ptr<std::map<std::string, std::weak_ptr<RemoteSimulatorRenderer>>> routes
        = std::make_shared<std::map<std::string, std::weak_ptr<RemoteSimulatorRenderer>>>();
    std::vector<Viewer> viewers;
    std::atomic<bool> stopping { false };
    std::thread producer;
};

// One iteration per frame the simulator draws, seen on its surface.
void Baseline_FramesDrawn(benchmark::State& state)
{
    Scene& scene = bench::LoopScene<Scene>::get();
    std::uint32_t seed = scene.surface->seed();
    for (auto _ : state) {
        while (scene.surface->seed() == seed)
            pumpEvents();
        seed = scene.surface->seed();
    }
    state.counters["width"] = scene.surface->width();
    state.counters["height"] = scene.surface->height();
}

// One iteration per frame that every one of the viewers has received, with the machine loaded
// by the given number of busy processes.
void SimulatorStream_FramesReceived(benchmark::State& state)
{
    Scene& scene = bench::LoopScene<Scene>::get();
    const auto viewers = std::size_t(state.range(0));
    scene.connectViewers(viewers);
    const bench::BusyProcesses load(int(state.range(1)));
    if (state.range(1) > 0 && !load.started()) {
        state.SkipWithError("the busy processes could not be started");
        return;
    }
    auto slowest = [&] {
        std::uint64_t least = UINT64_MAX;
        for (std::size_t i = 0; i < viewers; ++i)
            least = std::min<std::uint64_t>(least, scene.viewers[i].counter->frames.load());
        return least;
    };
    double runnable = 0;
    int samples = 0;
    // The viewers catch up with the load before the measurement starts.
    const std::uint64_t settled = slowest();
    while (slowest() < settled + 10)
        pumpEvents();
    // Each viewer's frames and the frames drawn over the measurement: viewers that all fall
    // behind alike lose their frames before the stream fans out, one that falls behind alone
    // loses them on its own way.
    std::vector<std::uint64_t> before;
    for (std::size_t i = 0; i < viewers; ++i)
        before.push_back(scene.viewers[i].counter->frames.load());
    const std::uint32_t drawnBefore = scene.surface->seed();
    for (auto _ : state) {
        const std::uint64_t received = slowest();
        while (slowest() == received)
            pumpEvents();
        if (const auto ready = runnableTasks()) {
            runnable += *ready;
            ++samples;
        }
    }
    if (samples > 0)
        state.counters["runnable"] = runnable / samples;
    std::uint64_t fewest = UINT64_MAX;
    std::uint64_t most = 0;
    for (std::size_t i = 0; i < viewers; ++i) {
        const std::uint64_t frames = scene.viewers[i].counter->frames.load() - before[i];
        fewest = std::min(fewest, frames);
        most = std::max(most, frames);
    }
    state.counters["drawn"] = double(scene.surface->seed() - drawnBefore);
    state.counters["fewest"] = double(fewest);
    state.counters["most"] = double(most);
}

} // namespace

BENCHMARK(Baseline_FramesDrawn)->Iterations(180)->UseRealTime()->Unit(benchmark::kMillisecond);
// Viewers only join, so the ones a case does not count still receive frames: each case has at
// least as many connected as its number, and the loaded cases follow the unloaded ones.
BENCHMARK(SimulatorStream_FramesReceived)
    ->ArgNames({ "viewers", "busy" })
    ->Args({ 1, 0 })
    ->Args({ 1, 8 })
    ->Args({ 2, 0 })
    ->Args({ 4, 0 })
    ->Args({ 4, 8 })
    ->Iterations(180)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Time per frame received against time per frame drawn: the share of drawn frames a viewer gets.
VORLIX_BENCH_RATIO_TARGET("SimulatorStream_FramesReceived/viewers:1/busy:0", "Baseline_FramesDrawn", 0.8);
VORLIX_BENCH_RATIO("SimulatorStream_FramesReceived/viewers:2/busy:0", "Baseline_FramesDrawn");
VORLIX_BENCH_RATIO("SimulatorStream_FramesReceived/viewers:4/busy:0", "Baseline_FramesDrawn");
// More viewers share one capture and one encoder: each costs only its own packets, on a quiet
// machine and on a loaded one alike.
VORLIX_BENCH_RATIO("SimulatorStream_FramesReceived/viewers:2/busy:0", "SimulatorStream_FramesReceived/viewers:1/busy:0");
VORLIX_BENCH_RATIO_TARGET("SimulatorStream_FramesReceived/viewers:4/busy:0", "SimulatorStream_FramesReceived/viewers:1/busy:0", 0.8);
VORLIX_BENCH_RATIO_TARGET("SimulatorStream_FramesReceived/viewers:4/busy:8", "SimulatorStream_FramesReceived/viewers:1/busy:8", 0.8);

int main(int argc, char** argv)
{
    return vorlix::bench::runWidgetBenchmarks<Scene>(argc, argv);
}
