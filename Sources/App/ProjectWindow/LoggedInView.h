#pragma once

#include "App/Composer/InputField.h"
#include "App/State/ProjectWindowEnvironment.h"
#include "App/Feedback/SimulatorFeedbackItem.h"
#include "App/Navigation/BidirectionalNavigationState.h"
#include "App/NewProject/NewProjectView.h"
#include "App/ProjectEditor/ProjectView.h"
#include "App/ProjectSettings/ProjectSettingsTab.h"
#include "App/Kit/ProjectMenuActions.h"
#include "App/ProjectWindow/ProjectWindowToolbar.h"
#include "App/Kit/OpenProject.h"
#include "App/Kit/AppSettingsTab.h"
#include "App/SimulatorSetup/SimulatorSetupEnvironment.h"
#include "App/Kit/OpenProjectWindowAction.h"
#include "App/Transcript/AgentProjectVersionHistorySidebar.h"
#include "App/Transcript/TranscriptView.h"
#include "Base/Observation/Observable.h"
#include "UIShared/Bindings/Binding.h"

#include <QPointer>
#include <QSplitter>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

class AgentProjectController;
class AgentProjectSettingsSheet;
class DeployState;
class AgentProjectState;
class EditorSocketConnection;
class EditorSocketHold;
class ExportAsXcodeProjectSheetModifier;
class FeedbackForm;
class UpgradeToAgentAlerts;
class HoverPopoverHost;
class FocusedValuePublisher;
class ProjectEditorSubscription;
class ProjectSettingsSheet;
class PreviewControllers;
class SessionProjectsWatch;
class VorlixSimulatorView;
class AgentRunConfirmationModifier;
class DeviceRuns;
class RemixMacRunConfirmationModifier;

class UserDefaults;
class SendFailureAlert;
class UnsupportedFrameworksAlert;
class WindowContentAnimator;

// The signed-in project window's view: the new-project screen until the project exists, then
// the split view of the conversation (or, for an agent project, its version history) beside
// the project's detail, cross-fading between the two. It holds the window's state and, while
// it shows a project, that project's editor connections. Main thread.
class LoggedInView final : public QWidget {
public:
    enum class SidebarContentMode { conversation, versionHistory };
    using ProjectSettingsTab = vorlix::ProjectSettingsTab;
    using ProjectSettingsNavigation = BidirectionalNavigationState<ProjectSettingsTab>;

    static constexpr int sidebarMinimumWidth = 450;
    static constexpr int sidebarMaximumWidth = 900;
    static constexpr int detailMinimumWidth = 500;
    static constexpr int detailMaximumWidth = 1600;
    static constexpr int splitMinimumHeight = 665;

    struct Services {
        std::shared_ptr<ProjectStateManager> stateManager;
        AppStateManager* appStateManager = nullptr;
        VorlixClient::Session* session = nullptr;
        std::shared_ptr<UserDefaults> defaults;
        // Where the upgrade opens the new agent project.
        OpenProjectWindowAction openProjectWindow {};
        // What the distribution settings need of the application.
        DeployState* deployState = nullptr;
        VorlixClient* client = nullptr;
        std::function<void(std::string_view)> openWindow {};
        SimulatorSetupEnvironment simulatorSetup {};
        OpenSettingsAction openSettings {};
        // The detail toolbar's run-target button; none: a plain one that opens nothing.
        RunTargetControlFactory runTargetControl {};
    };

    LoggedInView(Binding<OpenProject> project, Services services, QWidget* parent = nullptr);
    ~LoggedInView() override;

    SidebarContentMode sidebarContentMode() const { return m_sidebarContentMode; }
    void setSidebarContentMode(SidebarContentMode mode);
    // Only an agent project has a version history; any other stays in the conversation.
    bool isVersionHistoryAvailable() const;
    void setVersionHistoryVisible(bool visible);
    void toggleVersionHistory();
    bool isApplyingVersionHistory() const { return m_isApplyingVersionHistory.value(); }
    const std::optional<std::string>& restoreCommitTitle() const { return m_restoreCommitTitle.value(); }

    // The window's commands (toolbar, menus and window events call these). The sheets they
    // open are presented from the flags below; a flag goes back to false when its sheet closes.
    // A version is being looked at or applied: settings, sharing and export wait until it ends.
    bool isRestoreModeActive() const;
    // An agent or remote project imported from GitHub: such a project is not shared as a copy.
    bool hasGitHubImport() const;
    // Opens the settings at `tab`, or where they were left; nothing in restore mode.
    void openProjectSettings(std::optional<ProjectSettingsTab> tab = std::nullopt);
    void distributeApp() { openProjectSettings(ProjectSettingsTab::distribute); }
    // Starts the Xcode export of an existing project while no message is being sent.
    void exportAsXcodeProject();
    // Asks to upgrade the window's classic project, as the session lists it, to an agent project.
    void upgradeToAgent(const ClassicProjectID& projectID);
    UpgradeToAgentAlerts* upgradeAlerts() const { return m_upgradeAlerts; }
    ExportAsXcodeProjectSheetModifier* exportModifier() const { return m_exportModifier; }
    void sendFeedback() { m_showFeedback.set(true); }
    // Opens the share picker of an agent or remote project that was not imported from GitHub.
    void shareCurrentProject();
    bool canShareCurrentProject() const;

