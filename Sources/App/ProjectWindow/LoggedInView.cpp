/*
 * Builds the content of one project window and keeps it in step with the window's project. A
 * project still being created shows the new-project screen; any other shows a split view with a
 * sidebar and a detail column. Project changes arrive in projectDidChange, which updates the live
 * connections, the sidebar and the menu watches. The sidebar switches between conversation and
 * version history through setSidebarContentMode, which also moves the keyboard focus and starts or
 * ends the history. The previews and device runs are created after the first content, so the
 * builders check for them and the constructor fills in what they skipped.
 */
#include "App/ProjectWindow/LoggedInView.h"

#include "App/Kit/BusyIndicator.h"
#include "App/NewProject/NewProjectView.h"
#include "App/ProjectSettings/AgentProjectSettingsSheet.h"
#include "App/ProjectSettings/ProjectSettingsSheet.h"
#include "App/State/SessionProjectsWatch.h"
#include "App/Kit/FocusedValues.h"
#include "App/ProjectWindow/DeviceRuns.h"
#include "App/ProjectWindow/PreviewControllers.h"
#include "App/RunTargets/MacRunConfirmation.h"
#include "App/ProjectWindow/PreviewScreenshots.h"
#include "App/ProjectWindow/ProjectEditorSubscription.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "App/ProjectWindow/ProjectWindowToolbar.h"
#include "App/Preview/AgentRunConfirmationModifier.h"
#include "App/ProjectWindow/SendFailureAlert.h"
#include "App/ProjectWindow/UnsupportedFrameworksAlert.h"
#include "App/Kit/SettingsKeys.h"
#include "App/ProjectWindow/WindowContentAnimator.h"
#include "App/Projects/ExportAsXcodeProjectSheetModifier.h"
#include "App/Projects/UpgradeToAgentAlerts.h"
#include "App/RunTargets/ExternalRunnerToolbarButton.h"
#include "App/State/AppStateManager.h"
#include "App/Feedback/FeedbackForm.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "BuildPipeline/Run/ConnectedDevicesManager.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/HoverPopover.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHideEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// The run-target button and popover, handed the toolbar's fields at every rebuild.
RunTargetControlFactory runTargetButton(SimulatorSetupEnvironment setup)
{
    // The setup environment is captured by value, so the factory can outlive the call that made it
    // and be used again for each new toolbar.
    return [setup](QWidget* parent) {
        // Nothing runs until the toolbar's first rebuild hands the button the window's values.
        auto* button = new ExternalRunnerToolbarButton({ {}, Binding<bool>([] { return false; }, [](bool) {}) }, setup, parent);
        // The updater may be kept longer than the button, which belongs to its parent widget. The
        // guarded pointer turns a late update into a no-op.
        return RunTargetControl { button, [button = QPointer(button)](const ExternalRunnerToolbarButtonFields& fields) {
                                     if (!button)
                                         return;
                                     // A rebuild changes the inputs of the existing button instead
                                     // of replacing the widget.
                                     button->setInputs({ { fields.supportedPlatforms, fields.xcodeSimulatorPreviewMenuActions,
                                                             fields.physicalPreviewMenuActions, fields.macPreviewMenuActions,
                                                             fields.embeddedPreviewMenuActions, fields.canRun, fields.waitingForPairingDeviceID },
                                         fields.showSetupPopover });
                                 } };
    };
}

// The detail's cover while a version is applied: an indicator on a rounded panel.
class ApplyingOverlay final : public QWidget {
public:
    explicit ApplyingOverlay(QWidget* parent) : QWidget(parent)
    {
        // A plain child widget paints no background of its own. Auto-fill with the palette's
        // Window color makes the panel cover the detail beneath it.
        setAutoFillBackground(true);
        QPalette panel = palette();
        panel.setColor(QPalette::Window, Theme(panel).color(Theme::Role::ThinMaterial));
        setPalette(panel);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(Theme::standard, Theme::standard, Theme::standard, Theme::standard);
        auto* indicator = new BusyIndicator(32, this);
        indicator->setAccessibleName(QStringLiteral("Restoring"));
        layout->addWidget(indicator, 0, Qt::AlignCenter);
        setAccessibleName(QStringLiteral("Restoring"));
    }
};

} // namespace

