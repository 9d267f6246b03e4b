// The list of places the user's app runs outside the window, each with its Run and Stop.
#include "App/RunTargets/ExternalRunnerToolbarPopover.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using DeviceFamily = Device::Family;
using Inputs = ExternalRunnerToolbarPopover::Inputs;

// The flags stand for iPhone, iPad, Mac and watch, in that order.
const SupportedPlatforms popoverIPhoneOnly(true, false, false, false);
const SupportedPlatforms popoverMacOnly(false, false, true, false);

// Makes a paired device whose udid is derived from its identifier, "p1" giving "udid-p1". The name
// is what the popover uses to label the device's row, so tests look the row up by it.
ConnectedDevice connectedDevice(std::string id, std::string name, DeviceFamily family)
{
    ConnectedDevice connected;
    connected.id = id;
    connected.udid = "udid-" + id;
    connected.name = std::move(name);
    connected.modelName = family == DeviceFamily::watch ? "Apple Watch Series 9" : "iPhone 15";
    connected.family = family;
    connected.isPaired = true;
    return connected;
}

// The name differs from the identifier, "Phone" against "Phone App", so a test can tell the text a
// menu shows from the value it hands back.
RunTargetOption appTarget(std::string id, SupportedPlatforms platforms)
{
    return RunTargetOption { id, id + " App", "app.vorlix." + id, platforms, "com.apple.product-type.application" };
}

// Counts of every action the rows can call.
struct RowCalls {
    int simulatorRun = 0, simulatorStop = 0, macRun = 0, macStop = 0, deviceStop = 0, refresh = 0;
    // Identifiers are kept instead of a count, so a test can see which device was asked to run.
    std::vector<std::string> deviceRuns;
    // An empty optional can be recorded too, because choosing no target is a valid choice.
    std::vector<std::optional<std::string>> simulatorTargets, macTargets;
    std::vector<std::pair<DeviceFamily, std::optional<std::string>>> deviceTargets;
};

// Fills in every action so that a test can take one away by setting it to null. The closures hold
// a reference to the counters, which therefore have to outlive any popover made from these inputs.
// No devices or targets are set, so tests add those they need.
Inputs popoverInputs(SupportedPlatforms platforms, RowCalls& calls)
{
    Inputs in;
    in.supportedPlatforms = platforms;
    in.canRun = true;
    auto& simulator = in.xcodeSimulatorPreviewMenuActions;
    simulator.supportedPlatforms = platforms;
    simulator.run = [&calls] { ++calls.simulatorRun; };
    simulator.stop = [&calls] { ++calls.simulatorStop; };
    // Choosing a model is not counted, but the action is present so the row has one to offer.
    simulator.selectModel = [](std::optional<DeviceModel>) {};
    simulator.selectTarget = [&calls](std::optional<std::string> id) { calls.simulatorTargets.push_back(id); };
    auto& mac = in.macPreviewMenuActions;
    mac.run = [&calls] { ++calls.macRun; };
    mac.stop = [&calls] { ++calls.macStop; };
    mac.selectTarget = [&calls](std::optional<std::string> id) { calls.macTargets.push_back(id); };
    auto& physical = in.physicalPreviewMenuActions;
    physical.run = [&calls](ConnectedDevice d) { calls.deviceRuns.push_back(d.id); };
    physical.stop = [&calls] { ++calls.deviceStop; };
    physical.selectTarget = [&calls](DeviceFamily f, std::optional<std::string> id) { calls.deviceTargets.emplace_back(f, id); };
    in.embeddedPreviewMenuActions.refresh = [&calls] { ++calls.refresh; };
    return in;
}

