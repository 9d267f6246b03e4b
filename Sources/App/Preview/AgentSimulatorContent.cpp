/*
 * Shows one preview slot, either with a simulator view for a device hosted in this process or with
 * a canvas around a streamed picture. AgentSimulatorContent::refresh() reads the project state,
 * swaps between the two views through placeHostedView() and placeCanvas(), then hands the chosen
 * one a fresh configuration. It subscribes to nothing, so its owner must call it after a change.
 * RemoteVideoContent, the picture inside the canvas, instead watches its renderer and switches the
 * pages of a stacked layout by itself.
 */
#include "App/Preview/AgentSimulatorContent.h"

#include "App/Preview/PreviewSlotRules.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "ProjectProtocol/Connection/AppServerSimulatorDeviceInfo.h"
#include "SimulatorViews/RemoteSimulatorView.h"
#include "Streaming/WebRTC/WebRTCEngine.h"
#include "UIShared/Views/ContentUnavailableView.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>

#include <algorithm>

namespace vorlix {

namespace {

// The box is returned without a parent, so the caller must put it in a layout to have it owned.
// The text label is handed back through the second argument, which must not be null, so that its
// wording can change without building the page again.
QWidget* progress(const QString& text, QLabel** label)
{
    auto* box = new QWidget;
    box->setAccessibleName(text);
    auto* layout = new QVBoxLayout(box);
    layout->addStretch(1);
    auto* bar = new QProgressBar(box);
    // An equal minimum and maximum of 0 makes Qt draw a busy bar without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(120);
    layout->addWidget(bar, 0, Qt::AlignCenter);
    *label = new QLabel(text, box);
    (*label)->setAlignment(Qt::AlignCenter);
    layout->addWidget(*label);
    layout->addStretch(1);
    return box;
}

} // namespace

RemoteVideoContent::RemoteVideoContent(std::shared_ptr<RemoteSimulatorRenderer> renderer, QWidget* parent)
    : QWidget(parent)
    , m_renderer(std::move(renderer))
{
    m_stack = new QStackedLayout(this);
    // release() gives up the smart pointer's ownership; adding the page to the stack below makes
    // it a child of this widget.
    m_disconnected = contentUnavailableView(QStringLiteral("Disconnected"), QStringLiteral("wifi.slash")).release();
    m_disconnected->setAccessibleName(QStringLiteral("Disconnected"));
    m_stack->addWidget(m_disconnected);
    m_waiting = progress(QStringLiteral("Connecting…"), &m_waitingText);
    m_stack->addWidget(m_waiting);
    if (m_renderer) {
        // One generic lambda serves both observables. It ignores the value passed in, because
        // refresh() reads the state and the track together.
        const auto changed = [this](const auto&) { refresh(); };
        m_watches.push_back(m_renderer->connectionState().observe(changed));
        m_watches.push_back(m_renderer->videoTrack().observe(changed));
    }
    refresh();
}

RemoteVideoContent::~RemoteVideoContent() = default;

QString RemoteVideoContent::shownName() const
{
    return m_stack->currentWidget() ? m_stack->currentWidget()->accessibleName() : QString();
}

// The page follows from the state first and the track second. Without a renderer the state counts
// as disconnected. Connected with a track shows the video; connected with a null track falls
// through to "Waiting for video…", and connecting shows "Connecting…" even if a track is already
// there.
void RemoteVideoContent::refresh()
{
    using State = RemoteSimulatorRenderer::ConnectionState;
    const State state = m_renderer ? m_renderer->connectionState().value() : State::disconnected;
    const auto track = m_renderer ? m_renderer->videoTrack().value() : nullptr;
    if (state == State::disconnected) {
        // A stream that never connects because its library is missing says so, rather than
        // looking like a dropped connection.
        if (m_renderer && !WebRTCEngine::shared()) {
            // Built on first need and then kept, so later refreshes only switch to it.
            if (!m_unavailable) {
                m_unavailable
                    = contentUnavailableView(QStringLiteral("Stream Unavailable"), QStringLiteral("display.trianglebadge.exclamationmark"),
                        QStringLiteral("The simulator's picture cannot be streamed: the streaming library (%1) could not be loaded.")
                            .arg(QString::fromLatin1(WebRTCEngine::libraryName)))
                          .release();
                m_unavailable->setAccessibleName(QStringLiteral("Stream Unavailable"));
                m_stack->addWidget(m_unavailable);
            }
            m_stack->setCurrentWidget(m_unavailable);
            return;
        }
        m_stack->setCurrentWidget(m_disconnected);
        return;
    }
    if (state == State::connected && track) {
        // The view is created with the first track and stays in the stack. After a reconnect the
        // new track goes to that same view, so pages do not pile up.
        if (!m_video) {
            m_video = new RemoteSimulatorView(track, m_renderer);
            m_video->setAccessibleName(QStringLiteral("Remote simulator"));
            m_stack->addWidget(m_video);
        } else {
            // The cast holds because m_video is only ever assigned a RemoteSimulatorView, a few
            // lines above.
            static_cast<RemoteSimulatorView*>(m_video)->setVideoTrack(track);
        }
        m_stack->setCurrentWidget(m_video);
        return;
    }
    const QString text = state == State::connecting ? QStringLiteral("Connecting…") : QStringLiteral("Waiting for video…");
    m_waitingText->setText(text);
    // shownName() reads the accessible name of the current page, so it has to change along with
    // the visible text.
    m_waiting->setAccessibleName(text);
    m_stack->setCurrentWidget(m_waiting);
}

AgentSimulatorContent::AgentSimulatorContent(Inputs inputs, QWidget* parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("agent-slot"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    refresh();
}

// Makes the canvas the only child view. It is kept while the stream is the same object, so a plain
// refresh() does not tear down a running picture. The test for m_canvas matters too: at the start
// and after a hosted view, m_stream is null and would equal a null stream although no canvas
// exists.
void AgentSimulatorContent::placeCanvas(std::shared_ptr<RemoteSimulatorRenderer> stream)
{
    dropHostedView();
    if (m_canvas && stream == m_stream)
        return;
    delete m_canvas;
    m_stream = std::move(stream);
    QWidget* content = nullptr;
    if (m_stream) {
        content = m_remoteVideo = new RemoteVideoContent(m_stream);
    } else {
        // Cleared so that remoteVideo() does not return the picture of the canvas just deleted.
        m_remoteVideo = nullptr;
        content = new QWidget;
        content->setAttribute(Qt::WA_TranslucentBackground);
    }
    m_canvas = new SimulatorCanvas({}, content, this);
    layout()->addWidget(m_canvas);
}

// The counterpart of placeCanvas(): an existing hosted view is reused, otherwise the canvas goes
// first. Resetting m_stream also gives up this widget's share of the renderer.
void AgentSimulatorContent::placeHostedView()
{
    if (m_hostedView)
        return;
    delete m_canvas;
    m_canvas = nullptr;
    m_remoteVideo = nullptr;
    m_stream = nullptr;
    m_hostedView = new SimulatorView({}, this);
    m_hostedView->setAccessibleName(QStringLiteral("Simulator"));
    layout()->addWidget(m_hostedView);
}

void AgentSimulatorContent::dropHostedView()
{
    delete m_hostedView;
    // Without the reset, placeHostedView() would take the deleted view for a live one and build
    // none.
    m_hostedView = nullptr;
}

// Gives a copy, so the result stays usable when the mirrored group changes later. A ready group
// that does not contain the slot's identity also gives none.
std::optional<PreviewSlotSnapshot> AgentSimulatorContent::slotSnapshot() const
{
    if (!m_inputs.slotID || !m_inputs.projectState)
        return std::nullopt;
    const auto group = m_inputs.projectState->readyPreviewGroup();
    if (!group)
        return std::nullopt;
    const auto found = std::find_if(group->previewSlots.begin(), group->previewSlots.end(),
        [&](const PreviewSlotSnapshot& slot) { return slot.id == *m_inputs.slotID; });
    return found == group->previewSlots.end() ? std::nullopt : std::optional(*found);
}

// Works out the error and the width first, since both kinds of view need them, then takes either
// the hosted or the canvas path. Each path places its view before configuring it, because placing
// may create it.
void AgentSimulatorContent::refresh()
{
    const auto snapshot = slotSnapshot();
    const auto& state = m_inputs.projectState;
    std::exception_ptr error;
    if (m_inputs.slotID && state) {
        if (snapshot)
            error = preview_slots::slotError(snapshot->status);
        // The error in the slot's own status wins; the separately kept message is used only when
        // the status has none. It is wrapped in an error status so that slotError() turns both
        // into the same kind of exception.
        if (!error)
            if (const auto message = state->slotErrorMessage(m_inputs.slotID))
                error = preview_slots::slotError(RunStatus::error(*message, RunStatus::ErrorKind::runtime));
    }
    const auto width = preview_slots::maximumWidth(snapshot);
    // The limit is written on every refresh, so a widget once held to 300 for a watch can grow
    // again when the snapshot no longer asks for it.
    setMaximumWidth(width.value_or(QWIDGETSIZE_MAX));

    // A slot whose simulator runs in this process is shown by that simulator, never streamed.
    const AppServerSimulatorDeviceInfo* hosted = nullptr;
    if (m_inputs.slotID && state) {
        const auto& infos = state->simulatorDeviceInfoBySlotID.value();
        const auto found = infos.find(*m_inputs.slotID);
        hosted = found == infos.end() ? nullptr : &found->second;
    }
    if (hosted) {
        placeHostedView();
        SimulatorView::Configuration configuration;
        configuration.hostedDevice = hosted->device;
        configuration.bezelImage = hosted->bezelImage;
        configuration.bezelPath = hosted->bezelPath;
        configuration.loadingInfo = state->loadingInfo(m_inputs.slotID);
        configuration.error = error;
        configuration.orientation = state->deviceOrientation(m_inputs.slotID);
        configuration.onHostEvent = m_inputs.onHostEvent;
        configuration.onReportBug = m_inputs.onReportBug;
        m_hostedView->setConfiguration(std::move(configuration));
        return;
    }

    // Without a slot the stream function is not asked, and a null stream yields the empty
    // transparent frame.
    placeCanvas(m_inputs.slotID && m_inputs.remoteStream ? m_inputs.remoteStream() : nullptr);
    SimulatorCanvas::Configuration frame;
    if (m_inputs.slotID && state) {
        frame.bezelPath = state->screenBezelPath(m_inputs.slotID);
        frame.cornerRadius = state->screenCornerRadius(m_inputs.slotID);
        frame.aspectRatio = state->screenAspectRatio(m_inputs.slotID);
        frame.orientation = state->deviceOrientation(m_inputs.slotID);
        frame.error = error;
        frame.loadingInfo = state->loadingInfo(m_inputs.slotID);
    }
    // The caption fills in only when the state offers no loading info and there is no stream. With
    // a stream, the picture inside the frame tells its own progress.
    if (!frame.loadingInfo && !m_stream)
        frame.loadingInfo = SimulatorLoadingInfo { "Connecting…", std::nullopt, std::nullopt };
    frame.onReportBug = m_inputs.onReportBug;
    m_canvas->setConfiguration(std::move(frame));
}

} // namespace vorlix
