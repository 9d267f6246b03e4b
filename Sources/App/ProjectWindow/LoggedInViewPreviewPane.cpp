/*
 * Puts the simulator preview into a project window and feeds the window's run controls.
 * publishPreviewEnvironment copies the preview groups' current values into the shared environment
 * and then has installPreviewCanvas build the pane if there is none yet. The pane receives
 * callbacks instead of a fixed controller, so each use asks the window for the controller it has
 * at that moment. Run requests go through a confirmation that depends on whether the project's
 * agent is busy, and watchAgentSending renews its subscriptions when the state they follow is
 * replaced.
 */
#include "App/ProjectWindow/LoggedInView.h"

#include "App/Feedback/SimulatorFeedbackSheet.h"
#include "App/Preview/AgentRunConfirmationModifier.h"
#include "App/Preview/VorlixSimulatorView.h"
#include "App/ProjectWindow/PreviewControllers.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/AgentProjectState.h"

#include <QMetaObject>
#include <QVBoxLayout>

namespace vorlix {

VorlixSimulatorView* LoggedInView::appPreviewPane() const
{
    // The cast relies on installPreviewCanvas being what fills the member, with a
    // VorlixSimulatorView; storing another widget type there would make it undefined. Before the
    // pane is built the result is null.
    return static_cast<VorlixSimulatorView*>(m_appPreviewPane.data());
}

void LoggedInView::installPreviewCanvas()
{
    // publishPreviewEnvironment calls this each time it gets past its own check, so the test for
    // an existing pane is what stops a second one from being stacked in the layout.
    if (!m_previews || !m_projectView || m_appPreviewPane)
        return;
    QWidget* layer = m_projectView->appPreviewLayer();
    // A Qt widget holds just one layout, so one already on the layer is reused; a new one is
    // installed by naming the layer as its parent.
    auto* layout = layer->layout() ? layer->layout() : new QVBoxLayout(layer);
    layout->setContentsMargins(0, 0, 0, 0);
    VorlixSimulatorView::Inputs inputs { m_project, [this] { return controller(); }, m_environment, m_services.simulatorSetup,
        m_services.openSettings };
    // A failure reported from a slot opens the feedback form, with the window's picture taken now.
    inputs.reportBug = [this](const SimulatorHostError& error) { m_previewFeedbackItem.set(SimulatorFeedbackItem(error)); };
    // The sheet is bound to the same item that reportBug sets, so the two meet only through that
    // value. It has its own check because it is a separate member that may already exist when the
    // pane does not.
    if (!m_previewFeedbackSheet)
        m_previewFeedbackSheet
            = new SimulatorFeedbackSheet(this, m_project, Binding<std::optional<SimulatorFeedbackItem>>::of(m_previewFeedbackItem),
                { m_services.session, m_services.stateManager, m_services.defaults, controller() });
    // An agent project's slots run and stream through the project server.
    const QPointer<LoggedInView> self(this);
    // The QPointer turns null when the window is destroyed, so a late call from the pane does
    // nothing.
    inputs.activateAgentSlot = [self](const AgentProjectID& projectID, const PreviewSlotID& slotID) {
        if (const auto controller = self ? self->controller() : nullptr)
            controller->simulatorSignaling().simulatorActivateSlot(projectID, slotID);
    };
    // Null means there is no stream to show: a missing window, controller, project state or slot
    // entry all end that way.
    inputs.remoteStream = [self](const AgentProjectID& projectID, const PreviewSlotID& slotID) -> std::shared_ptr<RemoteSimulatorRenderer> {
        const auto controller = self ? self->controller() : nullptr;
        const auto state = controller ? controller->projectList().state(projectID) : nullptr;
        if (!state)
            return nullptr;
        const auto& streams = state->remoteStreamsBySlotID.value();
        const auto found = streams.find(slotID);
        return found == streams.end() ? nullptr : found->second.renderer;
    };
    inputs.noteFirstFrame = [self](const AgentProjectID& projectID, const PreviewSlotID& slotID) {
        if (const auto controller = self ? self->controller() : nullptr)
            controller->simulatorSignaling().noteFirstFrameRendered(projectID, slotID);
    };
    // The callbacks above have to be set before this point, because the inputs are moved into the
    // view.
    m_appPreviewPane = new VorlixSimulatorView(std::move(inputs), layer);
    layout->addWidget(m_appPreviewPane);
}

void LoggedInView::publishPreviewEnvironment()
{
    if (!m_previews)
        return;
    auto& environment = *m_environment;
    environment.embeddedPreviewController.set(m_previews->embeddedPreviewController());
    environment.selectedEmbeddedPreviewTab.set(m_previews->selectedEmbeddedPreviewTab());
    environment.xcodeSimPreviewController.set(m_previews->xcodeSimPreviewController());
    environment.devicePreviewController.set(m_previews->devicePreviewController());
    environment.macPreviewController.set(m_previews->macPreviewController());
    environment.supportedPlatforms.set(m_previews->supportedPlatforms());
    // Set only while empty, so publishing again keeps the action already handed out. The action
    // looks up the menu actions when it is pressed, and does nothing once the controllers are
    // gone.
    if (!environment.macRunAction.value()) {
        const QPointer<PreviewControllers> previews(m_previews);
        environment.macRunAction.set(std::make_shared<const std::function<void()>>([previews] {
            if (previews)
                previews->macPreviewMenuActions().run();
        }));
    }
    // Comes last because the pane is handed m_environment, which by now holds the preview values.
    installPreviewCanvas();
}

bool LoggedInView::isAgentBusy() const
{
    const OpenProject project = m_project.get();
    const auto* reference = project.reference();
    const auto* agentID = reference ? std::get_if<AgentProjectID>(&reference->value) : nullptr;
    const auto controller = this->controller();
    // A project without a reference, or whose reference holds no AgentProjectID, counts as not
    // busy; the order of the checks keeps the null pointers from being used.
    return agentID && controller && controller->conversation().isAgentBusy(*agentID);
}

void LoggedInView::requestRun(std::function<void()> run)
{
    // Without a confirmation the run starts at once. An empty function is skipped there, since
    // calling an empty std::function throws.
    if (m_runConfirmation)
        m_runConfirmation->requestRun(isAgentBusy(), std::make_shared<const std::function<void()>>(std::move(run)));
    else if (run)
        run();
}

void LoggedInView::watchAgentSending()
{
    // Whether the agent works follows the project's content state, which the window's state
    // names; a new state or subscription is watched afresh, on the next turn, outside the
    // notification that told of it.
    const auto update = [this](const auto&) {
        if (m_runConfirmation)
            m_runConfirmation->setAgentSending(isAgentBusy());
    };
    const auto rewatch = [this](const auto&) {
        QMetaObject::invokeMethod(
            this, [this] { watchAgentSending(); }, Qt::QueuedConnection);
    };
    // Starting from an empty list lets the subscriptions to a replaced state go and keeps repeated
    // calls from doubling them.
    m_agentSendingWatches.clear();
    m_agentSendingWatches.push_back(m_environment->agentProjectState.observe(rewatch));
    // The chain is followed as far as it exists: state, then content subscription, then content.
    // Where a link is null, the watch on the link above it brings this method back once it is
    // filled.
    if (const auto& state = m_environment->agentProjectState.value()) {
        m_agentSendingWatches.push_back(state->projectContentSubscription.changes().observe(rewatch));
        if (const auto& subscription = state->projectContentSubscription.value())
            m_agentSendingWatches.push_back(subscription->observableState().observe(update));
    }
    // Sets the confirmation from the state as it is now, since the watches tell of later changes.
    // The argument is ignored, so 0 is only a filler.
    update(0);
}

} // namespace vorlix