// Gives the row names in the order the boxes were added. Labels have to be filtered out because
// QLabel derives from QFrame, and the header would otherwise be listed as a row. The search stops
// at direct children, so frames inside a row do not count.
QStringList rowBoxes(const ExternalRunnerToolbarPopover& popover)
{
    QStringList names;
    for (const QFrame* box : popover.widget()->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        if (!qobject_cast<const QLabel*>(box))
            names << box->objectName();
    return names;
}

// Finds a row by its object name, which is its full title, such as "My Mac" or a device's name.
// The result is null when there is no such row.
QWidget* rowBox(const ExternalRunnerToolbarPopover& popover, const QString& name)
{
    return popover.widget()->findChild<QFrame*>(name, Qt::FindDirectChildrenOnly);
}

// The button keeps the object name "Run" while it acts as Stop, so this finds it in either state.
// Placeholder rows have no such button and give null, as does a row that does not exist.
QToolButton* runButton(const ExternalRunnerToolbarPopover& popover, const QString& row)
{
    QWidget* found = rowBox(popover, row);
    return found ? found->findChild<QToolButton*>("Run") : nullptr;
}

TEST(ExternalRunnerToolbarPopover, ListsTheDestinationsOfEachPlatformSet)
{
    RowCalls calls;
    // Devices appear by family in the order iPhone, iPad, watch, whatever order they arrive in:
    // the last case passes the watch first and still lists it at the end. Two phones keep their
    // own order. A supported family without a device gets a placeholder, while an unsupported one
    // gets nothing, so the Mac-only app hides the connected phone.
    const struct {
        const char* name;
        SupportedPlatforms platforms;
        std::vector<ConnectedDevice> devices;
        QStringList rows;
    } cases[] = {
        { "Mac only: the Mac box alone", popoverMacOnly, { connectedDevice("p", "Pat's iPhone", DeviceFamily::iphone) }, { "My Mac" } },
        { "iPhone and watch with nothing connected: two placeholders, iPhone first", SupportedPlatforms(true, false, false, true), {},
            { "App Preview", "Xcode Simulator", "No iPhone Connected", "No Apple Watch Connected" } },
        { "no platform: the header alone", SupportedPlatforms(false, false, false, false), {}, {} },
        { "devices in their family's place, one box each", SupportedPlatforms(true, true, true, true),
            { connectedDevice("w", "Wrist", DeviceFamily::watch), connectedDevice("a", "Ann's iPhone", DeviceFamily::iphone),
                connectedDevice("b", "Bo's iPhone", DeviceFamily::iphone) },
            { "App Preview", "Xcode Simulator", "My Mac", "Ann's iPhone", "Bo's iPhone", "No iPad Connected", "Wrist" } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Inputs in = popoverInputs(each.platforms, calls);
        in.physicalPreviewMenuActions.devices = each.devices;
        const ExternalRunnerToolbarPopover popover(in);
        EXPECT_EQ(rowBoxes(popover), each.rows);
        const auto* header = popover.widget()->findChild<QLabel*>("header");
        ASSERT_TRUE(header);
        EXPECT_EQ(header->text(), "Launch app on…");
    }
}

TEST(ExternalRunnerToolbarPopover, APlaceholderTellsWhatToConnectAndOffersNoButton)
{
    RowCalls calls;
    const ExternalRunnerToolbarPopover popover(popoverInputs(SupportedPlatforms(true, false, false, true), calls));
    const struct {
        const char* row;
        const char* hint;
        const char* symbol;
    } cases[] = {
        { "No iPhone Connected", "Connect your iPhone to launch your app on it", "iphone.slash" },
        { "No Apple Watch Connected", "Connect your Apple Watch to launch your app on it", "applewatch.slash" },
    };
    for (const auto& each : cases) {
        QWidget* placeholder = rowBox(popover, each.row);
        ASSERT_TRUE(placeholder) << each.row;
        EXPECT_EQ(placeholder->findChild<QLabel*>("hint")->text(), each.hint);
        EXPECT_TRUE(placeholder->findChild<QLabel*>("hint")->wordWrap());
        EXPECT_EQ(placeholder->findChild<QLabel*>("icon")->accessibleName(), each.symbol);
        // Nothing can be started on a device that is not there, so the row has neither a button
        // nor a progress bar of any kind.
        EXPECT_FALSE(placeholder->findChild<QToolButton*>()) << each.row;
        EXPECT_FALSE(placeholder->findChild<QProgressBar*>()) << each.row;
    }

    // At the size it opens at, each hint is on one line: wrapped at the list's least width, its
    // last word went alone to the line below.
    ExternalRunnerToolbarPopover shown(popoverInputs(SupportedPlatforms(true, false, false, true), calls));
    // The popover takes its preferred size before it is shown, and the events are processed so
    // that the labels have their final widths when they are measured.
    shown.adjustSize();
    shown.show();
    QCoreApplication::processEvents();
    for (const auto& each : cases) {
        const auto* hint = rowBox(shown, each.row)->findChild<QLabel*>("hint");
        // A label at least as wide as its whole text on one line has no reason to wrap it.
        EXPECT_GE(hint->width(), hint->fontMetrics().horizontalAdvance(hint->text())) << each.row << " wraps";
    }
}

TEST(ExternalRunnerToolbarPopover, EachDestinationsRowShowsItsStatusAndCallsRunOrStop)
{
    const ConnectedDevice phone = connectedDevice("p1", "Pat's iPhone", DeviceFamily::iphone);
    // Only building and running turn the button into Stop, and of these only building spins.
    // Preparing a device, the budget limit and an error leave the row ready to run, even though
    // the first of them sounds like activity.
    const struct {
        const char* name;
        RunStatus status;
        bool active;
        bool spinner;
    } statuses[] = {
        { "idle", RunStatus::idle(), false, false },
        { "preparing the device", RunStatus::preparingDevice(), false, false },
        { "held back by the budget", RunStatus::limitedByBudget(), false, false },
        { "a build error", RunStatus::error("failed", RunStatus::ErrorKind::build), false, false },
        { "building", RunStatus::building(), true, true },
        { "running", RunStatus::running(), true, false },
    };
    const struct {
        const char* row;
        QString runHelp;
    } rows[]
        = { { "Xcode Simulator", "Run on Xcode Simulator" }, { "My Mac", "Run on My Mac" }, { "Pat's iPhone", "Run on Pat's iPhone" } };
    for (const auto& status : statuses) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(status.name) + " on " + row.row);
            RowCalls calls;
            Inputs in = popoverInputs(SupportedPlatforms(true, false, true, false), calls);
            // The same status goes to all three kinds of destination, so each row can be checked
            // against the one expectation.
            in.xcodeSimulatorPreviewMenuActions.status = status.status;
            in.macPreviewMenuActions.status = status.status;
            in.physicalPreviewMenuActions.status = status.status;
            in.physicalPreviewMenuActions.devices = { phone };
            // A device row follows the physical status only if its device is the active one.
            // Without this line the phone's row would stay idle in the building and running cases.
            in.physicalPreviewMenuActions.activeDevice = phone;
            const ExternalRunnerToolbarPopover popover(in);
            QToolButton* button = runButton(popover, row.row);
            ASSERT_TRUE(button);
            EXPECT_EQ(button->text(), "Run");
            // The text stays "Run" in both states, so the symbol and the tooltip are what tell Run
            // from Stop.
            EXPECT_EQ(button->property("symbol").toString(), status.active ? "stop.circle.fill" : "play.circle.fill");
            EXPECT_EQ(button->toolTip(), status.active ? QString("Stop Running") : row.runHelp);
            EXPECT_EQ(static_cast<bool>(rowBox(popover, row.row)->findChild<QProgressBar*>("spinner")), status.spinner);
            button->click();
            // The counts are summed over all destinations, so one click has to cause exactly one
            // action: while building, 0 runs and 1 stop; while idle, 1 run and 0 stops.
            const int runs = calls.simulatorRun + calls.macRun + static_cast<int>(calls.deviceRuns.size());
            const int stops = calls.simulatorStop + calls.macStop + calls.deviceStop;
            EXPECT_EQ(runs, status.active ? 0 : 1);
            EXPECT_EQ(stops, status.active ? 1 : 0);
        }
    }
}