// The order matters: the subscription and the socket hold come first, because projectDidChange and
// socketConnection dereference them without a check. Then come the content, the sheets and the
// watches, and last the previews, the device runs and the toolbars, which read one another.
LoggedInView::LoggedInView(Binding<OpenProject> project, Services services, QWidget* parent)
    : QWidget(parent), m_project(std::move(project)), m_services(std::move(services))
{
    const auto controller = this->controller();
    m_editorSubscription = std::make_unique<ProjectEditorSubscription>(controller);
    m_socketHold = std::make_unique<EditorSocketHold>(m_services.stateManager, m_services.session);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_animator = new WindowContentAnimator(m_project.get().newSource() != nullptr, [this](bool isNew) { return makeContent(isNew); }, this);
    layout->addWidget(m_animator);
    // The hover cards of everything in the window are drawn over its content.
    m_hoverHost = HoverPopoverHost::install(this);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { escapePressed(); });

    // The fallback serves the status page setting read below. Other parts of the window are handed
    // the services' own defaults as they are, even when there are none.
    const auto defaults = m_services.defaults ? m_services.defaults : UserDefaults::standard();
    // Captures the session pointer itself rather than the window, so the closure does not depend
    // on the window's lifetime.
    const auto windowSession = [session = m_services.session] { return session; };
    m_upgradeAlerts
        = new UpgradeToAgentAlerts({ windowSession, [this] { return this->controller(); }, m_services.openProjectWindow }, this);
    // The export reads the window's own stream of its classic project rather than opening one.
    m_exportModifier = new ExportAsXcodeProjectSheetModifier({ windowSession, [this] { return socketConnection(); }, {} }, this);
    // The inputs are gathered by a closure, so they carry the project, connection and controller
    // current when the closure runs, not those of the window's construction. The navigation lives
    // in the window and is reached through a binding, so it outlasts a single set of inputs.
    m_projectSettingsSheet = new ProjectSettingsSheet(this, m_showProjectSettings, [this] {
        ProjectSettingsSheet::Inputs inputs { m_project.get(), socketConnection(), m_services.session,
            Binding<ProjectSettingsSheet::Navigation>([this] { return m_projectSettingsNavigation; },
                [this](ProjectSettingsSheet::Navigation navigation) { m_projectSettingsNavigation = std::move(navigation); }) };
        inputs.deployState = m_services.deployState;
        inputs.client = m_services.client;
        inputs.controller = this->controller();
        inputs.openWindow = m_services.openWindow;
        inputs.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
        // The guarded pointer covers a prompt that arrives after the window has been destroyed; it
        // is then dropped.
        inputs.onFixit = [view = QPointer(this)](std::string prompt) {
            if (view)
                view->onFixit(prompt);
        };
        return inputs;
    });
    m_agentProjectSettingsSheet = new AgentProjectSettingsSheet(this, m_showAgentProjectSettings, [this] {
        return AgentProjectSettingsSheet::Inputs { m_project.get(), this->controller() };
    });
    // Strict parsing makes a malformed address in the setting an invalid URL instead of a silently
    // corrected one.
    m_sendFailureAlert = new SendFailureAlert(m_services.stateManager, m_project, this,
        QUrl(QString::fromStdString(settingValue<SettingsKeys::AIServiceStatusPage>(*defaults)), QUrl::StrictMode));
    m_unsupportedFrameworksAlert = new UnsupportedFrameworksAlert(m_services.stateManager, m_project, this);

    m_feedbackWatch = m_showFeedback.observe([this](bool show) {
        if (show)
            presentFeedbackForm();
    });
    m_projectWatch = m_project.observe([this] { projectDidChange(); });
    // Disabling the stack disables everything inside it, the project view included, so nothing
    // there can be edited while a version is applied. Raising the overlay keeps it above its
    // sibling in the same grid cell.
    m_applyingWatch = m_isApplyingVersionHistory.observe([this](bool applying) {
        if (m_detailStack)
            m_detailStack->setEnabled(!applying);
        if (m_applyingOverlay) {
            m_applyingOverlay->setVisible(applying);
            m_applyingOverlay->raise();
        }
    });
    // Run once by hand so that the subscription, the socket hold and the menu watches take on the
    // project the window opens with.
    projectDidChange();
    // After the project's stream is held: a classic project's previews run on its live code.
    PreviewControllers::Inputs previewInputs { m_project, m_services.session, [this] { return this->controller(); },
        [this] { return socketConnection(); }, {}, {}, nullptr, [this](std::function<void()> run) { requestRun(std::move(run)); } };
    previewInputs.setupManager = m_services.simulatorSetup.manager;
    // The device-run callbacks look up m_deviceRuns when called, not now: it is created further
    // down, since it needs the previews these inputs build. A call before that, or after the
    // window is gone, does nothing.
    const QPointer<LoggedInView> self(this);
    previewInputs.startDeviceRun = [self](ConnectedDevice device) {
        if (self && self->m_deviceRuns)
            self->m_deviceRuns->startDeviceRun(std::move(device));
    };
    previewInputs.stopDeviceRun = [self] {
        if (self && self->m_deviceRuns)
            self->m_deviceRuns->stopDeviceRun();
    };
    m_previews = new PreviewControllers(std::move(previewInputs), this);
    m_runConfirmation = new AgentRunConfirmationModifier(
        this, Binding<AgentRunConfirmationModifier::RunAction>::of(m_pendingRunAction), Binding<bool>::of(m_isShowingRunConfirmation));
    m_macRunConfirmation = new RemixMacRunConfirmationModifier(
        this, Binding<RemixMacRunConfirmationModifier::Request>::of(m_previews->pendingMacRunConfirmationRequest()));
    // Only the session is set. The empty functions make the device runs use the machine's own
    // teams, connected-devices manager and Xcode.
    DeviceRuns::Environment deviceEnvironment;
    deviceEnvironment.session = m_services.session;
    m_deviceRuns = new DeviceRuns(this, m_previews, m_services.defaults, std::move(deviceEnvironment));
    // One watch carries each preview change to the menus, the project view's embedded actions, the
    // published environment and the required runtimes. It is set after the previews exist and
    // dropped in the destructor before they are deleted, because the callback dereferences them.
    m_previewsWatch = m_previews->changes().observe([this](std::uint64_t) {
        if (m_menuPublisher)
            m_menuPublisher->invalidate();
        if (m_projectView)
            m_projectView->setEmbeddedPreviewMenuActions(m_previews->embeddedPreviewMenuActions());
        publishPreviewEnvironment();
        updateRequiredRuntimePlatforms();
    });
    // From here on the constructor makes up for what makeSplitView skipped while there were no
    // previews. A window that opens on a new project has no project view or transcript yet;
    // makeSplitView then does this work itself when it runs later.
    updateRequiredRuntimePlatforms();
    installPreviewCanvas();
    installToolbars();
    if (m_projectView)
        m_projectView->setEmbeddedPreviewMenuActions(m_previews->embeddedPreviewMenuActions());
    if (m_transcript)
        m_transcript->composer()->setScreenshotSources(composerScreenshotSources(m_previews));
    publishMenuValues();
    publishPreviewEnvironment();
    watchAgentSending();
}

