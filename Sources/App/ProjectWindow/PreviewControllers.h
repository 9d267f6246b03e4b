#pragma once

#include "App/RunTargets/ExternalRunTargetSelection.h"
#include "App/Kit/ProjectMenuActions.h"
#include "App/RunTargets/MacRunConfirmation.h"
#include "App/Kit/OpenProject.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "BuildPipeline/Preview/EmbeddedPreviewTab.h"
#include "BuildPipeline/Preview/PreviewGroupController.h"
#include "BuildPipeline/Run/EmbeddedRunDestination.h"
#include "BuildPipeline/Run/MacRunDestination.h"
#include "BuildPipeline/Run/PhysicalDeviceRunDestination.h"
#include "BuildPipeline/Run/XcodeSimulatorRunDestination.h"
#include "Simulator/Runtimes/SimulatorRuntimeTypes.h"
#include "UIShared/Bindings/Binding.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class AgentProjectController;
class AgentProjectState;
class EditorSocketConnection;
class SimulatorSetupManager;

// The previews of one project window: a preview group per run destination (the simulators
// embedded in the window, the Simulator app, this machine, a connected device), the device
// models of the Simulator app, the project's run targets and the user's target per
// destination, and the embedded preview's tabs. It follows the window's project: a project to
// build that changes gets new groups, while changes that keep it (platforms, name, build
// configuration) only reload the device models and run targets. Views read it and call its
// operations; it holds no widget. Main thread.
class PreviewControllers final : public QObject {
public:
    using EmbeddedController = PreviewGroupController<EmbeddedRunDestination>;
    using XcodeSimController = PreviewGroupController<XcodeSimulatorRunDestination>;
    using MacController = PreviewGroupController<MacRunDestination>;
    using DeviceController = PreviewGroupController<PhysicalDeviceRunDestination>;

    // The Simulator app's device models: loading (with the task a newer reload cancels), or
    // ready with the models.
    struct XcodeSimulatorDevicesStatus {
        std::shared_ptr<TaskHandle> loading;
        std::vector<DeviceModel> models;
        bool isLoading() const { return loading != nullptr; }
    };

    // What the run targets are reloaded for: the project to build and its build configuration.
    struct ExternalRunTargetsReloadID {
        std::optional<std::string> projectID;
        std::int64_t buildConfigurationRevision = 0;
        bool operator==(const ExternalRunTargetsReloadID&) const = default;
    };

    using DeviceModelLoader = std::function<Task<std::vector<DeviceModel>>(std::set<Device::Family>, std::stop_token)>;
    using BuildSourceProvider = std::function<Task<std::optional<BuildSettings::Source>>(std::stop_token)>;

    struct Inputs {
        Binding<OpenProject> project;
        VorlixClient::Session* session = nullptr;
        std::function<std::shared_ptr<AgentProjectController>()> controller;
        std::function<std::shared_ptr<EditorSocketConnection>()> socketConnection;
        // None: the models the Simulator app offers.
        DeviceModelLoader deviceModels;
        // None: the window's own (the classic project's live code, the agent project's folder).
        BuildSourceProvider buildSettingsSource;
        // What names the screenshots; none: the process's clock.
        Clock* clock = nullptr;
        // Every run the window asks for on this machine, the Simulator app or a device goes
        // through it; none: runs at once.
        std::function<void(std::function<void()>)> runGate {};
        // Whether the simulators are set up, checked before every Simulator-app run; none: no check.
        SimulatorSetupManager* setupManager = nullptr;
        // The device run with its signing, Developer Mode and pairing gates, and its stop; none:
        // no device run is offered, and the stop goes to the device group directly.
        std::function<void(ConnectedDevice)> startDeviceRun {};
        std::function<void()> stopDeviceRun {};
    };

    explicit PreviewControllers(Inputs inputs, QObject* parent = nullptr);
    ~PreviewControllers() override;
    // The window's session is ending (its view goes with the next turn of the loop): nothing
    // here watches or reads it again, and updates already queued do nothing.
    void retire();

    // Counts every change of what the previews show or offer.
    const Observable<std::uint64_t>& changes() const { return m_changes; }

