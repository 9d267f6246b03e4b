#pragma once

#include "App/Kit/DetailPanel.h"
#include "App/Kit/OpenProject.h"
#include "App/Kit/ProjectMenuActions.h"
#include "Base/Observation/Observable.h"
#include "UIShared/Bindings/Binding.h"

#include <QObject>
#include <QPointer>
#include <QToolBar>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QToolButton;
class QWidget;

namespace vorlix {

class AgentProjectController;
class SimulatorSetupManager;

// What the run-target button of the detail toolbar is built with, in the order it declares them.
struct ExternalRunnerToolbarButtonFields {
    SupportedPlatforms supportedPlatforms;
    XcodeSimulatorPreviewMenuActions xcodeSimulatorPreviewMenuActions;
    PhysicalPreviewMenuActions physicalPreviewMenuActions;
    MacPreviewMenuActions macPreviewMenuActions;
    EmbeddedPreviewMenuActions embeddedPreviewMenuActions;
    bool canRun = false;
    std::optional<std::string> waitingForPairingDeviceID;
    // Whether the button shows the simulator set-up popover; the window owns the flag.
    Binding<bool> showSetupPopover { [] { return false; }, [](bool) {} };
    SimulatorSetupManager* simulatorSetupManager = nullptr;
};

// The run-target button as the detail toolbar holds it: made once for the toolbar's life and
// handed its fields afresh at every rebuild, so that a popover it shows stays open across them.
struct RunTargetControl {
    QWidget* widget = nullptr;
    std::function<void(const ExternalRunnerToolbarButtonFields&)> update;
};
using RunTargetControlFactory = std::function<RunTargetControl(QWidget* parent)>;

// The project window's two toolbars: the sidebar's above the conversation or version history,
// the detail's above the app preview or source files. They hold no state: every rebuild reads
// the window afresh, shows or hides the items whose conditions changed and updates the rest in
// place, so a picker or popover an item shows survives it. Rebuilt on the next turn of the loop
// whenever anything the menus follow changes, as the toolbars read the same window state.
// Main thread.
class ProjectWindowToolbar final : public QObject {
public:
    // The window as the toolbars read it at a rebuild.
    struct State {
        OpenProject project = OpenProject::makeNew(ProjectSource::agent);
        bool isVersionHistoryShown = false;
        bool isApplyingVersionHistory = false;
        bool isAgentBusy = false;
        bool hasGitHubImport = false;
        bool isRestoreModeActive = false;
        MessageSendState messageSendState = MessageSendState::idle;
        // A classic project's edit stream is held.
        bool hasSocketConnection = false;
        SupportedPlatforms supportedPlatforms;
        std::optional<std::string> waitingForPairingDeviceID;
        XcodeSimulatorPreviewMenuActions xcodeSimulatorPreviewMenuActions;
        PhysicalPreviewMenuActions physicalPreviewMenuActions;
        MacPreviewMenuActions macPreviewMenuActions;
        EmbeddedPreviewMenuActions embeddedPreviewMenuActions;
    };

    // What the toolbars read of the window and ask of it.
    struct Window {
        std::function<State()> state;
        Binding<DetailPanel> selectedDetailPanel;
        Binding<bool> isShowingSharePicker;
        Binding<bool> showSimulatorSetupPopover;
        std::function<std::shared_ptr<AgentProjectController>()> controller;
        SimulatorSetupManager* simulatorSetupManager = nullptr;
        std::function<void(bool)> setVersionHistoryVisible;
        MenuAction distributeApp;
        MenuAction openProjectSettings;
        // None: a plain "Run on…" button that follows `canRun` and opens nothing.
        RunTargetControlFactory runTargetControl {};
        // Whether the toolbars take the spacers of the newer systems' look; none: this system's.
        std::optional<bool> withSpacers {};
    };

    // The items' names, which are also their actions' object names.
    static constexpr const char* versionControlItem = "toolbar.versionControl";
    static constexpr const char* flexibleSpacerItem = "toolbar.flexibleSpacer";
    static constexpr const char* detailPanelPickerItem = "toolbar.detailPanelPicker";
    static constexpr const char* runTargetItem = "toolbar.runTarget";
    static constexpr const char* fixedSpacerItem = "toolbar.fixedSpacer";
    static constexpr const char* shareLinkItem = "toolbar.shareLink";
    static constexpr const char* distributeAppItem = "toolbar.distributeApp";
    static constexpr const char* projectSettingsItem = "toolbar.projectSettings";

    explicit ProjectWindowToolbar(Window window, QObject* parent = nullptr);
    ~ProjectWindowToolbar() override;

    // The two bars, for the window to lay out; they go with this object.
    QToolBar* sidebarToolbar() const { return m_sidebar; }
    QToolBar* detailToolbar() const { return m_detail; }

    // Brings both bars in line with the window now.
    void rebuild();
    // The names of the items each bar shows now, in order.
    std::vector<std::string> sidebarItems() const;
    std::vector<std::string> detailItems() const;
    QWidget* itemWidget(std::string_view item) const;

    // Whether the run-target button may run the project: never for another machine's project;
    // a classic project only while its edit stream is held.
    static bool canRun(const OpenProject& project, bool hasSocketConnection);
    // The newer systems' look, whose toolbars take the spacers; what this build draws.
    static bool systemHasToolbarSpacers();

private:
    QAction* addItem(QToolBar& bar, const char* name, QWidget* widget);
    void buildSidebar();
    void buildDetail();
    void updateShareLink(const State& state, bool present);
    void scheduleRebuild();

    Window m_window;
    QPointer<QToolBar> m_sidebar;
    QPointer<QToolBar> m_detail;
    QToolButton* m_versionControl = nullptr;
    QToolButton* m_distributeApp = nullptr;
    QToolButton* m_projectSettings = nullptr;
    RunTargetControl m_runTarget;
    QPointer<QWidget> m_shareLink;
    QAction* m_shareLinkAction = nullptr;
    std::optional<AgentProjectID> m_shareLinkProjectID;
    bool m_versionHistoryShownWhenBuilt = false;
    bool m_rebuildQueued = false;
    std::vector<ObservableSubscription> m_watches;
};

} // namespace vorlix
