// The Project menu: running the window in front's project on the Simulator app, this machine or
// a connected device (and stopping that run), and its distribution and settings sheets.
#include "App/Menus/VorlixCommands.h"

#include "BuildPipeline/Run/RunTargetOption.h"

#include <algorithm>

namespace vorlix {

namespace {

// Building counts as active too, so an entry already offers to stop before the app has started.
bool isActive(const RunStatus& status)
{
    return status.isBuilding() || status.isRunning();
}

// An absent bundle counts as idle, so the entries built from it read as offers to run.
template<class Bundle>
bool isActive(const std::optional<Bundle>& bundle)
{
    return bundle && isActive(bundle->status);
}

// Stops the bundle's run while it is active, else starts one; the bundle as last built.
template<class Bundle>
MenuAction runOrStop(std::shared_ptr<const FocusedValues> focused, std::optional<Bundle> FocusedValues::*bundle, bool stops)
{
    // The direction is fixed when the menu is built, so choosing an entry does what its title said
    // even if the run has changed state since. The closure shares ownership of the focused values,
    // which keeps the bundle alive for as long as the entry exists.
    return [focused = std::move(focused), bundle, stops] {
        const auto& actions = (*focused).*bundle;
        if (!actions)
            return;
        if (const MenuAction& action = stops ? actions->stop : actions->run)
            action();
    };
}

// Without a window in front the menu still lists what an iPhone project would offer.
SupportedPlatforms menuPlatforms(const FocusedValues& focused)
{
    // canRun is false in that case, since it needs the same bundle, so this fallback decides only
    // what is listed and never what can be chosen.
    return focused.projectMenuActions ? focused.projectMenuActions->supportedPlatforms : SupportedPlatforms(true, false, false, false);
}

std::string_view familySymbol(Device::Family family)
{
    // Unknown leaves the switch for the fallback symbol, as would a value outside the enumerators.
    // With no default label, compilers can warn when a new family is not handled here.
    switch (family) {
    case Device::Family::any: return "ipad.landscape.and.iphone";
    case Device::Family::iphone: return "iphone";
    case Device::Family::ipad: return "ipad.gen2.landscape";
    case Device::Family::watch: return "applewatch";
    case Device::Family::unknown: break;
    }
    return "questionmark.square.dashed";
}

std::string_view xcodeSimulatorSymbol(const FocusedValues& focused, const SupportedPlatforms& platforms)
{
    const auto& bundle = focused.xcodeSimulatorPreviewMenuActions;
    // A chosen model decides the symbol ahead of the platforms: with a watch selected the submenu
    // shows a watch even if the project also supports iPhone.
    if (bundle && bundle->selectedModel)
        return familySymbol(bundle->selectedModel->family);
    // The pair is tested before either platform alone, or a project for both would get the plain
    // iPhone symbol. The watch symbol is reached only when neither iPhone nor iPad is supported.
    if (platforms.iPhone && platforms.iPad)
        return "ipad.landscape.and.iphone";
    if (platforms.iPhone)
        return "iphone";
    if (platforms.iPad)
        return "ipad.landscape";
    if (platforms.watchOS)
        return "applewatch";
    return "iphone";
}

// The Simulator app's device models drawn inline: a row per model, the selected one checked.
std::vector<MenuItem> devicePickerEntries(const std::shared_ptr<const FocusedValues>& focused, bool canRun)
{
    // The caller must have checked that the bundle is present, as xcodeSimulatorMenu() does: it is
    // dereferenced here without a test.
    const auto& bundle = *focused->xcodeSimulatorPreviewMenuActions;
    std::vector<MenuItem> entries;
    // An empty list still gets one row, disabled and without an action, that tells a list still
    // loading from one that is really empty.
    if (bundle.devices.empty()) {
        entries.push_back(MenuItem::command(
            "project.xcodeSimulator.devices.none", bundle.isLoading ? "Loading devices…" : "No devices available", "", {}, false, {}));
        return entries;
    }
    const bool enabled = canRun && bundle.selectModel;
    entries.reserve(bundle.devices.size());
    for (const DeviceModel& model : bundle.devices) {
        // The closure keeps only the model's id and looks it up among the bundle's devices when
        // chosen. If the id is not found, nothing is selected.
        MenuItem entry = MenuItem::command(
            "project.xcodeSimulator.device." + model.id.description(), model.name, "", {}, enabled, [focused, id = model.id] {
                const auto& actions = focused->xcodeSimulatorPreviewMenuActions;
                if (!actions || !actions->selectModel)
                    return;
                // The model as the bundle lists it when chosen, not as it was drawn.
                const auto chosen = std::ranges::find(actions->devices, id, &DeviceModel::id);
                if (chosen != actions->devices.end())
                    actions->selectModel(*chosen);
            });
        entry.kind = MenuItem::Kind::choice;
        // The selection is optional, and an empty one equals no model, so without a selection no
        // row is checked.
        entry.isChecked = bundle.selectedModel == model;
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

Menu VorlixCommands::projectMenu() const
{
    const auto focused = m_focused;
    const auto& bundle = m_focused->projectMenuActions;
    // Running needs both a project source and at least one platform. The result is handed down to
    // runOnMenu() and from there to each entry that starts or stops a run.
    const bool canRun = bundle && bundle->projectSource && bundle->supportedPlatforms.hasAnyPlatform();
    // The settings are held back while a message is being sent or restore mode is active.
    // Platforms play no part, so a project with none can still open its settings while it cannot
    // run.
    const bool settingsEnabled
        = bundle && bundle->messageSendState == MessageSendState::idle && bundle->projectSource && !bundle->isRestoreModeActive;
    // settingsEnabled must come first: it proves that the bundle and its project source are there
    // before both are dereferenced. A classic project can be distributed with no platform listed,
    // any other kind needs at least one.
    const bool distributeEnabled
        = settingsEnabled && (*bundle->projectSource == ProjectSource::classic || bundle->supportedPlatforms.hasAnyPlatform());

    Menu menu { "project", "Project", {} };
    menu.items.reserve(4);
    menu.items.push_back(runOnMenu(canRun));
    menu.items.push_back(MenuItem::separator("project.separator"));
    menu.items.push_back(MenuItem::command("project.distributeApp", "Distribute App…", "appstore",
        QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_D), distributeEnabled, [focused] {
            if (focused->projectMenuActions && focused->projectMenuActions->distributeApp)
                focused->projectMenuActions->distributeApp();
        }));
    menu.items.push_back(MenuItem::command("project.projectSettings", "Project Settings…", "gearshape",
        QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Comma), settingsEnabled, [focused] {
            if (focused->projectMenuActions && focused->projectMenuActions->viewProjectSettings)
                focused->projectMenuActions->viewProjectSettings();
        }));
    return menu;
}

MenuItem VorlixCommands::runOnMenu(bool canRun) const
{
    const auto focused = m_focused;
    const SupportedPlatforms platforms = menuPlatforms(*m_focused);
    MenuItem menu = MenuItem::submenu("project.runOn", "Run on…", "macbook.and.iphone");
    menu.isEnabled = canRun;
    if (platforms.includesSimulatorPlatform())
        menu.items.push_back(xcodeSimulatorMenu(canRun));

    if (platforms.macOS) {
        // One entry serves both directions: its id stays the same while the title and the action
        // switch together on this flag.
        const bool macActive = isActive(m_focused->macPreviewMenuActions);
        menu.items.push_back(MenuItem::command("project.mac", macActive ? "Stop My Mac" : "My Mac", "", {}, canRun,
            runOrStop(focused, &FocusedValues::macPreviewMenuActions, macActive)));
    }

    // Only connected devices follow. A project for macOS alone ends here, with "My Mac" as its
    // single entry.
    if (!platforms.includesSimulatorPlatform())
        return menu;
    const auto& devices = m_focused->physicalPreviewMenuActions;
    if (!devices)
        return menu;
    const bool devicesActive = isActive(devices->status);
    // Devices are grouped by family in the order this list gives, and keep the bundle's order
    // within a family. If the list is iPhone then iPad, an iPad connected before an iPhone is
    // still drawn after it. A device whose family is not in the list gets no entry.
    for (const Device::Family family : previewDeviceFamilies(platforms)) {
        for (const ConnectedDevice& device : devices->devices) {
            if (device.family != family)
                continue;
            // Only the device that carries the active run offers to stop it. The others keep their
            // plain names and still offer a run.
            const bool stops = devicesActive && devices->activeDevice && devices->activeDevice->id == device.id;
            // The closure holds a copy of the device, so a run gets it as it was drawn, with no
            // new lookup by id as the simulator models have.
            menu.items.push_back(MenuItem::command(
                "project.device." + device.id, stops ? "Stop " + device.name : device.name, "", {}, canRun, [focused, stops, device] {
                    const auto& actions = focused->physicalPreviewMenuActions;
                    if (!actions)
                        return;
                    if (stops) {
                        if (actions->stop)
                            actions->stop();
                    } else if (actions->run) {
                        actions->run(device);
                    }
                }));
        }
    }
    return menu;
}

MenuItem VorlixCommands::xcodeSimulatorMenu(bool canRun) const
{
    const auto focused = m_focused;
    const auto& bundle = m_focused->xcodeSimulatorPreviewMenuActions;
    // This covers the absent bundle as well: the first entry then reads "Run", and runOrStop()
    // does nothing when called.
    const bool active = isActive(bundle);
    MenuItem menu
        = MenuItem::submenu("project.xcodeSimulator", "Xcode Simulator", xcodeSimulatorSymbol(*m_focused, menuPlatforms(*m_focused)));
    menu.isEnabled = canRun;
    menu.items.push_back(MenuItem::command("project.xcodeSimulator.run", active ? "Stop" : "Run", "", {}, canRun,
        runOrStop(focused, &FocusedValues::xcodeSimulatorPreviewMenuActions, active)));
    menu.items.push_back(MenuItem::separator("project.xcodeSimulator.separator"));
    // devicePickerEntries() relies on this test. Without a bundle the submenu ends after the
    // separator.
    if (bundle) {
        for (auto& entry : devicePickerEntries(focused, canRun))
            menu.items.push_back(std::move(entry));
    }
    return menu;
}

} // namespace vorlix
