// Frames a loopback viewer receives over the stream while a running stand-in simulator draws at
// 60 frames a second, against the frames the simulator draws, read straight off its surface. The
// frames enter the host session from a thread of their own, as the framework's callbacks do;
// with several viewers the slowest sets the pace. Each viewer is a process of its own
// (Programs/StreamViewer.cpp, the product's viewer end), as a remote viewer is on its own
// machine, so that what the bench process spends is the host's alone. One and four viewers are
// measured again while the bench keeps eight and then sixteen processes of its own busy, as a
// build in the background does, so that the machine is loaded whatever else runs on it;
// "runnable" is the number of tasks the machine had ready to run, sampled every frame, and
// "drawn", "fewest" and "most" the frames drawn and the frames of the viewer that received the
// fewest and the most over the measurement.
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "StandIns/SimRuntime/RuntimeControl.h"
#include "Streaming/Host/WebRTCStreamSession.h"

#include "Base/Async/Detach.h"

#include "BenchBusyProcesses.h"
#include "BenchRatio.h"
#include "BenchStandInSystem.h"
#include "BenchStreamViewer.h"

#include "Base/JSON/JSONCodec.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace vorlix;

namespace {

using namespace std::chrono_literals;

const Logger& benchLogger()
{
    static const Logger instance("WebRTCStreaming", "Bench");
    return instance;
}

// One viewer process: its signalling pipes and the frame counter it shares with the bench. What
// it says is handed to `onSignal` from the event loop.
class ViewerProcess {
public:
    using SignalHandler = std::function<void(const bench::ViewerSignal&)>;
    static std::unique_ptr<ViewerProcess> start(const std::string& stunURL, SignalHandler onSignal);
    ~ViewerProcess();
    ViewerProcess(const ViewerProcess&) = delete;
    ViewerProcess& operator=(const ViewerProcess&) = delete;

    std::uint64_t frames() const { return m_counter->load(std::memory_order_relaxed); }
    void say(const bench::ViewerSignal& signal) const;

private:
    ViewerProcess() = default;
    // The lines the viewer has said since it was last heard.
    std::vector<bench::ViewerSignal> heard();

