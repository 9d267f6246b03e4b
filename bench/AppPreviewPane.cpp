// Two streamed preview slots side by side in the app-preview pane, each given a new picture per
// frame as a 60-frames-a-second stream would, against blitting the same pictures in a bare
// widget of the same size. The pane lays nothing out per frame: the pictures go straight to the
// slots' views, and the counter says how many layout passes a frame caused.
#include "App/Preview/AgentSimulatorContent.h"
#include "App/Preview/VorlixSimulatorView.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "SimulatorViews/RemoteSimulatorView.h"
#include "Streaming/WebRTC/RTCPeerConnection.h"

#include "BenchRatio.h"
#include "BenchWait.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <array>

using namespace vorlix;

namespace {

constexpr QSize frameSize { 393, 852 };

QImage frame(QColor colour)
{
    QImage image(frameSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(QRect(40, 80, 300, 600), colour.darker());
    return image;
}

// Counts the layout passes asked for anywhere in the application.
class LayoutCounter : public QObject {
public:
    std::uint64_t count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

// Paints two pictures side by side, scaled into halves of itself as the slots show them.
class BareBlit : public QWidget {
public:
    std::array<QImage, 2> images;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int half = width() / 2;
        for (int index = 0; index < 2; ++index) {
            const QRect slot(index * half, 0, half, height());
            const QSize fitted = images[index].size().scaled(slot.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRect(slot.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted), images[index]);
        }
    }
};

std::shared_ptr<RemoteSimulatorRenderer> connectedRenderer(std::shared_ptr<RTCVideoTrack> track)
{
    auto renderer = RemoteSimulatorRenderer::make({ "stun:127.0.0.1:9", { "127.0.0.1" } });
    // An offer that is no SDP still leaves the connection the delegate reports on.
    bench::wait(renderer->handleOffer(SessionDescription { "not SDP", SessionDescription::SDPType::offer }));
    renderer->peerDelegate()->didAddStream(
        *renderer->peerConnection(), std::make_shared<RTCMediaStream>(RTCMediaStream { "s", { track } }));
    while (renderer->videoTrack().value() != track)
        QCoreApplication::processEvents();
    return renderer;
}

PreviewSlotSnapshot slot(const char* id)
{
    PreviewSlotSnapshot snapshot;
    snapshot.id = PreviewSlotID(id);
    snapshot.label = id;
    snapshot.status = RunStatus::running();
    snapshot.targetFamily = Device::Family::iphone;
    return snapshot;
}

struct Scene {
    Scene()
    {
        PreviewGroupSnapshot group;
        group.previewSlots = { slot("one"), slot("two") };
        auto state = std::make_shared<AgentProjectState>();
        state->editorObservationCount.set(1);
        auto subscription
            = std::make_shared<Subscription<SimulatorSubscription>>(SimulatorSubscription { AgentProjectID("bench") }, SubscriptionID());
        subscription->updateState([&](auto& simulator) {
            simulator.hasReceivedSnapshot = true;
            simulator.previewGroup = std::make_shared<PreviewGroupState>(group);
        });
        state->simulatorSubscription.set(subscription);
        environment->agentProjectState.set(state);
        environment->supportedPlatforms.set(SupportedPlatforms(true, false, false, false));
        environment->selectedEmbeddedPreviewTab.set(EmbeddedPreviewTab { group.previewSlots[0], group.previewSlots[1] });
        for (int index = 0; index < 2; ++index)
            renderers[index] = connectedRenderer(tracks[index]);
        VorlixSimulatorView::Inputs inputs { Binding<OpenProject>::of(project), {}, environment, {} };
        inputs.remoteStream = [this](const AgentProjectID&, const PreviewSlotID& id) { return renderers[id.rawValue == "one" ? 0 : 1]; };
        pane = std::make_unique<VorlixSimulatorView>(std::move(inputs));
        pane->resize(1000, 900);
        pane->show();
        bare.resize(1000, 900);
        bare.show();
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        for (const auto& [id, widget] : pane->slotWidgets())
            if (auto* content = dynamic_cast<AgentSimulatorContent*>(widget))
                if (content->remoteVideo())
                    views.push_back(content->remoteVideo()->findChild<RemoteSimulatorView*>());
        if (views.size() != 2 || !views[0] || !views[1])
            throw std::runtime_error("the pane shows no two streamed slots");
        qApp->installEventFilter(&layouts);
    }

    const QImage& next(int index)
    {
        turn = (turn + 1) % 4;
        return frames[(turn + index) % 4];
    }

    Observable<OpenProject> project { OpenProject::existing(ProjectReference(AgentProjectID("bench"))) };
    std::shared_ptr<ProjectWindowEnvironment> environment = std::make_shared<ProjectWindowEnvironment>();
    std::array<std::shared_ptr<RTCVideoTrack>, 2> tracks { std::make_shared<RTCVideoTrack>("one", nullptr),
        std::make_shared<RTCVideoTrack>("two", nullptr) };
    std::array<std::shared_ptr<RemoteSimulatorRenderer>, 2> renderers;
    std::unique_ptr<VorlixSimulatorView> pane;
    std::vector<RemoteSimulatorView*> views;
    BareBlit bare;
    LayoutCounter layouts;
    std::array<QImage, 4> frames { frame(Qt::red), frame(Qt::green), frame(Qt::blue), frame(Qt::yellow) };
    int turn = 0;
};

// The same pictures, set and painted in one bare widget.
void Baseline_BlitTwoFrames(benchmark::State& state)
{
    Scene& scene = bench::LoopScene<Scene>::get();
    for (auto _ : state) {
        scene.bare.images = { scene.next(0), scene.next(1) };
        scene.bare.repaint();
    }
}

// A frame for each slot arrives through its track, as the stream's receiving thread hands it
// over, and the pane paints.
void Pane_TwoStreamedSlots(benchmark::State& state)
{
    Scene& scene = bench::LoopScene<Scene>::get();
    const std::uint64_t layoutsBefore = scene.layouts.count;
    for (auto _ : state) {
        std::array<qint64, 2> keys {};
        for (int index = 0; index < 2; ++index) {
            const QImage& image = scene.next(index);
            keys[index] = image.cacheKey();
            scene.tracks[index]->deliver(image);
        }
        while (scene.views[0]->currentFrame().cacheKey() != keys[0] || scene.views[1]->currentFrame().cacheKey() != keys[1])
            QCoreApplication::processEvents();
        scene.pane->repaint();
    }
    state.counters["layouts_per_frame"]
        = static_cast<double>(scene.layouts.count - layoutsBefore) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(Baseline_BlitTwoFrames)->Iterations(600)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Pane_TwoStreamedSlots)->Iterations(600)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Painting the pane's two slots takes at most 1.3 times the bare blit.
VORLIX_BENCH_RATIO_TARGET("Pane_TwoStreamedSlots", "Baseline_BlitTwoFrames", 1 / 1.3);
VORLIX_BENCH_COUNTER_AT_MOST("Pane_TwoStreamedSlots", "layouts_per_frame", 0);

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int status = vorlix::bench::runBenchmarks(argc, argv);
    bench::LoopScene<Scene>::end();
    return status;
}
