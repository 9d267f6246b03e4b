// The Project menu over the bundles a project window publishes: which entries "Run on…" lists
// for the project's platforms and connected devices, their titles while runs build or run, the
// Simulator app's device models, and when the distribution and settings entries can be chosen.
#include "MenuItemLookup.h"

#include "App/Menus/VorlixCommands.h"

#include "Base/Settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix {
namespace {

// The id ends up in the menu entry's id and the name in its title: a device with id "a" and name
// "Alpha" is looked up as "project.device.a" and reads "Alpha" or "Stop Alpha".
ConnectedDevice device(const std::string& id, const std::string& name, Device::Family family)
{
    ConnectedDevice made;
    made.id = id;
    made.name = name;
    made.family = family;
    return made;
}

// Each call draws a random id, so two models with the same name and family are still different
// ones. A test that looks up a model's row must keep the value it made and build the row's id from
// it.
DeviceModel model(const std::string& name, Device::Family family)
{
    return DeviceModel { Device::ID { UUID::random() }, name, family };
}

// The source is an agent project unless a test says otherwise; std::nullopt stands for a new
// project that has no source yet. Fields not set here keep the bundle's own defaults.
ProjectMenuActions project(SupportedPlatforms platforms, std::optional<ProjectSource> source = ProjectSource::agent)
{
    ProjectMenuActions actions;
    actions.supportedPlatforms = platforms;
    actions.projectSource = source;
    return actions;
}

class ProjectMenu : public ::testing::Test {
protected:
    // The values are taken over by move, so a test must finish filling its bundles before calling
    // this. The defaults live in memory, which keeps stored settings from changing the result.
    std::vector<Menu> menus(FocusedValues values)
    {
        VorlixCommands::Environment environment;
        environment.defaults = UserDefaults::makeInMemory();
        // The commands object is a temporary that is gone once this returns, while the tests call
        // the entries' actions later. Those actions must therefore own what they use and not point
        // back into it.
        return VorlixCommands(std::move(environment), std::move(values)).menus();
    }
    // Finds an entry at any depth by its id alone, a top entry like "project.runOn" as well as one
    // inside its submenu. The result is a reference, so the built menus are kept in a local, or
    // the entry is read within the same expression.
    static const MenuItem& item(const std::vector<Menu>& menus, std::string_view id) { return test::menuItem(menus, id); }
    // Gathers the direct children only, separators included, in menu order. Comparing the result
    // with a vector therefore checks the order and the absence of extra entries too.
    static std::vector<std::string> ids(const MenuItem& menu)
    {
        std::vector<std::string> shown;
        for (const auto& entry : menu.items)
            shown.push_back(entry.id);
        return shown;
    }
    // A failed ASSERT leaves only this helper, not the test that called it. The action is then
    // skipped and nothing is noted, so a later comparison of the noted calls fails as well.
    void choose(const std::vector<Menu>& built, std::string_view id)
    {
        const MenuItem& entry = item(built, id);
        ASSERT_TRUE(entry.isEnabled) << id;
        entry.action();
    }
    // Bundles whose every action notes its name.
    FocusedValues runnable(SupportedPlatforms platforms)
    {
        FocusedValues values;
        values.projectMenuActions = project(platforms);
        // The name is copied into each action, but the fixture is captured by pointer: the actions
        // write into m_called and may only be called while the test object lives.
        const auto note = [this](std::string name) { return [this, name] { m_called.push_back(name); }; };
        XcodeSimulatorPreviewMenuActions simulator;
        simulator.run = note("simulator.run");
        simulator.stop = note("simulator.stop");
        values.xcodeSimulatorPreviewMenuActions = simulator;
        MacPreviewMenuActions mac;
        mac.run = note("mac.run");
        mac.stop = note("mac.stop");
        values.macPreviewMenuActions = mac;
        PhysicalPreviewMenuActions devices;
        // Notes the name of the device it was handed, so a test can tell that the entry passed its
        // own device and not just any connected one.
        devices.run = [this](ConnectedDevice chosen) { m_called.push_back("device.run " + chosen.name); };
        devices.stop = note("device.stop");
        values.physicalPreviewMenuActions = devices;
        return values;
    }