    pid_t m_pid = -1;
    int m_toViewer = -1;
    int m_fromViewer = -1;
    std::atomic<std::uint64_t>* m_counter = nullptr;
    std::string m_pending;
    std::unique_ptr<QSocketNotifier> m_output;
};

std::unique_ptr<ViewerProcess> ViewerProcess::start(const std::string& stunURL, SignalHandler onSignal)
{
    std::unique_ptr<ViewerProcess> viewer(new ViewerProcess);
    const int counter = ::memfd_create("viewer-frames", MFD_CLOEXEC);
    if (counter < 0 || ::ftruncate(counter, sizeof(std::uint64_t)) != 0)
        throw std::runtime_error("no shared memory for a viewer's frame counter");
    void* shared = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, counter, 0);
    if (shared == MAP_FAILED)
        throw std::runtime_error("the viewer's frame counter cannot be mapped");
    viewer->m_counter = static_cast<std::atomic<std::uint64_t>*>(shared);
    int toViewer[2];
    int fromViewer[2];
    if (::pipe2(toViewer, O_CLOEXEC) != 0 || ::pipe2(fromViewer, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("no pipes for a viewer");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toViewer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromViewer[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, counter, bench::viewerCounterFD);
    // In a session of its own, as on a machine of its own: the scheduler weighs each session as
    // one, so a viewer in the bench's would take its processor time from the host's share. It
    // ends with the end of its input, which the bench's end is too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* arguments[] = { const_cast<char*>(VORLIX_STREAM_VIEWER), const_cast<char*>(stunURL.c_str()), nullptr };
    const int spawned = ::posix_spawn(&viewer->m_pid, VORLIX_STREAM_VIEWER, &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toViewer[0]);
    ::close(fromViewer[1]);
    ::close(counter);
    viewer->m_toViewer = toViewer[1];
    viewer->m_fromViewer = fromViewer[0];
    if (spawned != 0)
        throw std::runtime_error("the viewer program " VORLIX_STREAM_VIEWER " would not start");
    viewer->m_output = std::make_unique<QSocketNotifier>(viewer->m_fromViewer, QSocketNotifier::Read);
    QObject::connect(viewer->m_output.get(), &QSocketNotifier::activated, [self = viewer.get(), onSignal = std::move(onSignal)] {
        for (const bench::ViewerSignal& signal : self->heard())
            onSignal(signal);
    });
    return viewer;
}

ViewerProcess::~ViewerProcess()
{
    m_output.reset();
    // The end of its input ends the viewer.
    ::close(m_toViewer);
    for (int i = 0; i < 40 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    if (::kill(m_pid, 0) == 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_fromViewer);
    ::munmap(m_counter, sizeof(std::uint64_t));
}

void ViewerProcess::say(const bench::ViewerSignal& signal) const
{
    const std::string line = JSONEncoder().encode(signal) + "\n";
    for (std::size_t written = 0; written < line.size();) {
        const ssize_t n = ::write(m_toViewer, line.data() + written, line.size() - written);
        if (n <= 0)
            throw std::runtime_error("a viewer stopped listening");
        written += std::size_t(n);
    }
}

std::vector<bench::ViewerSignal> ViewerProcess::heard()
{
    char buffer[16 * 1024];
    for (ssize_t n; (n = ::read(m_fromViewer, buffer, sizeof buffer)) > 0;)
        m_pending.append(buffer, std::size_t(n));
    std::vector<bench::ViewerSignal> said;
    for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
        said.push_back(JSONDecoder().decode<bench::ViewerSignal>(std::string_view(m_pending).substr(0, end)));
        m_pending.erase(0, end + 1);
    }
    return said;
}

// The host's signalling to each viewer by connection, as the project server carries it.
Task<> carryToViewers(std::shared_ptr<WebRTCStreamSession> session, std::shared_ptr<std::map<std::string, ViewerProcess*>> viewers)
{
    while (auto element = co_await session->signalingEvents().next()) {
        const auto found = viewers->find(element->connectionID);
        if (found == viewers->end())
            continue;
        if (auto* offer = std::get_if<StreamSignalingOutput::Offer>(&element->event.value))
            found->second->say({ SessionDescription { offer->sdp, SessionDescription::SDPType::offer }, std::nullopt });
        else if (auto* candidate = std::get_if<StreamSignalingOutput::IceCandidate>(&element->event.value))
            found->second->say({ std::nullopt, ICECandidate { candidate->candidate, candidate->sdpMLineIndex, candidate->sdpMid } });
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
        viewers.clear();
        session->shutdown();
        stun.kill();
        stun.waitForFinished();
        bench::wait(CoreDevice::shutdown(*phone.device));
    }

    std::string stunURL() const { return "stun:127.0.0.1:" + std::to_string(stunPort); }

    // Starts viewers until there are `count`, each receiving frames.
    void connectViewers(std::size_t count)
    {
        while (viewers.size() < count) {
            const std::string id = UUID::random().uuidString();
            std::weak_ptr<WebRTCStreamSession> host = session;
            auto viewer = ViewerProcess::start(stunURL(), [host, id](const bench::ViewerSignal& signal) {
                auto live = host.lock();
                if (!live)
                    return;
                if (signal.description)
                    detach(live->setRemoteDescription(*signal.description, id), benchLogger());
                if (signal.candidate)
                    detach(live->addICECandidate(*signal.candidate, id), benchLogger());
            });
            (*routes)[id] = viewer.get();
            viewers.push_back(std::move(viewer));
            bench::wait(session->addConnection(id));
        }
        for (auto& viewer : viewers) {
            const auto start = viewer->frames();
            while (viewer->frames() == start)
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
    std::shared_ptr<std::map<std::string, ViewerProcess*>> routes = std::make_shared<std::map<std::string, ViewerProcess*>>();
    std::vector<std::unique_ptr<ViewerProcess>> viewers;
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
            least = std::min<std::uint64_t>(least, scene.viewers[i]->frames());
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
        before.push_back(scene.viewers[i]->frames());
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
        const std::uint64_t frames = scene.viewers[i]->frames() - before[i];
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
    ->Args({ 1, 16 })
    ->Args({ 2, 0 })
    ->Args({ 4, 0 })
    ->Args({ 4, 8 })
    ->Args({ 4, 16 })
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
VORLIX_BENCH_RATIO_TARGET("SimulatorStream_FramesReceived/viewers:4/busy:16", "SimulatorStream_FramesReceived/viewers:1/busy:16", 0.9);

int main(int argc, char** argv)
{
    return vorlix::bench::runWidgetBenchmarks<Scene>(argc, argv);
}