LoggedInView::~LoggedInView()
{
    // A window can be destroyed while shown. The base destructor no longer reaches this class's
    // hideEvent, so the observation has to be ended here or the manager would keep one start
    // without its stop.
    setObservesConnectedDevices(false);
    // The sheets write the flags they watch, which go before the window's children do.
    delete m_projectSettingsSheet;
    m_projectSettingsSheet = nullptr;
    delete m_agentProjectSettingsSheet;
    m_agentProjectSettingsSheet = nullptr;
    delete m_unsupportedFrameworksAlert;
    m_unsupportedFrameworksAlert = nullptr;
    // The menu publisher and the watches go before the previews, so that no callback runs against
    // a deleted object during the teardown.
    m_menuPublisher.reset();
    m_menuStateWatches.clear();
    m_previewsWatch = {};
    m_agentSendingWatches.clear();
    // The pane goes before the previews. The device runs, a child of the window, are still alive
    // at this point, but they hold the previews through a guarded pointer, which becomes null.
    delete m_appPreviewPane;
    delete m_previews;
    m_previews = nullptr;
    // The window goes: the project's history is no longer browsed, whatever the mode says.
    if (m_sidebarContentMode == SidebarContentMode::versionHistory)
        leaveVersionHistory();
    // Released after leaveVersionHistory, which may still set the applying flag. The widgets that
    // its watch touches exist until the base destructor deletes the children.
    m_projectWatch = {};
    m_applyingWatch = {};
}

// Asks the state manager on each call instead of keeping a copy, so callers see the current
// controller. The result is null without a state manager, and callers have to check it.
std::shared_ptr<AgentProjectController> LoggedInView::controller() const
{
    return m_services.stateManager ? m_services.stateManager->agentProjectController() : nullptr;
}

void LoggedInView::retire()
{
    // Set before observation stops, so that a later showEvent cannot start it again for a retired
    // window.
    m_isRetired = true;
    setObservesConnectedDevices(false);
    if (m_previews)
        m_previews->retire();
    if (m_deviceRuns)
        m_deviceRuns->retire();
}

void LoggedInView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimized or
    // restored. They are ignored, so a minimized window goes on observing devices.
    if (!event->spontaneous() && !m_isRetired)
        setObservesConnectedDevices(true);
}

void LoggedInView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        setObservesConnectedDevices(false);
}

// One start per shown window, one stop when it stops being shown or goes.
void LoggedInView::setObservesConnectedDevices(bool observes)
{
    // Equal values return early, which keeps the calls to the shared manager paired. Shown,
    // retired, then hidden gives true, false, false: one start and one stop, with the last call
    // doing nothing.
    if (m_observesConnectedDevices == observes)
        return;
    m_observesConnectedDevices = observes;
    if (observes)
        ConnectedDevicesManager::shared().startObserving();
    else
        ConnectedDevicesManager::shared().stopObserving();
}