TEST(ExternalRunnerToolbarPopover, ADeviceFollowsTheStatusOnlyWhenItIsTheCurrentOneOrAwaitsPairing)
{
    RowCalls calls;
    const ConnectedDevice ann = connectedDevice("a", "Ann's iPhone", DeviceFamily::iphone);
    const ConnectedDevice bo = connectedDevice("b", "Bo's iPhone", DeviceFamily::iphone);
    Inputs in = popoverInputs(popoverIPhoneOnly, calls);
    in.physicalPreviewMenuActions.devices = { ann, bo };
    in.physicalPreviewMenuActions.activeDevice = ann;
    in.physicalPreviewMenuActions.status = RunStatus::idle();
    // The second phone is not the active device and the status is idle, yet waiting for pairing
    // alone gives its row Stop and a spinner. The first phone, which is active, follows the idle
    // status and keeps Run.
    in.waitingForPairingDeviceID = "b";
    const ExternalRunnerToolbarPopover popover(in);
    EXPECT_EQ(runButton(popover, "Ann's iPhone")->property("symbol"), "play.circle.fill");
    EXPECT_FALSE(rowBox(popover, "Ann's iPhone")->findChild<QProgressBar*>("spinner"));
    QToolButton* waiting = runButton(popover, "Bo's iPhone");
    EXPECT_EQ(waiting->property("symbol"), "stop.circle.fill");
    EXPECT_TRUE(rowBox(popover, "Bo's iPhone")->findChild<QProgressBar*>("spinner"));
    // Stop takes no device, so a count is enough here, whereas Run passes the device of its row.
    waiting->click();
    EXPECT_EQ(calls.deviceStop, 1);
    runButton(popover, "Ann's iPhone")->click();
    EXPECT_EQ(calls.deviceRuns, std::vector<std::string> { "a" });
}