    Observable<bool>& showFeedback() { return m_showFeedback; }
    Observable<bool>& showProjectSettings() { return m_showProjectSettings; }
    Observable<bool>& showAgentProjectSettings() { return m_showAgentProjectSettings; }
    Observable<bool>& isShowingSharePicker() { return m_isShowingSharePicker; }
    const ProjectSettingsNavigation& projectSettingsNavigationState() const { return m_projectSettingsNavigation; }
    std::optional<ProjectReference> projectForExportAsXcode() const;

    // Puts the text after the composer's draft and asks the composer to take the focus.
    void onAddToChat(const std::string& text);
    // A failed build's fix-it prompt: the settings close and the prompt goes to the project's
    // conversation, as the composer's text of an agent project, or sent at once for a classic
    // one (whose composer gets back what it held).
    void onFixit(const std::string& prompt);
    // What the window offers the menu bar now.
    ProjectMenuActions projectMenuActions();

    WindowContentAnimator* animator() const { return m_animator; }
    QSplitter* splitView() const { return m_split; }
    // The toolbars of the split view's two columns; none for a new project.
    ProjectWindowToolbar* toolbar() const { return m_toolbar; }
    TranscriptView* transcript() const { return m_transcript; }
    AgentProjectVersionHistorySidebar* versionHistory() const { return m_versionHistory; }
    QWidget* detail() const { return m_detail; }
    ProjectView* projectView() const { return m_projectView; }
    // The values the window hands down to the views of its detail (controllers, tab, platforms).
    const std::shared_ptr<ProjectWindowEnvironment>& environment() const { return m_environment; }
    ProjectView::DetailPanel selectedDetailPanel() const { return m_selectedDetailPanel.value(); }
    void setSelectedDetailPanel(ProjectView::DetailPanel panel) { m_selectedDetailPanel.set(panel); }
    QWidget* applyingOverlay() const { return m_applyingOverlay; }
    InputField* newProjectComposer() const { return m_newProjectComposer; }
    NewProjectView* newProjectView() const { return m_newProjectView; }
    HoverPopoverHost* hoverHost() const { return m_hoverHost; }
    SendFailureAlert* sendFailureAlert() const { return m_sendFailureAlert; }
    UnsupportedFrameworksAlert* unsupportedFrameworksAlert() const { return m_unsupportedFrameworksAlert; }
    ProjectSettingsSheet* projectSettingsSheet() const { return m_projectSettingsSheet; }
    AgentProjectSettingsSheet* agentProjectSettingsSheet() const { return m_agentProjectSettingsSheet; }
    std::shared_ptr<EditorSocketConnection> socketConnection() const;
    // The window's preview groups, run targets and app-preview controls.
    PreviewControllers* previews() const { return m_previews; }
    VorlixSimulatorView* appPreviewPane() const;
    AgentRunConfirmationModifier* runConfirmation() const { return m_runConfirmation; }
    // The first Mac run of a shared project asks here; device runs go through their gates here.
    RemixMacRunConfirmationModifier* macRunConfirmation() const { return m_macRunConfirmation; }
    DeviceRuns* deviceRuns() const { return m_deviceRuns; }
    // Runs now, or, while the agent of the window's agent project works, after asking.
    void requestRun(std::function<void()> run);
    // The view is being replaced, perhaps because its session is ending: what it keeps that would
    // act on the session later stops now, before the session goes.
    void retire();

protected:
    // While the window is shown, the connected devices are kept listed for its run menu and
    // device runs; a minimised window still counts as shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setObservesConnectedDevices(bool observes);
    std::shared_ptr<AgentProjectController> controller() const;
    std::unique_ptr<QWidget> makeContent(bool isNew);
    std::unique_ptr<QWidget> makeSplitView();
    void installToolbars();
    void rebuildVersionHistory();
    void projectDidChange();
    // The simulator runtimes the project's previews need: watchOS too for a watch app.
    void updateRequiredRuntimePlatforms();
    // The feedback form over the window's project, while the flag is up.
    void presentFeedbackForm();
    void showSidebarMode();
    void enterVersionHistory();
    void leaveVersionHistory();
    // To the widget that had the keys before the history opened, else to the composer.
    void giveFocusBackAfterVersionHistory();
    void escapePressed();
    void publishMenuValues();
    void watchMenuState();
    void installPreviewCanvas();
    // The window's preview values for the views of its detail, read afresh from the previews.
    void publishPreviewEnvironment();
    void watchAgentSending();
    bool isAgentBusy() const;
    // The agent's App Store Connect set-up asks for the distribution settings through the
    // project's state; the window answers each request once.
    void watchDistributionRequest();