    // The groups.
    const std::shared_ptr<EmbeddedController>& embeddedPreviewController() const { return m_embeddedPreviewController; }
    const std::shared_ptr<XcodeSimController>& xcodeSimPreviewController() const { return m_xcodeSimPreviewController; }
    const std::shared_ptr<MacController>& macPreviewController() const { return m_macPreviewController; }
    const std::shared_ptr<DeviceController>& devicePreviewController() const { return m_devicePreviewController; }
    const std::optional<ConnectedDevice>& activeDevice() const { return m_activeDevice; }
    const XcodeSimulatorDevicesStatus& xcodeSimulatorDevicesStatus() const { return m_xcodeSimulatorDevicesStatus; }
    const std::optional<DeviceModel>& selectedXcodeSimulatorModel() const { return m_selectedXcodeSimulatorModel; }
    const std::vector<RunTargetOption>& externalRunTargets() const { return m_externalRunTargets; }
    const ExternalRunTargetSelection& externalRunTargetSelection() const { return m_externalRunTargetSelection; }
    const std::optional<EmbeddedPreviewTab>& selectedEmbeddedPreviewTab() const { return m_selectedEmbeddedPreviewTab; }
    // Asked for when a Simulator-app run finds the simulator set-up unfinished.
    Observable<bool>& showSimulatorSetupPopover() { return m_showSimulatorSetupPopover; }
    // A Mac run of a shared project waiting for the user's approval.
    Observable<std::optional<MacRunConfirmationRequest>>& pendingMacRunConfirmationRequest() { return m_pendingMacRunConfirmationRequest; }

    // Worked out afresh at every read.
    std::optional<BuildProject> buildProject() const;
    // The identifier text of the build project's reference.
    std::optional<std::string> projectToBuildID() const;
    SupportedPlatforms supportedPlatforms() const;
    std::set<Device::Family> previewDeviceFamilies() const;
    Device::Family xcodeSimulatorDeviceFamily() const;
    std::set<RequiredRuntimePlatform> requiredRuntimePlatforms() const;
    std::vector<EmbeddedPreviewTab> embeddedPreviewTabs() const;
    std::vector<PreviewSlotID> runnableSlotIDs() const;
    ExternalRunTargetsReloadID externalRunTargetsReloadID() const;
    // The state of the window's agent or remote project, as its controller holds it.
    std::shared_ptr<AgentProjectState> agentProjectState() const;

    void configurePreviewControllers();
    void reloadXcodeSimulatorDevices();
    void selectXcodeSimulatorModel(std::optional<DeviceModel> model);
    void reconcileSelectedEmbeddedPreviewTab();
    void selectEmbeddedPreviewTab(std::optional<EmbeddedPreviewTab> tab);
    void selectXcodeSimulatorTarget(std::optional<std::string> id);
    void selectMacTarget(std::optional<std::string> id);
    void selectPhysicalTarget(Device::Family family, std::optional<std::string> id);

    // The app-preview controls: a project that a project server runs is asked to act, any
    // other acts on the window's own embedded group. Each returns at once.
    void refresh();
    void rotate(RotationDirection direction);
    void toggleAppearance();
    void toggleKeyboard();
    void setContentSizeCategory(ContentSizeCategory category);
    void toggleIncreaseContrast();
    void goHome();
    void lock();
    void activateSiri();
    void pressSideButton();
    void pressActionButton();
    void openAppSwitcher();

    // The target each destination runs; none when the project has no target to present.
    std::optional<RunTargetOption> xcodeSimulatorRunTarget() const;
    std::optional<RunTargetOption> macRunTarget() const;
    std::optional<RunTargetOption> physicalRunTarget(Device::Family family) const;
    // Runs and stops on the destinations outside the window; every early end is silent.
    static Task<> runOnSimulatorApp(QPointer<PreviewControllers> previews, std::stop_token stop = {});
    static Task<> runOnMac(QPointer<PreviewControllers> previews, std::stop_token stop = {});
    static Task<> stopSimulatorApp(QPointer<PreviewControllers> previews, std::stop_token stop = {});
    void stopMac();
    void stopDevice();
    // The Mac run once past the agent check: a shared project whose first run is not approved
    // yet asks first; anything else runs now.
    void startMacRun();
    // The user's Run on that question: the approval goes to the service and the run starts,
    // neither waiting for the other.
    void confirmMacFirstRun(AgentProjectID projectID);
    // The Simulator-app run once past the agent check: an unfinished simulator set-up only asks
    // for the set-up popover.
    static Task<> runOnSimulatorAppAfterSetup(QPointer<PreviewControllers> previews, std::stop_token stop = {});
    // A new device group for the device, signed with the team, replacing the previous one (which
    // is stopped first), then built and run on; nothing without a build source or project.
    static Task<> buildAndRunOnDevice(
        QPointer<PreviewControllers> previews, ConnectedDevice device, std::string signingTeamID, std::stop_token stop = {});
    void setActiveDevice(ConnectedDevice device);

    // Saves the selected tab's screen, upright, into the download folder; nothing without that
    // folder, a tab or a way to capture.
    void saveScreenshotToDownloads();
    bool canSaveScreenshotToDownloads() const;
    // The capture of the device the project server runs the selected tab's slot on; none
    // without such a device or a way for it to capture.
    std::optional<CaptureScreenshotAction> serverSlotCaptureAction() const;
    // Whether that device can capture, and, for `running`, whether the slot runs with nothing
    // laid over its picture.
    enum class SlotReadiness { any, running };
    bool canCaptureServerSlot(SlotReadiness readiness) const;
    DeviceOrientation selectedPreviewOrientation() const;
    // The screenshot's file name for the moment, in local time.
    static std::string screenshotFileName(const QDateTime& now);