TEST(ExternalRunnerToolbarPopover, RunAndStopNeedCanRunAndTheirActionButTheMenusDoNot)
{
    RowCalls calls;
    Inputs in = popoverInputs(SupportedPlatforms(true, false, true, false), calls);
    in.canRun = false;
    // Two targets are needed because a menu with a single target is not shown at all.
    in.xcodeSimulatorPreviewMenuActions.targets = { appTarget("One", popoverIPhoneOnly), appTarget("Two", popoverIPhoneOnly) };
    in.physicalPreviewMenuActions.devices = { connectedDevice("p", "Pat's iPhone", DeviceFamily::iphone) };
    const ExternalRunnerToolbarPopover blocked(in);
    for (const char* row : { "Xcode Simulator", "My Mac", "Pat's iPhone" })
        EXPECT_FALSE(runButton(blocked, row)->isEnabled()) << row;
    // The menus and Refresh stay usable while the project cannot run, so the user can still choose
    // where the next run goes.
    EXPECT_TRUE(rowBox(blocked, "Xcode Simulator")->findChild<QToolButton*>("Device")->isEnabled());
    EXPECT_TRUE(rowBox(blocked, "Xcode Simulator")->findChild<QToolButton*>("Target")->isEnabled());
    EXPECT_TRUE(rowBox(blocked, "App Preview")->findChild<QToolButton*>("Refresh")->isEnabled());

    in.canRun = true;
    // Each row needs the action its present state would call. The idle Mac row lacks run, and the
    // running Simulator row lacks stop although its run is still set, so both are disabled. The
    // phone has what it needs and is unaffected.
    in.macPreviewMenuActions.run = nullptr;
    in.xcodeSimulatorPreviewMenuActions.stop = nullptr;
    in.xcodeSimulatorPreviewMenuActions.status = RunStatus::running();
    const ExternalRunnerToolbarPopover missing(in);
    EXPECT_FALSE(runButton(missing, "My Mac")->isEnabled()) << "an idle row without run";
    EXPECT_FALSE(runButton(missing, "Xcode Simulator")->isEnabled()) << "an active row without stop";
    EXPECT_TRUE(runButton(missing, "Pat's iPhone")->isEnabled());
}

TEST(ExternalRunnerToolbarPopover, RunStartsOnceHoweverQuicklyItIsPressed)
{
    RowCalls calls;
    Inputs in = popoverInputs(SupportedPlatforms(true, false, true, false), calls);
    ExternalRunnerToolbarPopover popover(in);
    runButton(popover, "My Mac")->click();
    // The inputs still say idle after the first press, so the row itself has to remember that a
    // run was asked for; otherwise this press would start a second one.
    runButton(popover, "My Mac")->click();
    EXPECT_EQ(calls.macRun, 1);
    // Other values arriving before the run shows change nothing; the Simulator app is apart.
    popover.setInputs(in);
    // Inputs that arrive still idle must not clear that memory, because they may have been on
    // their way before the run began. The buttons are looked up again for each press, so the test
    // does not rely on a row surviving new inputs.
    runButton(popover, "My Mac")->click();
    runButton(popover, "Xcode Simulator")->click();
    EXPECT_EQ(calls.macRun, 1);
    EXPECT_EQ(calls.simulatorRun, 1);
    // Once the run has shown and ended, Run starts a new one.
    in.macPreviewMenuActions.status = RunStatus::building();
    popover.setInputs(in);
    // The run is now visible as building, so the same button stops it instead of starting another.
    runButton(popover, "My Mac")->click();
    EXPECT_EQ(calls.macStop, 1);
    // Idle after an active status means the run has ended, which makes Run available again; idle
    // on its own did not.
    in.macPreviewMenuActions.status = RunStatus::idle();
    popover.setInputs(in);
    runButton(popover, "My Mac")->click();
    EXPECT_EQ(calls.macRun, 2);
}

