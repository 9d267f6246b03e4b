// Touch moves per second from the embedded view to the simulated device's decoder, against the
// same message bytes written straight to the device's socket in a loop: building and queueing
// the messages should cost little next to carrying them.
#include "SimulatorViews/SimulatorBridgePlatformView.h"
#include "StandIns/SimRuntime/IndigoMessage.h"
#include "StandIns/SimRuntime/RuntimeControl.h"

#include "BenchRatio.h"
#include "BenchStandInSystem.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <chrono>
#include <stdexcept>

using namespace vorlix;

namespace {

namespace rc = standin::runtimecontrol;
using namespace std::chrono_literals;

constexpr int movesPerIteration = 1000;

struct Scene {
    Scene() : system(bench::installStandInSystem("touch-input")), phone(system)
    {
        bench::wait(CoreDevice::boot(*phone.device, {}));
        // Not shown: the picture's repaints are the framebuffer benchmark's, not this one's.
        view.resize(400, 800);
        view.update(phone.device, phone.device->mainDisplayDescriptor(), false);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!(view.hidClient() && view.displayRect())) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the view did not connect");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        auto opened = rc::Connection::open(phone.device->id().rawValue, 5s, rc::Connection::Greeting::none);
        if (!opened)
            throw std::runtime_error("the simulated device does not answer");
        socket.emplace(std::move(*opened));
        // A finger down in the middle of the screen, which every move then drags.
        centre = view.displayRect()->center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, view.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &press);
        waitForDecoded(1);
    }

    ~Scene()
    {
        view.disconnect();
        socket.reset();
    }

    // The events the device has decoded so far.
    std::uint64_t decoded() const
    {
        const auto answer = socket->request({ { "type", "input-log" }, { "from", std::uint64_t(1) << 62 } }, rc::answerTimeout);
        if (!answer)
            throw std::runtime_error("the simulated device stopped answering");
        return answer->at("total").get<std::uint64_t>();
    }

    void waitForDecoded(std::uint64_t count)
    {
        while (decoded() < count)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }

    bench::StandInSystem system;
    bench::StandInDevice phone;
    SimulatorBridgePlatformView view;
    std::optional<rc::Connection> socket;
    QPointF centre;
};

// Where the pointer goes: back and forth across 40 points of the view.
QPointF pointerAt(const Scene& scene, int step)
{
    return scene.centre + QPointF((step % 40) - 20, 0);
}

// The bytes of the drag messages the moves make, as SimulatorKit builds them, written in a loop.
void Baseline_SocketWrites(benchmark::State& state)
{
    Scene& scene = bench::LoopScene<Scene>::get();
    std::vector<Data> messages;
    for (int step = 0; step < 40; ++step) {
        const QPointF pixel = *scene.view.screenPoint(pointerAt(scene, step), true, *scene.view.displayRect());
        messages.push_back(standin::indigo::touchMessage({ pixel.x(), pixel.y() }, std::nullopt, 50, 6, { 1206, 2622 }, 0));
    }
    std::uint64_t target = scene.decoded();
    int step = 0;
    for (auto _ : state) {
        for (int i = 0; i < movesPerIteration; ++i)
            if (!scene.socket->sendBytes(messages[std::size_t(++step % 40)]))
                throw std::runtime_error("the device did not take a message");
        target += movesPerIteration;
        scene.waitForDecoded(target);
    }
    state.SetItemsProcessed(state.iterations() * movesPerIteration);
}

// Mouse moves into the view, each a touch drag through its stream, HID client and SimulatorKit.
void SimulatorBridgeView_TouchMoves(benchmark::State& state)
{
    Scene& scene = bench::LoopScene<Scene>::get();
    std::uint64_t target = scene.decoded();
    int step = 0;
    for (auto _ : state) {
        for (int i = 0; i < movesPerIteration; ++i) {
            const QPointF at = pointerAt(scene, ++step);
            QMouseEvent move(QEvent::MouseMove, at, scene.view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(&scene.view, &move);
        }
        target += movesPerIteration;
        scene.waitForDecoded(target);
    }
    state.SetItemsProcessed(state.iterations() * movesPerIteration);
}

} // namespace

BENCHMARK(Baseline_SocketWrites)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SimulatorBridgeView_TouchMoves)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO_TARGET("SimulatorBridgeView_TouchMoves", "Baseline_SocketWrites", 0.8);

int main(int argc, char** argv)
{
    return vorlix::bench::runWidgetBenchmarks<Scene>(argc, argv);
}