    // What the menus and the run-target button offer.
    EmbeddedPreviewMenuActions embeddedPreviewMenuActions();
    XcodeSimulatorPreviewMenuActions xcodeSimulatorPreviewMenuActions();
    PhysicalPreviewMenuActions physicalPreviewMenuActions();
    MacPreviewMenuActions macPreviewMenuActions();

private:
    enum class Control {
        rotate,
        toggleAppearance,
        toggleKeyboard,
        setContentSizeCategory,
        toggleIncreaseContrast,
        goHome,
        lock,
        activateSiri,
        pressSideButton,
        pressActionButton,
        openAppSwitcher
    };

    OpenProject project() const { return m_inputs.project.get(); }
    std::function<void()> gated(std::function<void()> run) const;
    std::shared_ptr<AgentProjectController> controller() const;
    bool isServerHosted() const;
    std::shared_ptr<VorlixClient::Session> session() const;
    // Whether the slot can do the control: as the project server reports its device, else as
    // the embedded group's device offers it.
    bool slotCan(Control control, const PreviewSlotID& slotID) const;
    bool localSlotCan(Control control, const PreviewSlotID& slotID) const;
    void perSlotControl(
        Control control, RotationDirection direction = RotationDirection::left, ContentSizeCategory category = ContentSizeCategory::large);
    void sendToServer(Control control, const PreviewSlotID& slotID, RotationDirection direction, ContentSizeCategory category);
    static Task<> onGroup(std::shared_ptr<EmbeddedController> group, Control control, PreviewSlotID slotID, RotationDirection direction,
        ContentSizeCategory category);
    static Task<> onCurrentGroup(QPointer<PreviewControllers> previews, Control control, PreviewSlotID slotID);
    void startLocal(Control control, const PreviewSlotID& slotID, RotationDirection direction, ContentSizeCategory category);
    // The device the project server reports for the slot.
    std::optional<Device> reportedDevice(const PreviewSlotID& slotID) const;
    Task<std::optional<BuildSettings::Source>> buildSettingsSource(std::stop_token stop) const;
    static Task<std::optional<BuildSettings::Source>> windowBuildSource(
        std::shared_ptr<EditorSocketConnection> connection, OpenProject project, std::stop_token stop);
    static Task<> loadDeviceModels(
        QPointer<PreviewControllers> previews, DeviceModelLoader loader, std::set<Device::Family> families, std::stop_token stop);
    static Task<> reloadExternalRunTargets(QPointer<PreviewControllers> previews, std::stop_token stop);

    // Brings the groups, models, targets and tab in line with what they follow; the first pass
    // is the window appearing.
    void update();
    void scheduleUpdate();
    void watchSources();
    void resetControllers();
    void changed() { m_changes.set(m_changes.value() + 1); }

    Inputs m_inputs;
    std::shared_ptr<EmbeddedController> m_embeddedPreviewController;
    std::shared_ptr<XcodeSimController> m_xcodeSimPreviewController;
    std::shared_ptr<MacController> m_macPreviewController;
    std::shared_ptr<DeviceController> m_devicePreviewController;
    std::optional<ConnectedDevice> m_activeDevice;
    XcodeSimulatorDevicesStatus m_xcodeSimulatorDevicesStatus;
    std::optional<DeviceModel> m_selectedXcodeSimulatorModel;
    std::vector<RunTargetOption> m_externalRunTargets;
    ExternalRunTargetSelection m_externalRunTargetSelection;
    std::optional<EmbeddedPreviewTab> m_selectedEmbeddedPreviewTab;
    Observable<bool> m_showSimulatorSetupPopover { false };
    Observable<std::optional<MacRunConfirmationRequest>> m_pendingMacRunConfirmationRequest { std::nullopt };
    Observable<std::uint64_t> m_changes { 0 };

    // What the last pass saw.
    bool m_hasAppeared = false;
    bool m_updateQueued = false;
    bool m_retired = false;
    std::optional<std::string> m_configuredProjectID;
    std::set<Device::Family> m_loadedFamilies;
    ExternalRunTargetsReloadID m_runTargetsReloadID;
    std::vector<std::vector<PreviewSlotID>> m_tabSlotIDs;
    std::vector<PreviewSlotID> m_runnableSlotIDs;
    std::unique_ptr<TaskHandle> m_runTargetsTask;
    std::vector<ObservableSubscription> m_watches;
};

} // namespace vorlix