TEST(ExternalRunnerToolbarPopover, TargetMenusListTheDestinationsTargetsAndHandTheChoiceBack)
{
    RowCalls calls;
    const SupportedPlatforms everything(true, true, true, true);
    Inputs in = popoverInputs(everything, calls);
    const RunTargetOption phoneApp = appTarget("Phone", popoverIPhoneOnly);
    const RunTargetOption padApp = appTarget("Pad", SupportedPlatforms(false, true, false, false));
    const RunTargetOption universal = appTarget("Universal", SupportedPlatforms(true, true, false, false));
    const RunTargetOption macApp = appTarget("Mac", popoverMacOnly);
    // Targets of all platforms are handed over, and the popover has to pick the fitting ones for
    // each row. With no model chosen, the Simulator row goes by the first supported platform, the
    // iPhone, and so leaves out the iPad and Mac targets.
    in.xcodeSimulatorPreviewMenuActions.targets = { phoneApp, padApp, universal, macApp };
    in.xcodeSimulatorPreviewMenuActions.selectedTarget = universal;
    in.macPreviewMenuActions.targets = { phoneApp, macApp };
    in.macPreviewMenuActions.selectedTarget = macApp;
    in.physicalPreviewMenuActions.devices
        = { connectedDevice("p", "Pat's iPhone", DeviceFamily::iphone), connectedDevice("q", "Quinn's iPad", DeviceFamily::ipad) };
    in.physicalPreviewMenuActions.targets = { phoneApp, padApp, universal, macApp };
    // This target is not in the list above. Its name must still appear as the menu's title, while
    // no item in the menu is marked.
    in.physicalPreviewMenuActions.selectedTargetByFamily
        = { { DeviceFamily::ipad, appTarget("Elsewhere", SupportedPlatforms(false, true, false, false)) } };
    const ExternalRunnerToolbarPopover popover(in);

    EXPECT_FALSE(rowBox(popover, "My Mac")->findChild<QToolButton*>("Target")) << "one Mac target: no menu";
    // The three rows cover a selection that is in the menu, no selection at all, which shows a
    // prompt as the title, and a selection the menu does not contain.
    const struct {
        const char* row;
        QString title;
        QStringList items;
        QString checked;
    } cases[] = {
        { "Xcode Simulator", "Universal App", { "Phone App", "Universal App" }, "Universal App" },
        { "Pat's iPhone", "Select a target…", { "Phone App", "Universal App" }, "" },
        { "Quinn's iPad", "Elsewhere App", { "Pad App", "Universal App" }, "" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.row);
        auto* menu = rowBox(popover, each.row)->findChild<QToolButton*>("Target");
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->text(), each.title);
        EXPECT_EQ(menu->focusPolicy(), Qt::NoFocus);
        QStringList items;
        QString checked;
        for (const QAction* item : menu->menu()->actions()) {
            items << item->text();
            // The chosen item is marked by an icon and not by Qt's checked state, so the item with
            // an icon is taken as the checked one. If none has an icon the string stays null,
            // which Qt treats as equal to the empty string in the table.
            if (!item->icon().isNull())
                checked = item->text();
        }
        EXPECT_EQ(items, each.items);
        EXPECT_EQ(checked, each.checked);
        // The last item is the universal target in all three menus, so each row should report the
        // same choice.
        menu->menu()->actions().back()->trigger();
    }
    using Choices = std::vector<std::optional<std::string>>;
    // The identifier "Universal" comes back and not the shown "Universal App". Device rows add
    // their own family, because each family keeps its own choice.
    EXPECT_EQ(calls.simulatorTargets, (Choices { "Universal" }));
    EXPECT_EQ(calls.deviceTargets,
        (std::vector<std::pair<DeviceFamily, std::optional<std::string>>> { { DeviceFamily::iphone, "Universal" }, { DeviceFamily::ipad, "Universal" } }));

    // A menu whose choice would go nowhere is left out, even with several targets to list.
    in.xcodeSimulatorPreviewMenuActions.selectTarget = nullptr;
    const ExternalRunnerToolbarPopover withoutSelect(in);
    EXPECT_FALSE(rowBox(withoutSelect, "Xcode Simulator")->findChild<QToolButton*>("Target"));
}