    Binding<OpenProject> m_project;
    Services m_services;
    SidebarContentMode m_sidebarContentMode = SidebarContentMode::conversation;
    Observable<bool> m_isApplyingVersionHistory { false };
    Observable<std::optional<std::string>> m_restoreCommitTitle;
    Observable<ProjectView::DetailPanel> m_selectedDetailPanel { ProjectView::DetailPanel::appPreview };
    std::shared_ptr<ProjectWindowEnvironment> m_environment = std::make_shared<ProjectWindowEnvironment>();
    std::optional<AgentProject::ID> m_versionHistoryProjectID;
    std::unique_ptr<ProjectEditorSubscription> m_editorSubscription;
    std::unique_ptr<EditorSocketHold> m_socketHold;
    WindowContentAnimator* m_animator = nullptr;
    QPointer<QSplitter> m_split;
    QPointer<QWidget> m_sidebarColumn;
    QPointer<TranscriptView> m_transcript;
    QPointer<AgentProjectVersionHistorySidebar> m_versionHistory;
    // What had the window's keys when the version history opened, for when it closes.
    QPointer<QWidget> m_focusBeforeVersionHistory;
    // Where the keys went as the history opened and hid the composer.
    QPointer<QWidget> m_focusMovedByVersionHistory;
    QPointer<QWidget> m_detail;
    // What the version being applied covers: the detail below its toolbar.
    QPointer<QWidget> m_detailStack;
    QPointer<ProjectWindowToolbar> m_toolbar;
    QPointer<ProjectView> m_projectView;
    QPointer<QWidget> m_applyingOverlay;
    QPointer<InputField> m_newProjectComposer;
    QPointer<NewProjectView> m_newProjectView;
    HoverPopoverHost* m_hoverHost = nullptr;
    SendFailureAlert* m_sendFailureAlert = nullptr;
    UnsupportedFrameworksAlert* m_unsupportedFrameworksAlert = nullptr;
    ObservableSubscription m_projectWatch;
    ObservableSubscription m_applyingWatch;
    ObservableSubscription m_feedbackWatch;
    QPointer<QDialog> m_feedbackForm;
    Observable<bool> m_showFeedback { false };
    Observable<bool> m_showProjectSettings { false };
    Observable<bool> m_showAgentProjectSettings { false };
    Observable<bool> m_isShowingSharePicker { false };
    ProjectSettingsNavigation m_projectSettingsNavigation { ProjectSettingsTab::general };
    UpgradeToAgentAlerts* m_upgradeAlerts = nullptr;
    ProjectSettingsSheet* m_projectSettingsSheet = nullptr;
    AgentProjectSettingsSheet* m_agentProjectSettingsSheet = nullptr;
    ExportAsXcodeProjectSheetModifier* m_exportModifier = nullptr;
    PreviewControllers* m_previews = nullptr;
    ObservableSubscription m_previewsWatch;
    ObservableSubscription m_pairingWatch;
    // The pane goes with the detail it sits in.
    QPointer<QWidget> m_appPreviewPane;
    // A slot's failure the user chose to report, and the form that sends it.
    Observable<std::optional<SimulatorFeedbackItem>> m_previewFeedbackItem { std::nullopt };
    QPointer<QObject> m_previewFeedbackSheet;
    AgentRunConfirmationModifier* m_runConfirmation = nullptr;
    RemixMacRunConfirmationModifier* m_macRunConfirmation = nullptr;
    DeviceRuns* m_deviceRuns = nullptr;
    bool m_observesConnectedDevices = false;
    bool m_isRetired = false;
    Observable<std::shared_ptr<const std::function<void()>>> m_pendingRunAction;
    Observable<bool> m_isShowingRunConfirmation { false };
    std::vector<ObservableSubscription> m_agentSendingWatches;
    std::unique_ptr<FocusedValuePublisher> m_menuPublisher;
    std::vector<ObservableSubscription> m_menuStateWatches;
    std::unique_ptr<SessionProjectsWatch> m_sessionProjectsWatch;
    std::shared_ptr<AgentProjectState> m_distributionRequestState;
    ObservableSubscription m_distributionRequestWatch;
};

} // namespace vorlix