// May return null, as the toolbar state allows for. The hold itself is created at the start of the
// constructor, so it needs no check.
std::shared_ptr<EditorSocketConnection> LoggedInView::socketConnection() const
{
    return m_socketHold->socketConnection();
}

// Only a project with an agent reference has a history. A project still being created has no
// reference and a classic one holds another ID type, so both give false.
bool LoggedInView::isVersionHistoryAvailable() const
{
    const auto project = m_project.get();
    const auto* reference = project.reference();
    return reference && std::holds_alternative<AgentProjectID>(reference->value);
}

// True in three cases: the history is shown, a version is being applied, or a commit is still
// previewed. The last can hold with the conversation back in the sidebar, so the sidebar mode
// alone does not answer the question.
bool LoggedInView::isRestoreModeActive() const
{
    if (!isVersionHistoryAvailable())
        return false;
    if (m_sidebarContentMode == SidebarContentMode::versionHistory || m_isApplyingVersionHistory.value())
        return true;
    const auto projectID = m_project.get().agentProjectID();
    const auto controller = this->controller();
    return projectID && controller && controller->versionHistory().restoreState(*projectID).previewedCommit() != nullptr;
}

// False also when the project is not an agent project or when there is no controller, so false
// does not prove that the project was not imported.
bool LoggedInView::hasGitHubImport() const
{
    const auto projectID = m_project.get().agentProjectID();
    const auto controller = projectID ? this->controller() : nullptr;
    return controller && controller->projectList().githubImportID(*projectID).has_value();
}

// Picks one of two sheets. An agent project opens its own sheet for no tab or any tab but
// distribute; with distribute it opens the general sheet at that tab. A classic project always
// gets the general sheet, and without a tab it keeps the navigation as it was. Does nothing in
// restore mode.
void LoggedInView::openProjectSettings(std::optional<ProjectSettingsTab> tab)
{
    if (isRestoreModeActive())
        return;
    const auto project = m_project.get();
    const bool isAgentSource = project.agentProjectID() || (project.newSource() && *project.newSource() == ProjectSource::agent);
    if (isAgentSource && tab != ProjectSettingsTab::distribute) {
        m_showAgentProjectSettings.set(true);
        return;
    }
    // Past this test the tab has a value: an agent project gets here only with distribute, any
    // other project only with a tab given. The dereference below relies on it.
    if (!isAgentSource && !tab) {
        m_showProjectSettings.set(true);
        return;
    }
    // Pushed even when it is the tab shown already, dropping the forward history.
    m_projectSettingsNavigation.setSelection(*tab);
    m_showProjectSettings.set(true);
}

// Starts only while no message is being sent. Handing the project reference to the modifier is
// what requests the export; a project without a reference passes none.
void LoggedInView::exportAsXcodeProject()
{
    const auto project = m_project.get();
    // An export only reads the project, so the version history being shown does not stop it.
    if (!m_services.stateManager || m_services.stateManager->messageSendState(project) != ProjectState::MessageSendState::idle)
        return;
    const auto* reference = project.reference();
    m_exportModifier->setProjectReference(reference ? std::optional(*reference) : std::nullopt);
}

std::optional<ProjectReference> LoggedInView::projectForExportAsXcode() const
{
    return m_exportModifier->projectReference();
}

// The ID is looked up among the session's projects, and an ID the session does not know is
// ignored. Setting the pending project hands over to the upgrade alerts.
void LoggedInView::upgradeToAgent(const ClassicProjectID& projectID)
{
    if (!m_services.session)
        return;
    const auto projects = m_services.session->projects();
    if (const auto found = projects.find(projectID); found != projects.end())
        m_upgradeAlerts->setPendingProject(found->second);
}

void LoggedInView::presentFeedbackForm()
{
    // One form at a time: a second request while a form is up leaves that one as it is.
    if (m_feedbackForm)
        return;
    // A project still being created has neither name nor reference yet.
    const OpenProject project = m_project.get();
    FeedbackForm::Options options;
    if (const auto* reference = project.reference())
        options.projectReference = *reference;
    // The name comes from the session for a classic project and from the controller's project list
    // for an agent project. If the lookup finds nothing, the form opens without a name.
    if (const auto classicID = project.classicProjectID(); classicID && m_services.session) {
        const auto projects = m_services.session->projects();
        if (const auto found = projects.find(*classicID); found != projects.end())
            options.projectName = found->second.name;
    } else if (const auto agentID = project.agentProjectID()) {
        if (const auto controller = this->controller())
            options.projectName = controller->projectList().projectName(*agentID);
    }
    auto* form = new FeedbackForm(std::move(options), { m_services.session, m_services.stateManager, m_services.defaults }, window());
    form->setAttribute(Qt::WA_DeleteOnClose);
    // Resetting the flag when the form closes, however it was closed, lets the next request count
    // as a change and open a new form.
    connect(form, &QDialog::finished, this, [this] { m_showFeedback.set(false); });
    m_feedbackForm = form;
    form->open();
}

