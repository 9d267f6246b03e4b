// What the project window offers the menu bar: its project bundle and the project it shows,
// rebuilt from the window's state whenever the menus are built.
#include "App/ProjectWindow/LoggedInView.h"

#include "App/Kit/FocusedValues.h"
#include "App/ProjectWindow/PreviewControllers.h"
#include "App/State/ProjectStateManager.h"
#include "App/State/SessionProjectsWatch.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/AgentProjectState.h"

namespace vorlix {

ProjectMenuActions LoggedInView::projectMenuActions()
{
    const OpenProject project = m_project.get();
    const auto* reference = project.reference();
    const auto controller = this->controller();
    const auto agentID = project.agentProjectID();
    const bool isLocalAgent = isVersionHistoryAvailable();
    const bool applying = m_isApplyingVersionHistory.value();
    const bool historyShown = m_sidebarContentMode == SidebarContentMode::versionHistory;

    ProjectMenuActions actions;
    // The settings entries stay present in restore mode: openProjectSettings itself refuses then.
    QPointer<LoggedInView> view(this);
    actions.sendFeedback = [view] {
        if (view)
            view->sendFeedback();
    };
    if (reference) {
        actions.exportAsXcodeProject = [view] {
            if (view)
                view->exportAsXcodeProject();
        };
    }
    actions.viewProjectSettings = [view] {
        if (view)
            view->openProjectSettings();
    };
    actions.distributeApp = [view] {
        if (view)
            view->distributeApp();
    };
    actions.supportedPlatforms = SupportedPlatforms(true, false, false, false);
    if (agentID && controller) {
        if (const auto platforms = controller->projectList().supportedPlatforms(*agentID))
            actions.supportedPlatforms = *platforms;
    }
    if (isLocalAgent && !applying && !(controller && controller->conversation().isAgentBusy(*agentID))) {
        actions.toggleVersionHistory = [view] {
            if (view)
                view->toggleVersionHistory();
        };
    }
    actions.isVersionHistoryVisible = historyShown;
    actions.selectedDetailPanel = Binding<DetailPanel>::of(m_selectedDetailPanel);
    if (m_services.stateManager) {
        actions.messageSendState = m_services.stateManager->messageSendState(project);
        actions.canSendMessage = m_services.stateManager->canSendMessage(project);
    }
    const bool restoring = isLocalAgent && controller && !controller->versionHistory().restoreState(*agentID).isIdle();
    actions.isRestoreModeActive = isLocalAgent && (historyShown || applying || restoring);
    if (reference)
        actions.projectSource = reference->isAgentProject() ? ProjectSource::agent : ProjectSource::classic;
    return actions;
}

void LoggedInView::publishMenuValues()
{
    m_menuPublisher = std::make_unique<FocusedValuePublisher>(this, [this](FocusedValues& values) {
        const OpenProject project = m_project.get();
        values.projectMenuActions = projectMenuActions();
        if (m_previews) {
            values.embeddedPreviewMenuActions = m_previews->embeddedPreviewMenuActions();
            values.xcodeSimulatorPreviewMenuActions = m_previews->xcodeSimulatorPreviewMenuActions();
            values.physicalPreviewMenuActions = m_previews->physicalPreviewMenuActions();
            values.macPreviewMenuActions = m_previews->macPreviewMenuActions();
        }
        if (const auto* reference = project.reference()) {
            values.projectSource = reference->isAgentProject() ? ProjectSource::agent : ProjectSource::classic;
            values.shareableProject = *reference;
        } else if (const auto* source = project.newSource()) {
            values.projectSource = *source;
        }
        values.agentProjectController = controller();
        QPointer<LoggedInView> view(this);
        if (project.reference() && m_services.stateManager && m_services.stateManager->messageSendState(project) == MessageSendState::idle) {
            values.exportAsXcodeProjectAction = [view] {
                if (view)
                    view->exportAsXcodeProject();
            };
        }
        // Offered only while the session holds the project's record: the upgrade starts from it.
        if (const auto classicID = project.classicProjectID(); classicID && m_services.session && m_services.session->projects().contains(*classicID)) {
            values.upgradeToAgentAction = [view, id = *classicID] {
                if (view)
                    view->upgradeToAgent(id);
            };
        }
        if (canShareCurrentProject()) {
            values.shareCurrentProjectAction = [view] {
                if (view)
                    view->shareCurrentProject();
            };
        }
    });
}

void LoggedInView::watchMenuState()
{
    m_menuStateWatches.clear();
    const auto invalidate = [this] {
        if (m_menuPublisher)
            m_menuPublisher->invalidate();
    };
    m_menuStateWatches.push_back(m_isApplyingVersionHistory.observe([invalidate](bool) { invalidate(); }));
    m_menuStateWatches.push_back(m_selectedDetailPanel.observe([invalidate](DetailPanel) { invalidate(); }));
    if (const auto controller = this->controller()) {
        m_menuStateWatches.push_back(controller->statesByID.changes().observe([this, invalidate](std::uint64_t) {
            invalidate();
            watchDistributionRequest();
        }));
    }
    watchDistributionRequest();
    // A classic project's upgrade follows its record in the session's store.
    m_sessionProjectsWatch.reset();
    if (m_project.get().classicProjectID() && m_services.session)
        m_sessionProjectsWatch = std::make_unique<SessionProjectsWatch>(*m_services.session, invalidate);
    if (!m_services.stateManager)
        return;
    // What decides whether the message can be sent, and the send state of a classic project.
    const auto state = m_services.stateManager->state(m_project.get());
    m_menuStateWatches.push_back(state->messageSendState.changes().observe([invalidate](std::uint64_t) { invalidate(); }));
    m_menuStateWatches.push_back(state->message.changes().observe([invalidate](std::uint64_t) { invalidate(); }));
    m_menuStateWatches.push_back(state->attachments.changes().observe([invalidate](std::uint64_t) { invalidate(); }));
    m_menuStateWatches.push_back(state->newProjectSystemAdditions.changes().observe([invalidate](std::uint64_t) { invalidate(); }));
    invalidate();
}

void LoggedInView::watchDistributionRequest()
{
    const auto agentID = m_project.get().agentProjectID();
    const auto controller = this->controller();
    const auto state = agentID && controller ? controller->projectList().state(*agentID) : nullptr;
    if (state == m_distributionRequestState)
        return;
    m_distributionRequestWatch = {};
    m_distributionRequestState = state;
    if (!state)
        return;
    std::weak_ptr<AgentProjectState> weak = state;
    // Only changes count, not the flag as the window finds it; the answer waits until the
    // writer's notification is over.
    m_distributionRequestWatch = state->shouldShowDistributeForASCSetup.changes().observe([this, weak](std::uint64_t) {
        QMetaObject::invokeMethod(
            this,
            [this, weak] {
                const auto requested = weak.lock();
                if (!requested || requested != m_distributionRequestState || !requested->shouldShowDistributeForASCSetup.value())
                    return;
                requested->shouldShowDistributeForASCSetup.set(false);
                openProjectSettings(ProjectSettingsTab::distribute);
            },
            Qt::QueuedConnection);
    });
}

} // namespace vorlix
