// Frames a loopback viewer receives over the stream while a running stand-in simulator draws at
// 60 frames a second, against the frames the simulator draws, read straight off its surface. The
// frames enter the host session from a thread of their own, as the framework's callbacks do;
// with several viewers the slowest sets the pace.
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "StandIns/SimRuntime/RuntimeControl.h"
#include "Streaming/Host/WebRTCStreamSession.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"

#include "Base/Async/Detach.h"

#include "BenchRatio.h"
#include "BenchStandInSystem.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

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

// One iteration per frame that every one of the viewers has received.
void SimulatorStream_FramesReceived(benchmark::State& state)
{
    Scene& scene = bench::LoopScene<Scene>::get();
    scene.connectViewers(std::size_t(state.range(0)));
    auto slowest = [&] {
        std::uint64_t least = UINT64_MAX;
        for (std::size_t i = 0; i < std::size_t(state.range(0)); ++i)
            least = std::min<std::uint64_t>(least, scene.viewers[i].counter->frames.load());
        return least;
    };
    for (auto _ : state) {
        const std::uint64_t received = slowest();
        while (slowest() == received)
            pumpEvents();
    }
}

} // namespace

BENCHMARK(Baseline_FramesDrawn)->Iterations(180)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SimulatorStream_FramesReceived)->Arg(1)->Arg(2)->Arg(4)->Iterations(180)->UseRealTime()->Unit(benchmark::kMillisecond);
// Time per frame received against time per frame drawn: the share of drawn frames a viewer gets.
VORLIX_BENCH_RATIO_TARGET("SimulatorStream_FramesReceived/1", "Baseline_FramesDrawn", 0.8);
VORLIX_BENCH_RATIO("SimulatorStream_FramesReceived/2", "Baseline_FramesDrawn");
VORLIX_BENCH_RATIO("SimulatorStream_FramesReceived/4", "Baseline_FramesDrawn");
// More viewers share one capture and one encoder: each costs only its own packets.
VORLIX_BENCH_RATIO("SimulatorStream_FramesReceived/2", "SimulatorStream_FramesReceived/1");
VORLIX_BENCH_RATIO_TARGET("SimulatorStream_FramesReceived/4", "SimulatorStream_FramesReceived/1", 0.8);

int main(int argc, char** argv)
{
    return vorlix::bench::runWidgetBenchmarks<Scene>(argc, argv);
}
