#pragma once

#include "Base/Observation/Observable.h"
#include "SimulatorViews/SimulatorCanvas.h"
#include "SimulatorViews/SimulatorView.h"
#include "Simulator/Preview/PreviewSlotID.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;

namespace vorlix {

class AgentProjectState;
struct PreviewSlotSnapshot;

// The picture of a slot a project server runs, following its renderer: "Disconnected", a
// spinner while connecting or waiting for the first video, then the video itself.
class RemoteVideoContent final : public QWidget {
public:
    explicit RemoteVideoContent(std::shared_ptr<RemoteSimulatorRenderer> renderer, QWidget* parent = nullptr);
    ~RemoteVideoContent() override;

    // What shows now, by its accessible name.
    QString shownName() const;

private:
    void refresh();

    std::shared_ptr<RemoteSimulatorRenderer> m_renderer;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_disconnected = nullptr;
    // Shown instead of the above when this process has no WebRTC layer to stream with.
    QWidget* m_unavailable = nullptr;
    QWidget* m_waiting = nullptr;
    QLabel* m_waitingText = nullptr;
    QWidget* m_video = nullptr;
    std::vector<ObservableSubscription> m_watches;
};

// One slot of an agent or remote project as its state mirrors it: the simulator itself when it
// is hosted in this process, else the streamed picture, else an empty frame captioned
// "Connecting…". Drawn again with refresh(); nothing here sends anything. Main thread.
class AgentSimulatorContent final : public QWidget {
public:
    struct Inputs {
        std::shared_ptr<AgentProjectState> projectState;
        std::optional<PreviewSlotID> slotID;
        std::function<void(const SimulatorHostEvent&)> onHostEvent;
        SimulatorCanvas::ReportBug onReportBug;
        // The stream of the slot from the Mac that runs it, read at every refresh; none: the
        // slot has no stream.
        std::function<std::shared_ptr<RemoteSimulatorRenderer>()> remoteStream {};
    };

    explicit AgentSimulatorContent(Inputs inputs, QWidget* parent = nullptr);

    const std::optional<PreviewSlotID>& slotID() const { return m_inputs.slotID; }
    // What the slot's simulator tells when it is hosted here.
    const std::function<void(const SimulatorHostEvent&)>& onHostEvent() const { return m_inputs.onHostEvent; }
    void refresh();

    // The frame of a slot that is not hosted here, none while the slot is.
    SimulatorCanvas* canvas() const { return m_canvas; }
    // The simulator of a slot hosted in this process, none otherwise.
    SimulatorView* hostedView() const { return m_hostedView; }
    // The streamed picture inside the frame, none without a stream.
    RemoteVideoContent* remoteVideo() const { return m_remoteVideo; }
    // The mirrored snapshot of the slot, none without a slot or a ready group.
    std::optional<PreviewSlotSnapshot> slotSnapshot() const;

private:
    void placeCanvas(std::shared_ptr<RemoteSimulatorRenderer> stream);
    void placeHostedView();
    void dropHostedView();

    Inputs m_inputs;
    SimulatorCanvas* m_canvas = nullptr;
    SimulatorView* m_hostedView = nullptr;
    RemoteVideoContent* m_remoteVideo = nullptr;
    std::shared_ptr<RemoteSimulatorRenderer> m_stream;
};

} // namespace vorlix
