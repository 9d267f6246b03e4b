// What the window's previews offer the menus and the run-target button, built afresh from
// their state each time: an action left empty is one that cannot be performed now.
#include "App/ProjectWindow/PreviewControllers.h"

#include "ProjectClient/Controller/AgentProjectState.h"
#include "Base/Async/Detach.h"
#include "BuildPipeline/Run/ConnectedDevicesManager.h"

namespace vorlix {

namespace {

// Built on the first call and then shared; the detached Simulator-app run and stop below report to
// it.
const Logger& bundleLogger()
{
    static const Logger logger("app.vorlix", "PreviewMenuActions");
    return logger;
}

// An action that calls the member on the previews while they last.
template<class Fn>
MenuAction on(QPointer<PreviewControllers> previews, Fn member)
{
    // Holds the previews weakly by value, so a menu may keep the action after the window has gone:
    // QPointer turns null when the object is destroyed and the call then does nothing. The check
    // and the call rely on both happening on the main thread.
    return [previews, member] {
        if (previews)
            member(*previews);
    };
}

// A template because each destination has its own group type. A group not yet created reads as
// idle, so callers need no null check.
template<class Status>
RunStatus statusOf(const std::shared_ptr<Status>& group)
{
    return group ? group->status().value() : RunStatus::idle();
}

} // namespace

// Merges two sources: the project server's state when it hosts the project, else the window's own
// embedded group. The capability checks run now and decide which actions exist; each action goes
// through the weak pointer later, when clicked.
EmbeddedPreviewMenuActions PreviewControllers::embeddedPreviewMenuActions()
{
    const QPointer<PreviewControllers> previews(this);
    const auto state = isServerHosted() ? agentProjectState() : nullptr;
    // Can be empty even with a state, while the server has no ready group, so the code below tests
    // `state` and `group` separately.
    const auto group = state ? state->readyPreviewGroup() : std::nullopt;
    // The first slot of the tab that can decides.
    const auto offered = [this](Control control) {
        // Without a selected tab no per-slot control is offered; refresh, the tabs and the build
        // state do not depend on it.
        if (!m_selectedEmbeddedPreviewTab)
            return false;
        for (const PreviewSlotID& slotID : m_selectedEmbeddedPreviewTab->slotIDs()) {
            if (slotCan(control, slotID))
                return true;
        }
        return false;
    };

    EmbeddedPreviewMenuActions actions;
    if (group || m_embeddedPreviewController)
        actions.refresh = on(previews, [](PreviewControllers& p) { p.refresh(); });
    // One capability covers both directions, so the two actions appear or vanish together.
    if (offered(Control::rotate)) {
        actions.rotateLeft = on(previews, [](PreviewControllers& p) { p.rotate(RotationDirection::left); });
        actions.rotateRight = on(previews, [](PreviewControllers& p) { p.rotate(RotationDirection::right); });
    }
    if (offered(Control::toggleAppearance))
        actions.toggleAppearance = on(previews, [](PreviewControllers& p) { p.toggleAppearance(); });
    if (offered(Control::toggleKeyboard))
        actions.toggleKeyboard = on(previews, [](PreviewControllers& p) { p.toggleKeyboard(); });
    // The menu can show only one current text size, so it is read from the tab's primary slot,
    // although any slot of the tab may be what makes the size changeable.
    if (m_selectedEmbeddedPreviewTab) {
        const PreviewSlotID& primary = m_selectedEmbeddedPreviewTab->primarySlot.id;
        std::optional<PreviewSlotSnapshot> snapshot;
        // Once there is a server state the local group is not consulted, even if no server group
        // is ready; the snapshot then stays empty and the size keeps its default.
        if (state) {
            if (group) {
                for (const auto& slot : group->previewSlots)
                    if (slot.id == primary)
                        snapshot = slot;
            }
        } else if (m_embeddedPreviewController) {
            snapshot = m_embeddedPreviewController->state().slot(primary);
        }
        if (snapshot && snapshot->contentSizeCategory)
            actions.contentSizeCategory = *snapshot->contentSizeCategory;
    }
    // Written out because `on` makes actions without arguments and this one passes the chosen
    // category.
    if (offered(Control::setContentSizeCategory))
        actions.setContentSizeCategory = [previews](ContentSizeCategory category) {
            if (previews)
                previews->setContentSizeCategory(category);
        };
    if (offered(Control::toggleIncreaseContrast))
        actions.toggleIncreaseContrast = on(previews, [](PreviewControllers& p) { p.toggleIncreaseContrast(); });
    // The app switcher follows the home capability instead of being asked for by its own control
    // value.
    if (offered(Control::goHome)) {
        actions.goHome = on(previews, [](PreviewControllers& p) { p.goHome(); });
        actions.openAppSwitcher = on(previews, [](PreviewControllers& p) { p.openAppSwitcher(); });
    }
    if (offered(Control::lock))
        actions.lock = on(previews, [](PreviewControllers& p) { p.lock(); });
    if (offered(Control::activateSiri))
        actions.activateSiri = on(previews, [](PreviewControllers& p) { p.activateSiri(); });
    if (offered(Control::pressSideButton))
        actions.pressSideButton = on(previews, [](PreviewControllers& p) { p.pressSideButton(); });
    if (offered(Control::pressActionButton))
        actions.pressActionButton = on(previews, [](PreviewControllers& p) { p.pressActionButton(); });
    if (canSaveScreenshotToDownloads())
        actions.saveScreenshotToDownloads = on(previews, [](PreviewControllers& p) { p.saveScreenshotToDownloads(); });
    actions.tabs = embeddedPreviewTabs();
    actions.selectedTab = m_selectedEmbeddedPreviewTab;
    actions.selectTab = [previews](std::optional<EmbeddedPreviewTab> tab) {
        if (previews)
            previews->selectEmbeddedPreviewTab(std::move(tab));
    };
    actions.runnableSlotIDs = runnableSlotIDs();
    const SupportedPlatforms platforms = supportedPlatforms();
    // Needs a project reference and at least one of the three platforms: watchOS alone is enough,
    // but all three without a reference still give false.
    actions.isEnabled = project().reference() && (platforms.iPhone || platforms.iPad || platforms.watchOS);
    // A ready server group answers first, then the window's own group; with neither, the idle
    // status is asked.
    actions.isBuilding = group ? group->status.isBuilding() : statusOf(m_embeddedPreviewController).isBuilding();
    return actions;
}

std::function<void()> PreviewControllers::gated(std::function<void()> run) const
{
    if (!m_inputs.runGate)
        return run;
    // The gate is copied in, so the action does not need this object to reach it. `run` is passed
    // on as a copy, which leaves the action usable for another click.
    return [gate = m_inputs.runGate, run = std::move(run)] { gate(run); };
}

XcodeSimulatorPreviewMenuActions PreviewControllers::xcodeSimulatorPreviewMenuActions()
{
    const QPointer<PreviewControllers> previews(this);
    XcodeSimulatorPreviewMenuActions actions;
    // The menu cannot wait for a coroutine, so the task is detached. It takes the weak pointer,
    // not `this`, because the window may close while it runs. Only the run is gated; the stop goes
    // straight through.
    actions.run = gated([previews] { detach(runOnSimulatorAppAfterSetup(previews), bundleLogger()); });
    actions.stop = [previews] { detach(stopSimulatorApp(previews), bundleLogger()); };
    actions.status = statusOf(m_xcodeSimPreviewController);
    actions.supportedPlatforms = supportedPlatforms();
    // During a reload the list is empty, so models from the previous load cannot be picked.
    actions.devices = m_xcodeSimulatorDevicesStatus.isLoading() ? std::vector<DeviceModel> {} : m_xcodeSimulatorDevicesStatus.models;
    actions.isLoading = m_xcodeSimulatorDevicesStatus.isLoading();
    actions.selectedModel = m_selectedXcodeSimulatorModel;
    actions.selectModel = [previews](std::optional<DeviceModel> model) {
        if (previews)
            previews->selectXcodeSimulatorModel(std::move(model));
    };
    // Narrowed to the simulator's device family first; the selection below is then looked up among
    // these targets, not the full list.
    actions.targets = run_targets::options(m_externalRunTargets, xcodeSimulatorDeviceFamily());
    actions.selectedTarget = run_targets::option(actions.targets, m_externalRunTargetSelection.xcodeSimulatorTargetID);
    actions.selectTarget = [previews](std::optional<std::string> id) {
        if (previews)
            previews->selectXcodeSimulatorTarget(std::move(id));
    };
    return actions;
}

PhysicalPreviewMenuActions PreviewControllers::physicalPreviewMenuActions()
{
    const QPointer<PreviewControllers> previews(this);
    PhysicalPreviewMenuActions actions;
    // The manager keeps devices by family; the menu gets them as one flat list, each family's
    // devices staying together.
    for (const auto& [family, devices] : ConnectedDevicesManager::shared().connectedDevices().value())
        actions.devices.insert(actions.devices.end(), devices.begin(), devices.end());
    actions.run = [gate = m_inputs.runGate, start = m_inputs.startDeviceRun](ConnectedDevice device) {
        if (!start)
            return;
        // `gated` takes no argument, so the gate is applied here, per click. The device is
        // captured by value because the gate may call back after this action has returned.
        if (gate)
            gate([start, device] { start(device); });
        else
            start(std::move(device));
    };
    if (m_inputs.stopDeviceRun)
        actions.stop = m_inputs.stopDeviceRun;
    else
        actions.stop = on(previews, [](PreviewControllers& p) { p.stopDevice(); });
    actions.activeDevice = m_activeDevice;
    actions.status = statusOf(m_devicePreviewController);
    actions.targets = m_externalRunTargets;
    for (const Device::Family family : { Device::Family::iphone, Device::Family::ipad, Device::Family::watch }) {
        // A family the project does not preview gets no entry, nor does one without a target, so
        // readers of the map must expect missing keys.
        if (!previewDeviceFamilies().contains(family))
            continue;
        if (auto target = physicalRunTarget(family))
            actions.selectedTargetByFamily.insert_or_assign(family, std::move(*target));
    }
    actions.selectTarget = [previews](Device::Family family, std::optional<std::string> id) {
        if (previews)
            previews->selectPhysicalTarget(family, std::move(id));
    };
    return actions;
}

MacPreviewMenuActions PreviewControllers::macPreviewMenuActions()
{
    const QPointer<PreviewControllers> previews(this);
    MacPreviewMenuActions actions;
    // The weak pointer sits inside the gate: it is tested when the gate lets the run through, so a
    // window closed in the meantime starts nothing.
    actions.run = gated(on(previews, [](PreviewControllers& p) { p.startMacRun(); }));
    actions.stop = on(previews, [](PreviewControllers& p) { p.stopMac(); });
    actions.status = statusOf(m_macPreviewController);
    actions.targets = run_targets::macOptions(m_externalRunTargets);
    actions.selectedTarget = macRunTarget();
    actions.selectTarget = [previews](std::optional<std::string> id) {
        if (previews)
            previews->selectMacTarget(std::move(id));
    };
    return actions;
}

} // namespace vorlix
