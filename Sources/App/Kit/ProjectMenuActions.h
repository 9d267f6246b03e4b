#pragma once

#include "App/Kit/DetailPanel.h"
#include "ProjectClient/Controller/MessageSendState.h"
#include "BuildPipeline/Preview/EmbeddedPreviewTab.h"
#include "BuildPipeline/Run/ConnectedDevice.h"
#include "BuildPipeline/Run/RunStatus.h"
#include "BuildPipeline/Run/RunTargetOption.h"
#include "Service/Records/ProjectSource.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Simulator/Display/ContentSizeCategory.h"
#include "Simulator/Models/DeviceModel.h"
#include "Simulator/Preview/PreviewSlotID.h"
#include "UIShared/Bindings/Binding.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// What a project window offers the menu bar, one bundle per area. A bundle is a snapshot the
// window builds afresh whenever its state changes: an action left empty is one the window
// cannot perform now (the menu disables its item, and nothing treats that as an error), state
// members are read-only copies, and a binding writes back into the window. Bundles have no
// identity: nobody compares them. Main thread.
using MenuAction = std::function<void()>;

// The simulators shown inside the window.
struct EmbeddedPreviewMenuActions {
    MenuAction refresh;
    MenuAction rotateLeft;
    MenuAction rotateRight;
    MenuAction toggleAppearance;
    MenuAction toggleKeyboard;
    ContentSizeCategory contentSizeCategory = ContentSizeCategory::large;
    std::function<void(ContentSizeCategory)> setContentSizeCategory;
    MenuAction toggleIncreaseContrast;
    MenuAction goHome;
    MenuAction lock;
    MenuAction activateSiri;
    MenuAction pressSideButton;
    MenuAction pressActionButton;
    MenuAction openAppSwitcher;
    MenuAction saveScreenshotToDownloads;
    std::vector<EmbeddedPreviewTab> tabs;
    std::optional<EmbeddedPreviewTab> selectedTab;
    std::function<void(std::optional<EmbeddedPreviewTab>)> selectTab;
    std::vector<PreviewSlotID> runnableSlotIDs;
    // An embedded preview exists at all: the project runs on iPhone, iPad or Apple Watch.
    bool isEnabled = false;
    bool isBuilding = false;
};

// Running the user's app on this machine.
struct MacPreviewMenuActions {
    MenuAction run;
    MenuAction stop;
    RunStatus status = RunStatus::idle();
    std::vector<RunTargetOption> targets;
    std::optional<RunTargetOption> selectedTarget;
    std::function<void(std::optional<std::string>)> selectTarget;
};

// Running the user's app on connected devices.
struct PhysicalPreviewMenuActions {
    std::vector<ConnectedDevice> devices;
    std::function<void(ConnectedDevice)> run;
    MenuAction stop;
    std::optional<ConnectedDevice> activeDevice;
    RunStatus status = RunStatus::idle();
    std::vector<RunTargetOption> targets;
    std::map<Device::Family, RunTargetOption> selectedTargetByFamily;
    std::function<void(Device::Family, std::optional<std::string>)> selectTarget;
};

// Running the user's app in a simulator outside the window.
struct XcodeSimulatorPreviewMenuActions {
    MenuAction run;
    MenuAction stop;
    RunStatus status = RunStatus::idle();
    SupportedPlatforms supportedPlatforms;
    std::vector<DeviceModel> devices;
    bool isLoading = false;
    std::optional<DeviceModel> selectedModel;
    std::function<void(std::optional<DeviceModel>)> selectModel;
    std::vector<RunTargetOption> targets;
    std::optional<RunTargetOption> selectedTarget;
    std::function<void(std::optional<std::string>)> selectTarget;
};

// The project as a whole.
struct ProjectMenuActions {
    MenuAction sendFeedback;
    // Empty while the window has no open project.
    MenuAction exportAsXcodeProject;
    MenuAction viewProjectSettings;
    MenuAction distributeApp;
    SupportedPlatforms supportedPlatforms;
    // Empty when the project has no version history, or while a version is being applied.
    MenuAction toggleVersionHistory;
    bool isVersionHistoryVisible = false;
    std::optional<Binding<DetailPanel>> selectedDetailPanel;
    MessageSendState messageSendState = MessageSendState::idle;
    bool canSendMessage = false;
    bool isRestoreModeActive = false;
    // Absent while the window has no open project.
    std::optional<ProjectSource> projectSource;
};

// The window's console panel.
struct ConsolePanelMenuActions {
    Binding<bool> isExpanded;
    MenuAction clearConsole;
};

} // namespace vorlix
