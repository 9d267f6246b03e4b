// The app-preview controls, the run-target choice and the runs and stops on the Simulator app,
// this machine and a connected device.
#include "App/ProjectWindow/PreviewControllers.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Settled.h"
#include "Base/Logging/Console.h"
#include "BuildPipeline/Preview/PreviewSlotSupport.h"
#include "BuildPipeline/Run/SimulatorDeviceHandle.h"

namespace vorlix {

namespace {

using Group = PreviewControllers::EmbeddedController;

const Logger& actionsLogger()
{
    // Built on first use, so it does not depend on the order in which static objects of different
    // source files are set up.
    static const Logger logger("app.vorlix", "PreviewActions");
    return logger;
}

// Presses the home button `presses` times back to back; the first failure ends the presses and
// is printed after `failureLine`, unless it is a stop.
Task<> pressHome(NavigateHomeAction home, int presses, std::string failureLine)
{
    for (int press = 0; press < presses; ++press) {
        // Each press is awaited before the next begins, so with presses = 2 the second starts only
        // after the first has succeeded. The failure arrives as a value, which lets the loop
        // choose between printing and staying silent.
        Settled<void> pressed = co_await settled(home());
        if (!pressed.failed())
            continue;
        const RunDestinationError error = preview_slot::asRunDestinationError(pressed.error);
        if (!error.isCancelled())
            Console::line(failureLine + preview_slot::printedForm(error));
        co_return;
    }
}

// Takes the group by value, so the coroutine keeps it alive until the request ends even if the
// window replaces its own pointer. The pointer is used unchecked, so the caller must not pass
// null.
Task<> requestRunOn(std::shared_ptr<Group> group)
{
    co_await group->requestRun();
}

// Holds the group by value for the same reason as requestRunOn, and likewise expects it not to be
// null.
Task<> stopOn(std::shared_ptr<PreviewControllers::MacController> group)
{
    co_await group->stop();
}

// Finds the device group when it runs, and keeps its own shared pointer to it during the stop. The
// QPointer covers the case that the controllers are gone by then.
Task<> stopDeviceRun(QPointer<PreviewControllers> previews)
{
    if (!previews)
        co_return;
    if (const auto group = previews->devicePreviewController())
        co_await group->stop();
}

} // namespace

std::optional<Device> PreviewControllers::reportedDevice(const PreviewSlotID& slotID) const
{
    // The server in this process says which of this machine's devices runs the slot; a server
    // elsewhere says nothing, and its slots offer no device control.
    const auto state = agentProjectState();
    if (!state)
        return std::nullopt;
    const auto& infos = state->simulatorDeviceInfoBySlotID.value();
    const auto found = infos.find(slotID);
    if (found == infos.end())
        return std::nullopt;
    return found->second.device;
}

// For a server's project the answer comes from the device the server has reported for the slot.
// When no device is known, the question falls through to localSlotCan, which answers false if the
// window has no embedded group.
bool PreviewControllers::slotCan(Control control, const PreviewSlotID& slotID) const
{
    if (isServerHosted() && agentProjectState()) {
        if (const auto device = reportedDevice(slotID)) {
            switch (control) {
            case Control::rotate: return rotateDeviceAction(*device).has_value();
            case Control::toggleAppearance: return toggleAppearanceAction(*device).has_value();
            case Control::toggleKeyboard: return toggleKeyboardAction(*device).has_value();
            case Control::setContentSizeCategory: return setContentSizeCategoryAction(*device).has_value();
            case Control::toggleIncreaseContrast: return toggleIncreaseContrastAction(*device).has_value();
            case Control::goHome:
            case Control::openAppSwitcher: return navigateHomeAction(*device).has_value();
            case Control::lock: return lockDeviceAction(*device).has_value();
            case Control::activateSiri: return activateSiriAction(*device).has_value();
            case Control::pressSideButton: return pressSideButtonAction(*device).has_value();
            case Control::pressActionButton: return pressActionButtonAction(*device).has_value();
            }
        }
    }
    return localSlotCan(control, slotID);
}

bool PreviewControllers::localSlotCan(Control control, const PreviewSlotID& slotID) const
{
    const auto& group = m_embeddedPreviewController;
    if (!group)
        return false;
    switch (control) {
    case Control::rotate: return group->canSetOrientation(slotID);
    case Control::toggleAppearance: return group->canToggleAppearance(slotID);
    case Control::toggleKeyboard: return group->canToggleKeyboard(slotID);
    case Control::setContentSizeCategory: return group->canSetContentSizeCategory(slotID);
    case Control::toggleIncreaseContrast: return group->canToggleIncreaseContrast(slotID);
    // The app switcher has no action of its own: startLocal opens it with two home presses, so
    // both controls depend on the home action.
    case Control::goHome:
    case Control::openAppSwitcher: {
        const auto device = group->device(slotID);
        return device && navigateHomeAction(*device);
    }
    case Control::lock: {
        const auto device = group->device(slotID);
        return device && lockDeviceAction(*device);
    }
    case Control::activateSiri: return group->canActivateSiri(slotID);
    case Control::pressSideButton: return group->canPressSideButton(slotID);
    case Control::pressActionButton: return group->canPressActionButton(slotID);
    }
    // The cases above all return, so this is reached only by a value the switch does not name.
    return false;
}

void PreviewControllers::sendToServer(
    Control control, const PreviewSlotID& slotID, RotationDirection direction, ContentSizeCategory category)
{
    // The signals are addressed by project ID and go through the controller, so the control is
    // dropped without a message when either is missing. Whether the slot supports the control is
    // decided earlier, in perSlotControl.
    const auto projectID = project().agentProjectID();
    const auto controller = this->controller();
    if (!projectID || !controller)
        return;
    auto& signaling = controller->simulatorSignaling();
    // The direction is read for rotate alone and the category for setContentSizeCategory alone;
    // for the other controls they carry whatever the caller passed.
    switch (control) {
    case Control::rotate: signaling.simulatorRotate(*projectID, slotID, direction); return;
    case Control::setContentSizeCategory: signaling.simulatorSetContentSizeCategory(*projectID, slotID, category); return;
    case Control::toggleAppearance: signaling.simulatorToggleAppearance(*projectID, slotID); return;
    case Control::toggleKeyboard: signaling.simulatorToggleKeyboard(*projectID, slotID); return;
    case Control::toggleIncreaseContrast: signaling.simulatorToggleIncreaseContrast(*projectID, slotID); return;
    case Control::goHome: signaling.simulatorGoHome(*projectID, slotID); return;
    case Control::lock: signaling.simulatorLock(*projectID, slotID); return;
    case Control::activateSiri: signaling.simulatorActivateSiri(*projectID, slotID); return;
    case Control::pressSideButton: signaling.simulatorPressSideButton(*projectID, slotID); return;
    case Control::pressActionButton: signaling.simulatorPressActionButton(*projectID, slotID); return;
    case Control::openAppSwitcher: signaling.simulatorOpenAppSwitcher(*projectID, slotID); return;
    }
}

// The group's own operation for the slot; the slot prints its failures itself.
Task<> PreviewControllers::onGroup(std::shared_ptr<EmbeddedController> group, Control control, PreviewSlotID slotID,
    RotationDirection direction, ContentSizeCategory category)
{
    // The group and the slot ID come by value because startLocal returns without waiting for this
    // work. The five controls handled are the ones startLocal sends here; the default does
    // nothing.
    switch (control) {
    case Control::rotate: co_await group->rotate(direction, slotID); break;
    case Control::toggleAppearance: co_await group->toggleAppearance(slotID); break;
    case Control::toggleKeyboard: co_await group->toggleKeyboard(slotID); break;
    case Control::setContentSizeCategory: co_await group->setContentSizeCategory(category, slotID); break;
    case Control::toggleIncreaseContrast: co_await group->toggleIncreaseContrast(slotID); break;
    default: break;
    }
}

// The hardware buttons act on the group the window holds when the press runs.
Task<> PreviewControllers::onCurrentGroup(QPointer<PreviewControllers> previews, Control control, PreviewSlotID slotID)
{
    if (!previews || !previews->m_embeddedPreviewController)
        co_return;
    // The shared copy is taken before the first wait, so a press can finish even if the window
    // drops or replaces its group in the meantime.
    const auto group = previews->m_embeddedPreviewController;
    switch (control) {
    case Control::lock: co_await group->lock(slotID); break;
    case Control::activateSiri: co_await group->activateSiri(slotID); break;
    case Control::pressSideButton: co_await group->pressSideButton(slotID); break;
    case Control::pressActionButton: co_await group->pressActionButton(slotID); break;
    default: break;
    }
}

void PreviewControllers::startLocal(Control control, const PreviewSlotID& slotID, RotationDirection direction, ContentSizeCategory category)
{
    const auto& group = m_embeddedPreviewController;
    switch (control) {
    case Control::rotate:
    case Control::toggleAppearance:
    case Control::toggleKeyboard:
    case Control::setContentSizeCategory:
    case Control::toggleIncreaseContrast:
        // localSlotCan also answers false for a missing group, so this one check keeps onGroup
        // from getting a null pointer.
        if (localSlotCan(control, slotID))
            detach(onGroup(group, control, slotID, direction, category), actionsLogger());
        return;
    case Control::goHome:
    case Control::openAppSwitcher: {
        // Emptiness passes down the chain: no group gives no device, and no device gives no home
        // action. Once found, the action is copied into the detached task, so the presses no
        // longer need the group.
        const auto device = group ? group->device(slotID) : std::nullopt;
        const auto home = device ? navigateHomeAction(*device) : std::nullopt;
        if (!home)
            return;
        // One press goes home and two open the app switcher; the text passed along tells the two
        // apart in the printed failure.
        if (control == Control::goHome)
            detach(pressHome(*home, 1, "Failed to navigate App Preview home: "), actionsLogger());
        else
            detach(pressHome(*home, 2, "Failed to open App Switcher in App Preview: "), actionsLogger());
        return;
    }
    // These go straight to onCurrentGroup, which looks up the group itself and does nothing
    // without one.
    case Control::lock:
    case Control::activateSiri:
    case Control::pressSideButton:
    case Control::pressActionButton: detach(onCurrentGroup(QPointer(this), control, slotID), actionsLogger()); return;
    }
}

// The public per-slot controls below all come through here and act on every slot of the selected
// tab. Where the project is hosted is read once, so one press treats all its slots the same way.
// Nothing happens while no tab is selected.
void PreviewControllers::perSlotControl(Control control, RotationDirection direction, ContentSizeCategory category)
{
    if (!m_selectedEmbeddedPreviewTab)
        return;
    const bool serverHosted = isServerHosted();
    const auto state = serverHosted ? agentProjectState() : nullptr;
    // In a server's project, a tab with two slots of which one has a reported device sends at most
    // one signal; the other slot is skipped. The device is asked for separately because slotCan
    // alone would fall back to the window's own group when none is known.
    for (const PreviewSlotID& slotID : m_selectedEmbeddedPreviewTab->slotIDs()) {
        if (!serverHosted) {
            startLocal(control, slotID, direction, category);
            continue;
        }
        // A project server's slot is never driven here, not even when the server cannot be asked.
        if (state && reportedDevice(slotID) && slotCan(control, slotID))
            sendToServer(control, slotID, direction, category);
    }
}

void PreviewControllers::refresh()
{
    if (isServerHosted()) {
        const auto projectID = project().agentProjectID();
        if (const auto controller = this->controller(); controller && projectID)
            controller->simulatorSignaling().simulatorRun(*projectID);
        // Returns even when no controller or project ID was found, so a server's project does not
        // start a run in this window instead.
        return;
    }
    // requestRunOn uses its pointer unchecked, so a missing group is turned away here.
    if (m_embeddedPreviewController)
        detach(requestRunOn(m_embeddedPreviewController), actionsLogger());
}

void PreviewControllers::rotate(RotationDirection direction)
{
    perSlotControl(Control::rotate, direction);
}
void PreviewControllers::toggleAppearance()
{
    perSlotControl(Control::toggleAppearance);
}
void PreviewControllers::toggleKeyboard()
{
    perSlotControl(Control::toggleKeyboard);
}
void PreviewControllers::setContentSizeCategory(ContentSizeCategory category)
{
    // The direction only fills the place before the category; nothing reads it for this control.
    perSlotControl(Control::setContentSizeCategory, RotationDirection::left, category);
}
void PreviewControllers::toggleIncreaseContrast()
{
    perSlotControl(Control::toggleIncreaseContrast);
}
void PreviewControllers::goHome()
{
    perSlotControl(Control::goHome);
}
void PreviewControllers::lock()
{
    perSlotControl(Control::lock);
}
void PreviewControllers::activateSiri()
{
    perSlotControl(Control::activateSiri);
}
void PreviewControllers::pressSideButton()
{
    perSlotControl(Control::pressSideButton);
}
void PreviewControllers::pressActionButton()
{
    perSlotControl(Control::pressActionButton);
}
void PreviewControllers::openAppSwitcher()
{
    perSlotControl(Control::openAppSwitcher);
}

std::optional<RunTargetOption> PreviewControllers::xcodeSimulatorRunTarget() const
{
    // What is stored is the target's ID, not the option. The option is looked up on each call in
    // the current list for the Simulator's device family, so it follows both a reload of the
    // targets and a change of the chosen model.
    return run_targets::option(
        run_targets::options(m_externalRunTargets, xcodeSimulatorDeviceFamily()), m_externalRunTargetSelection.xcodeSimulatorTargetID);
}

std::optional<RunTargetOption> PreviewControllers::macRunTarget() const
{
    return run_targets::option(run_targets::macOptions(m_externalRunTargets), m_externalRunTargetSelection.macTargetID);
}

std::optional<RunTargetOption> PreviewControllers::physicalRunTarget(Device::Family family) const
{
    const auto& byFamily = m_externalRunTargetSelection.physicalTargetIDByFamily;
    const auto found = byFamily.find(family);
    // A family without a stored choice passes nullopt, which leaves the outcome to
    // run_targets::option.
    return run_targets::option(
        run_targets::options(m_externalRunTargets, family), found == byFamily.end() ? std::nullopt : std::optional(found->second));
}

Task<> PreviewControllers::runOnSimulatorApp(QPointer<PreviewControllers> previews, std::stop_token stop)
{
    if (!previews)
        co_return;
    std::optional<BuildSettings::Source> source = co_await previews->buildSettingsSource(stop);
    // The controllers may have been destroyed while the build source was worked out, so the
    // pointer is checked again before any member is read. An empty source means there is nothing
    // to build.
    if (!previews || !source)
        co_return;
    // Group and project are read after the wait, so the run uses what the window holds by then.
    // Both are local copies, which last through the build without relying on the members.
    const auto group = previews->m_xcodeSimPreviewController;
    const auto project = previews->buildProject();
    if (!group || !project)
        co_return;
    co_await group->buildAndRun(std::move(*source), *project, previews->xcodeSimulatorRunTarget(), RunTrigger::manual, std::nullopt, stop);
}

Task<> PreviewControllers::runOnMac(QPointer<PreviewControllers> previews, std::stop_token stop)
{
    // Without a group the build source is not even worked out.
    if (!previews || !previews->m_macPreviewController)
        co_return;
    // The group is taken before the wait, unlike in runOnSimulatorApp, so the group just checked
    // is the one that runs. The project and the run target are still read afterwards.
    const auto group = previews->m_macPreviewController;
    std::optional<BuildSettings::Source> source = co_await previews->buildSettingsSource(stop);
    if (!previews || !source)
        co_return;
    const auto project = previews->buildProject();
    if (!project)
        co_return;
    co_await group->buildAndRun(std::move(*source), *project, previews->macRunTarget(), RunTrigger::manual, std::nullopt, stop);
}

Task<> PreviewControllers::stopSimulatorApp(QPointer<PreviewControllers> previews, std::stop_token stop)
{
    if (!previews)
        co_return;
    // The local shared pointer keeps the group alive until the stop is done, even if
    // configurePreviewControllers replaces the member while it waits.
    if (const auto group = previews->m_xcodeSimPreviewController)
        co_await group->stop(stop);
}

void PreviewControllers::stopMac()
{
    // stopOn does not check its pointer, so without a Mac group no task is started.
    if (m_macPreviewController)
        detach(stopOn(m_macPreviewController), actionsLogger());
}

void PreviewControllers::stopDevice()
{
    // Needs no check here, because stopDeviceRun itself ends quietly when there is no device
    // group.
    detach(stopDeviceRun(QPointer(this)), actionsLogger());
}

} // namespace vorlix
