// The stream bench's viewer: one remote viewer of a simulator's stream in a process of its own, as
// it is on its own machine, with the product's viewer end (RemoteSimulatorRenderer). It answers
// the host's signalling from its standard input on its standard output (BenchStreamViewer.h) and
// counts the frames it receives in the shared counter on descriptor 3. Its argument is the STUN
// server's URL; it ends when its standard input does.
#include "BenchStreamViewer.h"

#include "Base/Async/Detach.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Logging/Logger.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

using namespace vorlix;

namespace {

const Logger& viewerLogger()
{
    static const Logger instance("WebRTCStreaming", "BenchViewer");
    return instance;
}

// Counts frames without looking at the picture. The counter is borrowed and must outlive the
// renderer; main() never unmaps it. Relaxed order is enough because no other data is published
// along with the number.
class CountingRenderer : public RTCVideoRenderer {
public:
    explicit CountingRenderer(std::atomic<std::uint64_t>* counter) : m_counter(counter) { }
    void renderFrame(const QImage&) override { m_counter->fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t>* m_counter;
};

// Sends one signal as one line of JSON, the newline marking its end for the reader. A pipe may
// take just part of a line, so the loop goes on from the first unwritten byte; a write that fails
// ends it quietly.
void say(const bench::ViewerSignal& signal)
{
    const std::string line = JSONEncoder().encode(signal) + "\n";
    for (std::size_t written = 0; written < line.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
        if (n <= 0)
            return;
        written += std::size_t(n);
    }
}

// Runs until the event stream ends, passing on answers and ICE candidates in the order they come.
// Each goes out as a signal with one of its two fields set; other kinds of event are skipped.
Task<> carryToHost(AsyncStream<ClientSignalingOutput> events)
{
    while (auto element = co_await events.next()) {
        if (auto* answer = std::get_if<ClientSignalingOutput::Answer>(&element->value))
            say({ answer->description, std::nullopt });
        else if (auto* candidate = std::get_if<ClientSignalingOutput::IceCandidate>(&element->value))
            say({ std::nullopt, candidate->candidate });
    }
}

// Takes one complete line without its newline. A line that does not decode is logged and dropped,
// and the viewer carries on. The renderer's work is detached, so the input callback does not wait
// for it; an offer is handed over before a candidate from the same line.
void handle(const std::shared_ptr<RemoteSimulatorRenderer>& renderer, const std::string& line)
{
    bench::ViewerSignal signal;
    try {
        signal = JSONDecoder().decode<bench::ViewerSignal>(line);
    } catch (const std::exception& error) {
        viewerLogger().error("Unreadable signalling: {}", error.what());
        return;
    }
    if (signal.description)
        detach(renderer->handleOffer(*signal.description), viewerLogger());
    if (signal.candidate)
        detach(renderer->addRemoteCandidate(*signal.candidate), viewerLogger());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s stun:host:port (the frame counter on descriptor 3)\n", argv[0]);
        return 2;
    }
    // The mapping must be shared for the increments to reach the other process that holds this
    // descriptor; a private one would keep them here.
    void* shared = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, bench::viewerCounterFD, 0);
    if (shared == MAP_FAILED) {
        std::perror("the frame counter");
        return 2;
    }
    auto* counter = static_cast<std::atomic<std::uint64_t>*>(shared);

    const auto renderer = RemoteSimulatorRenderer::make({ argv[1], { "127.0.0.1" } });
    detach(carryToHost(renderer->takeSignalingEvents()), viewerLogger());
    // The observer can be told of a track more than once, and a second renderer would count frames
    // twice. The flag is never cleared, so the first non-null track is the one counted.
    bool counting = false;
    const auto track = renderer->videoTrack().observe([&](const std::shared_ptr<RTCVideoTrack>& video) {
        if (video && !counting) {
            counting = true;
            video->addRenderer(std::make_shared<CountingRenderer>(counter));
        }
    });

    // Holds input whose newline has not come yet. If a read brings one whole line and half of the
    // next, the first is handled and the half stays here until a later read completes it.
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[16 * 1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so the notifier would keep firing
            // until the loop stops; it is turned off first.
            input.setEnabled(false);
            renderer->disconnect();
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            handle(renderer, line);
        }
    });
    return QCoreApplication::exec();
}