// Needs an agent project without a GitHub import. shareCurrentProject tests this again, so a stale
// menu item or shortcut cannot open the picker.
bool LoggedInView::canShareCurrentProject() const
{
    return m_project.get().agentProjectID() && !hasGitHubImport();
}

void LoggedInView::shareCurrentProject()
{
    if (canShareCurrentProject())
        m_isShowingSharePicker.set(true);
}

// The animator calls this with whether the project is new. The raw pointers kept here do not own
// the screen; the returned pointer does.
std::unique_ptr<QWidget> LoggedInView::makeContent(bool isNew)
{
    if (!isNew)
        return makeSplitView();
    // The composer's first send creates the project and gives the window its value.
    auto screen = std::make_unique<NewProjectView>(
        m_project, InputField::Services { m_services.stateManager, m_services.appStateManager, m_services.session });
    m_newProjectView = screen.get();
    m_newProjectComposer = screen->composer();
    return screen;
}

// Can run before the previews exist, as for a window opened on an existing project, or after, when
// a new project gets its value. The parts that need the previews are skipped in the first case and
// added by the constructor.
std::unique_ptr<QWidget> LoggedInView::makeSplitView()
{
    auto split = std::make_unique<QSplitter>(Qt::Horizontal);
    // Together with the minimum widths, this stops the user from dragging either column down to
    // nothing.
    split->setChildrenCollapsible(false);
    split->setMinimumHeight(splitMinimumHeight);
    split->setAccessibleName(QStringLiteral("Project"));

    m_sidebarColumn = new QWidget;
    m_sidebarColumn->setMinimumWidth(sidebarMinimumWidth);
    m_sidebarColumn->setMaximumWidth(sidebarMaximumWidth);
    auto* layers = new QGridLayout(m_sidebarColumn);
    layers->setContentsMargins(0, 0, 0, 0);
    m_transcript = new TranscriptView(m_project, Binding<std::optional<std::string>>::of(m_restoreCommitTitle),
        InputField::Services { m_services.stateManager, m_services.appStateManager, m_services.session }, m_services.defaults);
    // The transcript and the history sidebar share this one grid cell, and showSidebarMode decides
    // which is visible.
    layers->addWidget(m_transcript, 0, 0);
    // "Add Screenshot" takes the picture of this window's previews.
    if (m_previews)
        m_transcript->composer()->setScreenshotSources(composerScreenshotSources(m_previews));
    split->addWidget(m_sidebarColumn);

    // The project's detail comes with its own panes; the column holds its place and its cover.
    m_detail = new QWidget;
    m_detail->setMinimumWidth(detailMinimumWidth);
    m_detail->setMaximumWidth(detailMaximumWidth);
    m_detail->setAccessibleName(QStringLiteral("Detail"));
    auto* detailRows = new QVBoxLayout(m_detail);
    detailRows->setContentsMargins(0, 0, 0, 0);
    detailRows->setSpacing(0);
    m_detailStack = new QWidget(m_detail);
    detailRows->addWidget(m_detailStack, 1);
    auto* cover = new QGridLayout(m_detailStack);
    cover->setContentsMargins(0, 0, 0, 0);
    auto* detailColumn = new QWidget(m_detailStack);
    auto* detailLayout = new QVBoxLayout(detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    const auto panel = Binding<ProjectView::DetailPanel>::of(m_selectedDetailPanel);
    m_projectView = new ProjectView(m_project, panel, [this](const std::string& text) { onAddToChat(text); },
        ProjectView::Services { m_services.stateManager, m_services.appStateManager, m_services.session, m_environment }, detailColumn);
    // The view may be built while the history is already shown, so the editing rule of
    // showSidebarMode is applied from the start.
    m_projectView->setEditorEditable(m_sidebarContentMode != SidebarContentMode::versionHistory);
    if (m_previews)
        m_projectView->setEmbeddedPreviewMenuActions(m_previews->embeddedPreviewMenuActions());
    detailLayout->addWidget(m_projectView, 1);
    installPreviewCanvas();
    cover->addWidget(detailColumn, 0, 0);
    m_applyingOverlay = new ApplyingOverlay(m_detailStack);
    // Same cell as the detail column, so the overlay covers it exactly. Visibility and enabled
    // state are set by hand from the flag, since a version may already be being applied when the
    // view is built.
    cover->addWidget(m_applyingOverlay, 0, 0);
    m_applyingOverlay->setVisible(m_isApplyingVersionHistory.value());
    m_applyingOverlay->raise();
    m_detailStack->setEnabled(!m_isApplyingVersionHistory.value());
    split->addWidget(m_detail);
    // With stretch 0 for the sidebar and 1 for the detail, extra window width goes to the detail,
    // up to its maximum.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({ sidebarMinimumWidth, detailMinimumWidth });
    // Has to be set before installToolbars, which returns at once without a split view.
    m_split = split.get();
    // The run-target button reads the previews, which come after the first split view.
    if (m_previews)
        installToolbars();
    // The new column has no history sidebar yet. Forgetting the ID makes the next call build one
    // for an agent project instead of taking it as already in place.
    m_versionHistoryProjectID.reset();
    rebuildVersionHistory();
    return split;
}

void LoggedInView::installToolbars()
{
    // Lets both callers try in either order. For an existing project, makeSplitView skips this
    // without previews and the constructor installs the toolbars. For a new one, the constructor's
    // call returns here and the later split view installs them.
    if (!m_split || !m_sidebarColumn || !m_detail || !m_previews)
        return;
    // The first closure collects a fresh state whenever the toolbar asks, so the toolbar keeps no
    // copies of its own to go stale. Members that may be absent leave their fields at the
    // defaults.
    ProjectWindowToolbar::Window window {
        [this] {
            ProjectWindowToolbar::State state;
            state.project = m_project.get();
            state.isVersionHistoryShown = m_sidebarContentMode == SidebarContentMode::versionHistory;
            state.isApplyingVersionHistory = m_isApplyingVersionHistory.value();
            state.isAgentBusy = isAgentBusy();
            state.hasGitHubImport = hasGitHubImport();
            state.isRestoreModeActive = isRestoreModeActive();
            if (m_services.stateManager)
                state.messageSendState = m_services.stateManager->messageSendState(state.project);
            state.hasSocketConnection = socketConnection() != nullptr;
            if (m_deviceRuns)
                state.waitingForPairingDeviceID = m_deviceRuns->waitingForPairingDeviceID().value();
            if (m_previews) {
                state.supportedPlatforms = m_previews->supportedPlatforms();
                state.xcodeSimulatorPreviewMenuActions = m_previews->xcodeSimulatorPreviewMenuActions();
                state.physicalPreviewMenuActions = m_previews->physicalPreviewMenuActions();
                state.macPreviewMenuActions = m_previews->macPreviewMenuActions();
                state.embeddedPreviewMenuActions = m_previews->embeddedPreviewMenuActions();
            }
            return state;
        },
        Binding<DetailPanel>::of(m_selectedDetailPanel),
        Binding<bool>::of(m_isShowingSharePicker),
        Binding<bool>::of(m_previews->showSimulatorSetupPopover()),
        [this] { return this->controller(); },
        m_services.simulatorSetup.manager,
        [this](bool visible) { setVersionHistoryVisible(visible); },
        [this] { distributeApp(); },
        [this] { openProjectSettings(); },
        m_services.runTargetControl ? m_services.runTargetControl : runTargetButton(m_services.simulatorSetup),
    };
    m_toolbar = new ProjectWindowToolbar(std::move(window), m_split);
    // A layout's menu bar sits above its cells, so the sidebar's layers and the detail's cover
    // start below the toolbars. The detail toolbar is also outside the stack that is disabled
    // while a version is applied.
    m_sidebarColumn->layout()->setMenuBar(m_toolbar->sidebarToolbar());
    m_detail->layout()->setMenuBar(m_toolbar->detailToolbar());
    // The run-target popover shows which device the window waits to pair.
    if (m_deviceRuns)
        m_pairingWatch = m_deviceRuns->waitingForPairingDeviceID().observeChanges([this] { m_toolbar->rebuild(); });
}

// Builds a new sidebar only when the agent project differs. The same ID with a sidebar in place,
// or no ID both times, just refreshes visibility. Going from project A to B drops the old sidebar
// and makes one for B; going from A to a classic project only drops it.
void LoggedInView::rebuildVersionHistory()
{
    if (!m_sidebarColumn)
        return;
    const auto project = m_project.get();
    const auto* reference = project.reference();
    const auto* agent = reference ? std::get_if<AgentProjectID>(&reference->value) : nullptr;
    const std::optional<AgentProject::ID> projectID = agent ? std::optional(*agent) : std::nullopt;
    if (projectID == m_versionHistoryProjectID && (m_versionHistory || !projectID)) {
        showSidebarMode();
        return;
    }
    m_versionHistoryProjectID = projectID;
    // Deletion waits for the event loop, so a rebuild reached from the old sidebar's own code does
    // not destroy it in the middle of a call.
    if (m_versionHistory)
        m_versionHistory->deleteLater();
    m_versionHistory = nullptr;
    if (projectID) {
        m_versionHistory = new AgentProjectVersionHistorySidebar(
            *projectID, Binding<bool>::of(m_isApplyingVersionHistory),
            [this](std::optional<std::string> title) {
                // The title is set before the mode changes, so the conversation already has it
                // when it comes back into view.
                m_restoreCommitTitle.set(std::move(title));
                setSidebarContentMode(SidebarContentMode::conversation);
            },
            [this] { setSidebarContentMode(SidebarContentMode::conversation); }, m_services.stateManager, m_sidebarColumn);
        // The cast relies on makeSplitView giving the column a QGridLayout.
        static_cast<QGridLayout*>(m_sidebarColumn->layout())->addWidget(m_versionHistory, 0, 0);
    }
    showSidebarMode();
}

// If history is asked for but there is no history sidebar, the transcript stays visible, so the
// column is never left blank.
void LoggedInView::showSidebarMode()
{
    const bool history = m_sidebarContentMode == SidebarContentMode::versionHistory;
    // Both stay in the view; the one not chosen is out of sight and takes no input.
    if (m_transcript)
        m_transcript->setVisible(!history || !m_versionHistory);
    if (m_versionHistory)
        m_versionHistory->setVisible(history);
    // The files can be managed only while the conversation, not the history, is shown.
    if (m_projectView)
        m_projectView->setEditorEditable(!history);
}

void LoggedInView::updateRequiredRuntimePlatforms()
{
    // The manager looks again only when the set really changed.
    if (m_services.simulatorSetup.manager && m_previews)
        m_services.simulatorSetup.manager->updateRequiredRuntimePlatforms(
            SimulatorSetupManager::requiredPlatforms(m_previews->supportedPlatforms().watchOS));
}

// The order is deliberate: the content is switched, the live connections follow the project, then
// the sidebar is rebuilt. The mode falls back to conversation after that, when the new project has
// no history.
void LoggedInView::projectDidChange()
{
    const auto project = m_project.get();
    const bool isNew = project.newSource() != nullptr;
    m_animator->setValue(isNew);
    // The new-project screen holds nothing live; the project it turns into does.
    m_editorSubscription->setProject(project);
    m_socketHold->setProject(project);
    rebuildVersionHistory();
    if (m_sidebarContentMode == SidebarContentMode::versionHistory && !isVersionHistoryAvailable())
        setSidebarContentMode(SidebarContentMode::conversation);
    watchMenuState();
}

// Changes the mode and carries the keyboard focus along. Example: the composer has the keys,
// history opens, the composer hides and Qt moves the keys to another widget, which is remembered.
// On closing, keys still on that widget return to the composer; keys the user has put in the code
// editor stay there.
void LoggedInView::setSidebarContentMode(SidebarContentMode mode)
{
    if (mode == m_sidebarContentMode)
        return;
    // Read before either side hides: where the window's keys go now.
    const QPointer<QWidget> focus = window()->focusWidget();
    const auto inHistory = [this](const QWidget* widget) {
        return widget && m_versionHistory && (widget == m_versionHistory || m_versionHistory->isAncestorOf(widget));
    };
    // Keys already inside the history are not worth returning to, since it hides on closing.
    // Storing null sends them to the composer instead.
    if (mode == SidebarContentMode::versionHistory)
        m_focusBeforeVersionHistory = inHistory(focus) ? nullptr : focus.data();
    // The new mode is stored before showSidebarMode, which reads it. It also makes a nested call
    // with the same mode return at once.
    const auto old = std::exchange(m_sidebarContentMode, mode);
    showSidebarMode();
    // The composer hid with the conversation: the keys went on to whatever came next.
    if (mode == SidebarContentMode::versionHistory)
        m_focusMovedByVersionHistory = window()->focusWidget();
    if (m_menuPublisher)
        m_menuPublisher->invalidate();
    if (old == SidebarContentMode::versionHistory) {
        leaveVersionHistory();
        // The keys were in the history, which went, nowhere, or still where its opening moved
        // them: they go back where they were before it opened, else to the composer, rather
        // than to nothing until a click. Keys the user took elsewhere stay there.
        if (!focus || inHistory(focus) || !focus->isVisible() || focus == m_focusMovedByVersionHistory)
            giveFocusBackAfterVersionHistory();
        m_focusMovedByVersionHistory.clear();
    }
    // Comes last because it may call back into this method to return to the conversation. By then
    // the mode and both focus records are complete.
    if (mode == SidebarContentMode::versionHistory)
        enterVersionHistory();
}

// The remembered widget is taken once and cleared, so a later closing cannot reuse it. If it can
// no longer take the keys, the composer's editor is tried under the same test; if that fails too,
// the focus stays where it is.
void LoggedInView::giveFocusBackAfterVersionHistory()
{
    QWidget* target = m_focusBeforeVersionHistory.data();
    m_focusBeforeVersionHistory.clear();
    // Hidden or disabled widgets, those in another window and those with no focus policy are
    // refused, as giving them the focus would leave typing without effect here.
    const auto takes = [this](const QWidget* widget) {
        return widget && widget->window() == window() && widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
    };
    if (!takes(target))
        target = m_transcript && m_transcript->composer() ? m_transcript->composer()->editor() : nullptr;
    if (takes(target))
        target->setFocus(Qt::OtherFocusReason);
}

// For a project without a history, any request, even to show it, ends in the conversation.
void LoggedInView::setVersionHistoryVisible(bool visible)
{
    if (!isVersionHistoryAvailable()) {
        setSidebarContentMode(SidebarContentMode::conversation);
        return;
    }
    setSidebarContentMode(visible ? SidebarContentMode::versionHistory : SidebarContentMode::conversation);
}

void LoggedInView::toggleVersionHistory()
{
    setVersionHistoryVisible(m_sidebarContentMode == SidebarContentMode::conversation);
}

// Called after the sidebar has switched. Without a history or a controller it goes back to the
// conversation, and that nested call does not come here again.
void LoggedInView::enterVersionHistory()
{
    const auto controller = this->controller();
    if (!isVersionHistoryAvailable() || !controller) {
        setSidebarContentMode(SidebarContentMode::conversation);
        return;
    }
    // The refresh runs detached, so the sidebar is on screen before the timeline is up to date.
    // The dereference holds because availability was checked above.
    detach(controller->versionHistory().refreshRestoreTimeline(*m_project.get().agentProjectID()), AgentProjectController::logger());
}

// Ends the browsing in the controller, then clears the applying flag, whose watch hides the cover
// and enables the detail again. Used both when the mode changes and when the window is destroyed.
void LoggedInView::leaveVersionHistory()
{
    if (!isVersionHistoryAvailable())
        return;
    if (const auto controller = this->controller())
        controller->versionHistory().endVersionHistory(*m_project.get().agentProjectID());
    m_isApplyingVersionHistory.set(false);
}

void LoggedInView::escapePressed()
{
    // Escape is ignored while a version is being applied, so it cannot close the history halfway
    // through.
    if (m_sidebarContentMode == SidebarContentMode::versionHistory && !m_isApplyingVersionHistory.value())
        setSidebarContentMode(SidebarContentMode::conversation);
}

// A classic project sends the prompt at once. Any other, including one without a reference, gets
// it as the composer's text with the focus there, replacing the draft, and the user sends it.
void LoggedInView::onFixit(const std::string& prompt)
{
    m_showProjectSettings.set(false);
    if (!m_services.stateManager)
        return;
    const auto project = m_project.get();
    const auto state = m_services.stateManager->state(project);
    const auto* reference = project.reference();
    if (reference && std::holds_alternative<ClassicProjectID>(reference->value)) {
        if (!m_services.session)
            return;
        // A copy, not a reference, because the next line overwrites the value. The prompt stands
        // in as the message for the send, then the draft returns: with "abc" typed, the prompt
        // goes out and "abc" is back in the composer.
        const std::string draft = state->message.value();
        state->message.set(prompt);
        m_services.stateManager->sendMessage(*m_services.session, project, ProjectStateManager::HistoryOverwrite::askFirst, {});
        state->message.set(draft);
        return;
    }
    state->message.set(prompt);
    if (m_services.appStateManager && !m_services.appStateManager->shouldFocusPrompt.value())
        m_services.appStateManager->shouldFocusPrompt.set(true);
}

void LoggedInView::onAddToChat(const std::string& text)
{
    if (!m_services.stateManager)
        return;
    const auto state = m_services.stateManager->state(m_project.get());
    const std::string& draft = state->message.value();
    // Sets the added text off by one blank line. An empty draft gets no separator, "abc" gets two
    // newlines, and a draft that already ends in a newline gets one more.
    const std::string separator = draft.empty() ? "" : draft.ends_with('\n') ? "\n" : "\n\n";
    // The draft is a reference into the state's message, but the joined text is a new string built
    // before the set, so replacing the value does not disturb it.
    state->message.set(draft + separator + text);
    if (m_services.appStateManager && !m_services.appStateManager->shouldFocusPrompt.value())
        m_services.appStateManager->shouldFocusPrompt.set(true);
}

} // namespace vorlix