TEST(ExternalRunnerToolbarPopover, TheSimulatorAppRowNamesItsModelAndListsThePicker)
{
    RowCalls calls;
    Inputs in = popoverInputs(SupportedPlatforms(true, true, false, false), calls);
    const ExternalRunnerToolbarPopover none(in);
    auto* devices = rowBox(none, "Xcode Simulator")->findChild<QToolButton*>("Device");
    EXPECT_EQ(devices->text(), "Select a device…");
    // Without a model the icon stands for iPhone and iPad together; once the watch model is
    // selected the icon follows that model's family.
    EXPECT_EQ(rowBox(none, "Xcode Simulator")->findChild<QLabel*>("icon")->accessibleName(), "ipad.landscape.and.iphone");

    const DeviceModel watch { Device::ID { UUID::random() }, "Apple Watch Ultra 2 (49mm)", DeviceFamily::watch };
    in.xcodeSimulatorPreviewMenuActions.devices = { watch };
    in.xcodeSimulatorPreviewMenuActions.selectedModel = watch;
    const ExternalRunnerToolbarPopover chosen(in);
    devices = rowBox(chosen, "Xcode Simulator")->findChild<QToolButton*>("Device");
    EXPECT_EQ(devices->text(), "Apple Watch Ultra 2 (49mm)");
    ASSERT_EQ(devices->menu()->actions().size(), 1);
    // The model menu marks its choice through the action's checked state, unlike the target menus,
    // which use an icon.
    EXPECT_TRUE(devices->menu()->actions().front()->isChecked());
    EXPECT_EQ(rowBox(chosen, "Xcode Simulator")->findChild<QLabel*>("icon")->accessibleName(), "applewatch");
}

TEST(ExternalRunnerToolbarPopover, WhileThePreviewBuildsRefreshMakesRoomForBuilding)
{
    RowCalls calls;
    Inputs in = popoverInputs(popoverIPhoneOnly, calls);
    in.embeddedPreviewMenuActions.isBuilding = true;
    ExternalRunnerToolbarPopover popover(in);
    // Qt reports a widget as visible only when its window is shown, so the checks on visibility
    // below need this.
    popover.show();
    QWidget* row = rowBox(popover, "App Preview");
    auto* refresh = row->findChild<QToolButton*>("Refresh");
    ASSERT_TRUE(refresh);
    // Refresh is still present during a build, but hidden and disabled, with the building widget
    // visible in its place.
    EXPECT_FALSE(refresh->isVisible());
    EXPECT_FALSE(refresh->isEnabled());
    ASSERT_TRUE(row->findChild<QWidget*>("Building"));
    EXPECT_TRUE(row->findChild<QWidget*>("Building")->isVisible());

    in.embeddedPreviewMenuActions.isBuilding = false;
    popover.setInputs(in);
    // The button is fetched again because the pointer from before the new inputs may no longer be
    // the one on show.
    refresh = rowBox(popover, "App Preview")->findChild<QToolButton*>("Refresh");
    EXPECT_TRUE(refresh->isVisible());
    refresh->click();
    EXPECT_EQ(calls.refresh, 1);

    // Without a refresh action the row shows neither Refresh nor the building widget, even though
    // a build is under way.
    in.embeddedPreviewMenuActions.refresh = nullptr;
    in.embeddedPreviewMenuActions.isBuilding = true;
    popover.setInputs(in);
    EXPECT_FALSE(rowBox(popover, "App Preview")->findChild<QToolButton*>("Refresh"));
    EXPECT_FALSE(rowBox(popover, "App Preview")->findChild<QWidget*>("Building"));
}

TEST(ExternalRunnerToolbarPopover, ManyRowsScrollWithinItsHeight)
{
    RowCalls calls;
    Inputs in = popoverInputs(SupportedPlatforms(true, true, true, true), calls);
    // Eight phones join the preview, Simulator and Mac rows and the placeholders for iPad and
    // watch, which makes 13 rows, more than fit into the greatest height. The long names test the
    // width at the same time.
    for (int i = 0; i < 8; ++i)
        in.physicalPreviewMenuActions.devices.push_back(connectedDevice("d" + std::to_string(i),
            "A device with a name far too long to fit the width of the popover number " + std::to_string(i), DeviceFamily::iphone));
    ExternalRunnerToolbarPopover popover(in);
    popover.show();
    // The layout has to be finished before sizes and the scroll range are read.
    QCoreApplication::processEvents();
    EXPECT_LE(popover.height(), ExternalRunnerToolbarPopover::maximumHeight);
    EXPECT_GE(popover.width(), ExternalRunnerToolbarPopover::minimumWidth);
    // A scroll range above zero means the content is taller than the visible part, so the rows can
    // be reached by scrolling and are not squeezed or cut off.
    EXPECT_GT(popover.verticalScrollBar()->maximum(), 0);
    // The row is found by the full name, while its label holds a shortened text: 0x2026 is the
    // ellipsis character that ends a name cut to the available width.
    const auto* title = rowBox(popover, QString::fromStdString(in.physicalPreviewMenuActions.devices[0].name))->findChild<QLabel*>("title");
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
}

} // namespace
} // namespace vorlix