    // The calls in the order they were made. The fixture is built once per test and not once per
    // table row, so loops that check this clear it at the start of each case.
    std::vector<std::string> m_called;
};

TEST_F(ProjectMenu, WithoutAWindowEverythingIsDisabledAndAnIPhoneProjectsEntriesAreListed)
{
    const auto built = menus({});
    const MenuItem& runOn = item(built, "project.runOn");
    EXPECT_EQ(runOn.title, "Run on…");
    EXPECT_FALSE(runOn.isEnabled);
    // With no project to ask, the list falls back to what an iPhone project would show: the
    // simulator alone, with no Mac entry and no devices.
    EXPECT_EQ(ids(runOn), std::vector<std::string> { "project.xcodeSimulator" });
    const MenuItem& simulator = item(built, "project.xcodeSimulator");
    EXPECT_EQ(simulator.symbol, "iphone");
    EXPECT_EQ(ids(simulator), (std::vector<std::string> { "project.xcodeSimulator.run", "project.xcodeSimulator.separator" }))
        << "no picker without the bundle";
    EXPECT_FALSE(item(built, "project.xcodeSimulator.run").isEnabled);
    EXPECT_FALSE(item(built, "project.distributeApp").isEnabled);
    EXPECT_FALSE(item(built, "project.projectSettings").isEnabled);
    // Choosing a disabled entry all the same does nothing.
    item(built, "project.distributeApp").action();
    // Calls the action directly because choose() would stop at the disabled entry. A disabled
    // entry must still carry something callable, even with no bundle behind it.
    item(built, "project.xcodeSimulator.run").action();
}

TEST_F(ProjectMenu, RunOnListsTheDestinationsOfTheProjectsPlatformsFamilyByFamily)
{
    // The four flags stand for iPhone, iPad, Mac and watch, in that order: "Mac only" sets just
    // the third.
    const struct {
        const char* name;
        SupportedPlatforms platforms;
        std::vector<std::string> entries;
    } cases[] = {
        { "Mac only", SupportedPlatforms(false, false, true, false), { "project.mac" } },
        { "iPhone and watch", SupportedPlatforms(true, false, false, true),
            { "project.xcodeSimulator", "project.device.phone", "project.device.watch" } },
        { "iPad and Mac", SupportedPlatforms(false, true, true, false), { "project.xcodeSimulator", "project.mac", "project.device.pad" } },
        { "everything", SupportedPlatforms(true, true, true, true),
            { "project.xcodeSimulator", "project.mac", "project.device.phone", "project.device.pad", "project.device.watch" } },
    };
    for (const auto& c : cases) {
        // Every case gets the same three devices, one per family, so the shorter lists also show
        // that devices of unsupported families are left out. "iPad and Mac" keeps
        // "project.device.pad" and drops the phone and the watch.
        auto values = runnable(c.platforms);
        // Listed watch first: the menu puts the families in their own order.
        values.physicalPreviewMenuActions->devices = { device("watch", "Wrist", Device::Family::watch),
            device("pad", "Tablet", Device::Family::ipad), device("phone", "Pocket", Device::Family::iphone) };
        const auto built = menus(std::move(values));
        const MenuItem& runOn = item(built, "project.runOn");
        EXPECT_TRUE(runOn.isEnabled) << c.name;
        EXPECT_EQ(ids(runOn), c.entries) << c.name;
    }
    // A project with no platform at all cannot run.
    EXPECT_FALSE(item(menus(runnable(SupportedPlatforms())), "project.runOn").isEnabled);
}

TEST_F(ProjectMenu, EntriesTurnIntoTheirStopFormWhileTheirRunBuildsOrRuns)
{
    // Only building and running count as something to stop. Preparing a device, a spent budget and
    // an error all keep the run form, so choosing the entry then starts a run.
    const struct {
        RunStatus status;
        bool stops;
    } cases[] = {
        { RunStatus::idle(), false },
        { RunStatus::preparingDevice(), false },
        { RunStatus::limitedByBudget(), false },
        { RunStatus::building(), true },
        { RunStatus::running(), true },
        { RunStatus::error("failed", RunStatus::ErrorKind::build), false },
    };
    for (const auto& c : cases) {
        m_called.clear();
        auto values = runnable(SupportedPlatforms(true, false, true, false));
        values.xcodeSimulatorPreviewMenuActions->status = c.status;
        values.macPreviewMenuActions->status = c.status;
        values.physicalPreviewMenuActions->status = c.status;
        values.physicalPreviewMenuActions->devices
            = { device("a", "Alpha", Device::Family::iphone), device("b", "Beta", Device::Family::iphone) };
        // The devices share one status, so the active device decides which entry it applies to.
        // With Alpha active and the status running, Alpha turns into "Stop Alpha" while Beta keeps
        // its plain title and still runs.
        values.physicalPreviewMenuActions->activeDevice = device("a", "Alpha", Device::Family::iphone);
        const auto built = menus(std::move(values));
        const int label = static_cast<int>(c.status.statusCase());
        EXPECT_EQ(item(built, "project.xcodeSimulator.run").title, c.stops ? "Stop" : "Run") << label;
        EXPECT_EQ(item(built, "project.mac").title, c.stops ? "Stop My Mac" : "My Mac") << label;
        EXPECT_EQ(item(built, "project.device.a").title, c.stops ? "Stop Alpha" : "Alpha") << label;
        EXPECT_EQ(item(built, "project.device.b").title, "Beta") << "only the active device stops";
        choose(built, "project.xcodeSimulator.run");
        choose(built, "project.mac");
        choose(built, "project.device.a");
        choose(built, "project.device.b");
        // The order follows the four choices above. In the building case they give simulator.stop,
        // mac.stop, device.stop and then "device.run Beta"; the stop action takes no device, so
        // its note has no name.
        const std::vector<std::string> expected = c.stops
            ? std::vector<std::string> { "simulator.stop", "mac.stop", "device.stop", "device.run Beta" }
            : std::vector<std::string> { "simulator.run", "mac.run", "device.run Alpha", "device.run Beta" };
        EXPECT_EQ(m_called, expected) << label;
    }
}

TEST_F(ProjectMenu, TheSimulatorAppsDeviceModelsAreChosenInlineThroughTheBundle)
{
    const DeviceModel phone = model("iPhone 17", Device::Family::iphone);
    const DeviceModel pad = model("iPad Air", Device::Family::ipad);
    std::vector<std::optional<DeviceModel>> chosen;
    // Builds the menus for one state of the simulator's picker. The select action writes to the
    // chosen list by reference, so that list is declared first and outlives the menus.
    const auto withModels = [&](std::vector<DeviceModel> devices, bool loading, std::optional<DeviceModel> selected, bool canSelect) {
        auto values = runnable(SupportedPlatforms(true, true, false, false));
        // This reference points into the values, so all changes through it must come before they
        // are moved into menus() below.
        auto& simulator = *values.xcodeSimulatorPreviewMenuActions;
        simulator.devices = std::move(devices);
        simulator.isLoading = loading;
        simulator.selectedModel = std::move(selected);
        // Without this the select action stays unset, which is what makes the model rows disabled
        // in the last part of the test.
        if (canSelect)
            simulator.selectModel = [&](std::optional<DeviceModel> model) { chosen.push_back(std::move(model)); };
        return menus(std::move(values));
    };
    // Model rows are keyed by the model's id and not by its name, so models that share a name
    // would still get separate entries.
    const std::string phoneID = "project.xcodeSimulator.device." + phone.id.description();
    const std::string padID = "project.xcodeSimulator.device." + pad.id.description();

    // Loading with nothing yet, and nothing at all.
    for (const bool loading : { true, false }) {
        // A select action is supplied in both rounds, so the placeholder row is disabled because
        // there is no model to pick and not because selecting is impossible.
        const auto built = withModels({}, loading, std::nullopt, true);
        const MenuItem& row = item(built, "project.xcodeSimulator.devices.none");
        EXPECT_EQ(row.title, loading ? "Loading devices…" : "No devices available");
        EXPECT_FALSE(row.isEnabled);
    }

    // Still loading with models: the picker already, the selected one checked.
    auto built = withModels({ phone, pad }, true, pad, true);
    EXPECT_EQ(ids(item(built, "project.xcodeSimulator")),
        (std::vector<std::string> { "project.xcodeSimulator.run", "project.xcodeSimulator.separator", phoneID, padID }));
    EXPECT_FALSE(item(built, phoneID).isChecked);
    EXPECT_TRUE(item(built, padID).isChecked);
    EXPECT_EQ(item(built, phoneID).title, "iPhone 17");
    // The project supports iPhone and iPad, which alone would give the combined symbol; the
    // selected iPad replaces it.
    EXPECT_EQ(item(built, "project.xcodeSimulator").symbol, "ipad.gen2.landscape");
    // Choosing only reports the model through the bundle. The menus already built do not change,
    // and a new check mark needs menus built from a new selection.
    choose(built, phoneID);
    EXPECT_EQ(chosen, (std::vector<std::optional<DeviceModel>> { phone }));

    // A selection that is no longer listed checks nothing; its family still picks the symbol.
    built = withModels({ phone }, false, model("Watch Ultra", Device::Family::watch), true);
    EXPECT_FALSE(item(built, phoneID).isChecked);
    EXPECT_EQ(item(built, "project.xcodeSimulator").symbol, "applewatch");

    // Without a way to select, the models are listed but cannot be chosen.
    built = withModels({ phone, pad }, false, std::nullopt, false);
    EXPECT_FALSE(item(built, phoneID).isEnabled);
    EXPECT_FALSE(item(built, padID).isEnabled);
}

TEST_F(ProjectMenu, TheSimulatorSubmenusSymbolFollowsTheSelectedModelElseThePlatforms)
{
    // The first five rows have a selection, and it wins over the platforms: an iPhone model in an
    // iPad-only project gives "iphone". The last four fall back to the platforms, where iPhone and
    // iPad together give the combined symbol, iPhone comes before watch, and an iPad alone gets
    // "ipad.landscape", unlike a selected iPad.
    const struct {
        std::optional<Device::Family> selected;
        SupportedPlatforms platforms;
        std::string_view symbol;
    } cases[] = {
        { Device::Family::any, SupportedPlatforms(true, false, false, false), "ipad.landscape.and.iphone" },
        { Device::Family::iphone, SupportedPlatforms(false, true, false, false), "iphone" },
        { Device::Family::ipad, SupportedPlatforms(true, false, false, false), "ipad.gen2.landscape" },
        { Device::Family::watch, SupportedPlatforms(true, false, false, false), "applewatch" },
        { Device::Family::unknown, SupportedPlatforms(true, false, false, false), "questionmark.square.dashed" },
        { std::nullopt, SupportedPlatforms(true, true, false, false), "ipad.landscape.and.iphone" },
        { std::nullopt, SupportedPlatforms(true, false, false, true), "iphone" },
        { std::nullopt, SupportedPlatforms(false, true, false, false), "ipad.landscape" },
        { std::nullopt, SupportedPlatforms(false, false, true, true), "applewatch" },
    };
    for (const auto& c : cases) {
        auto values = runnable(c.platforms);
        if (c.selected)
            values.xcodeSimulatorPreviewMenuActions->selectedModel = model("Model", *c.selected);
        // The menus are a temporary here. They live until the end of the full expression, which is
        // long enough to read and compare the symbol.
        EXPECT_EQ(item(menus(std::move(values)), "project.xcodeSimulator").symbol, c.symbol) << c.symbol;
    }
}

TEST_F(ProjectMenu, DistributionAndSettingsWaitForAnIdleProjectOutsideRestoreMode)
{
    // Platforms matter to distribution only, and only for agent projects: without any, an agent
    // project can still open its settings, while a classic one can do both. A project with no
    // source can do neither, even when idle and with a platform chosen.
    const struct {
        const char* name;
        std::optional<ProjectSource> source;
        SupportedPlatforms platforms;
        MessageSendState sendState;
        bool restoring;
        bool distribute;
        bool settings;
    } cases[] = {
        { "idle agent project", ProjectSource::agent, SupportedPlatforms(true, false, false, false), MessageSendState::idle, false, true,
            true },
        { "sending", ProjectSource::agent, SupportedPlatforms(true, false, false, false), MessageSendState::sending, false, false, false },
        { "restore mode", ProjectSource::classic, SupportedPlatforms(true, false, false, false), MessageSendState::idle, true, false,
            false },
        { "agent project without platforms", ProjectSource::agent, SupportedPlatforms(), MessageSendState::idle, false, false, true },
        { "classic project without platforms", ProjectSource::classic, SupportedPlatforms(), MessageSendState::idle, false, true, true },
        { "new project", std::nullopt, SupportedPlatforms(true, false, false, false), MessageSendState::idle, false, false, false },
    };
    for (const auto& c : cases) {
        m_called.clear();
        FocusedValues values;
        // Only the project bundle is published, so these two entries must not depend on the
        // bundles for running.
        values.projectMenuActions = project(c.platforms, c.source);
        values.projectMenuActions->messageSendState = c.sendState;
        values.projectMenuActions->isRestoreModeActive = c.restoring;
        values.projectMenuActions->distributeApp = [this] { m_called.push_back("distributeApp"); };
        values.projectMenuActions->viewProjectSettings = [this] { m_called.push_back("viewProjectSettings"); };
        const auto built = menus(std::move(values));
        EXPECT_EQ(item(built, "project.distributeApp").isEnabled, c.distribute) << c.name;
        EXPECT_EQ(item(built, "project.projectSettings").isEnabled, c.settings) << c.name;
        // Both entries are chosen only where both are enabled, since choose() fails on a disabled
        // one. The case with settings alone checks just the enabled flags.
        if (c.distribute && c.settings) {
            choose(built, "project.distributeApp");
            choose(built, "project.projectSettings");
            EXPECT_EQ(m_called, (std::vector<std::string> { "distributeApp", "viewProjectSettings" })) << c.name;
        }
    }
    // Read from menus without a window, so the shortcuts are there even while their entries are
    // disabled. Qt maps ControlModifier to the Command key on macOS.
    const auto built = menus({});
    EXPECT_EQ(item(built, "project.distributeApp").shortcut, QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_D));
    EXPECT_EQ(item(built, "project.projectSettings").shortcut, QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Comma));
}

} // namespace
} // namespace vorlix
