// A device run's gates over the window's real previews and settings: the signing team, the
// Developer Mode guidance and the pairing wait, with the machine's teams, pairing and Xcode
// scripted by the test.
#include "StandInProjectWindowFixture.h"

#include "App/ProjectWindow/DeveloperModeSheet.h"
#include "App/ProjectWindow/DeviceRuns.h"
#include "App/ProjectWindow/PreviewControllers.h"
#include "Base/Async/Event.h"
#include "Base/Files/SystemPaths.h"
#include "Base/Settings/UserDefaults.h"
#include "BuildPipeline/Run/ConnectedDevicesManager.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "StandIns/XcodeTools/Devicectl.h"
#include "StandIns/XcodeTools/XcodeTools.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <fstream>

#include <QAbstractButton>

namespace vorlix {
namespace {

using test::spinUntil;
using Family = Device::Family;

// The two teams differ in every field, so the ID left in the defaults tells which one was taken.
const DevelopmentTeam personal { "TEAM1", "Personal Team", true };
const DevelopmentTeam company { "TEAM2", "Company", false };

// The id and the udid differ on purpose: device("u1", false) has the id "id-u1" and the udid "u1".
// The pairing wait is asked for by id, while the list of devices whose guidance was seen holds
// udids, so a mix-up of the two fails a test.
ConnectedDevice device(std::string udid, bool paired, Family family = Family::iphone)
{
    ConnectedDevice made;
    // Has to come before the next line, which moves the parameter away.
    made.id = "id-" + udid;
    made.udid = std::move(udid);
    made.name = "Phone";
    made.family = family;
    made.isPaired = paired;
    return made;
}

// Runs a DeviceRuns of its own beside the signed-in app. Its environment is made of lambdas that
// read the fields below at each call, so a test can change the teams, the pairing answer or the
// failure switches between two runs without building anything again.
class DeviceRunsIntegration : public test::ProjectWindowIntegration {
protected:
    // The base class and the sign-in come first, because the preview controllers are given the
    // session of the running app.
    void SetUp() override
    {
        test::ProjectWindowIntegration::SetUp();
        signInAndLoad();
        m_previews = std::make_unique<PreviewControllers>(PreviewControllers::Inputs { Binding<OpenProject>::of(m_project),
            app->client().session(), [this] { return app->agentProjectController(); }, {},
            [](std::set<Family>, std::stop_token) -> Task<std::vector<DeviceModel>> { co_return std::vector<DeviceModel> {}; },
            [](std::stop_token) -> Task<std::optional<BuildSettings::Source>> { co_return std::nullopt; } });
        DeviceRuns::Environment environment;
        // Hands out a copy of the list as it stands at the call, so a test may assign new teams
        // while an earlier answer is still in use.
        environment.availableTeams
            = [this](std::stop_token) -> Task<std::vector<DevelopmentTeam>> { co_return std::vector<DevelopmentTeam>(teams); };
        // Notes the id before it may block, so a test can see that a wait began even if it never
        // ends by itself. With pairedAnswer left empty the wait ends without a device, which the
        // run takes as a pairing timeout.
        environment.waitForPairedDevice = [this](std::string id, std::stop_token stop) -> Task<std::optional<ConnectedDevice>> {
            waits.push_back(id);
            // No test here sets the event, so a held wait can end only through the stop token.
            if (holdPairing)
                co_await pairingReleased.wait(stop);
            co_return std::optional<ConnectedDevice>(pairedAnswer);
        };
        // Counts the launch before it may fail, so a failed launch is counted too.
        environment.launchXcode = [this](std::stop_token) -> Task<> {
            ++xcodeLaunches;
            if (failXcodeLaunch)
                throw std::runtime_error("no Xcode");
            // Keeps the lambda a coroutine. Without a co_return it would be a plain function, and
            // the exception would leave at the call instead of when the task is awaited.
            co_return;
        };
        // Web pages and applications go into the same list, so its size tells whether anything at
        // all was opened.
        environment.openURL = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
        environment.openApplication = [this](const std::filesystem::path& path) { opened.push_back(path.string()); };
        runs = std::make_unique<DeviceRuns>(&m_host, QPointer<PreviewControllers>(m_previews.get()), m_defaults, std::move(environment));
    }
    // Takes things down in the reverse order of SetUp: the runs point to the previews, and the
    // previews hold a lambda that reaches into the app, which the base class owns.
    void TearDown() override
    {
        runs.reset();
        m_previews.reset();
        test::ProjectWindowIntegration::TearDown();
    }
    // For results that arrive through the event loop. Checks that something did not happen depend
    // on it most, since they have no condition to spin on.
    void settle()
    {
        test::drainEvents();
        test::settle();
    }
    // Replaces the whole list of devices whose guidance was seen. An empty vector stores an empty
    // array rather than removing the key.
    void store(std::vector<std::string> udids)
    {
        UserDefaults::Array list;
        for (auto& udid : udids)
            list.emplace_back(udid);
        m_defaults->set(DeviceRuns::developerModeAlertShownDevicesKey, UserDefaults::Value(std::move(list)));
    }
    // Empty when the key is absent, which is how the tests tell that no team was ever stored.
    std::optional<std::string> storedTeam() const { return m_defaults->string(DeviceRuns::selectedSigningTeamIDKey); }

    QWidget m_host;
    // The previews are bound to this observable, so it is declared before them and outlives them.
    Observable<OpenProject> m_project { test::existingAgentProject("p1") };
    std::unique_ptr<PreviewControllers> m_previews;
    std::unique_ptr<DeviceRuns> runs;
    std::vector<DevelopmentTeam> teams;
    std::vector<std::string> waits;
    // Stays empty in the tests below, so a wait that is not held ends unpaired.
    std::optional<ConnectedDevice> pairedAnswer;
    bool holdPairing = false;
    Event pairingReleased;
    int xcodeLaunches = 0;
    bool failXcodeLaunch = false;
    std::vector<std::string> opened;
};

// The gates come in a fixed order: team, guidance, pairing. Each row states what is stored
// beforehand, which gate stops the run, and which team is stored afterwards. A single listed team
// is taken without asking and replaces a stale one; with several, only a stored team that is still
// listed passes.
TEST_F(DeviceRunsIntegration, ThePreflightPassesOnlyWithAListedTeamAndTheGuidanceSeen)
{
    const struct {
        const char* name;
        std::vector<DevelopmentTeam> teams;
        std::optional<std::string> stored;
        bool guidanceSeen;
        bool signingRequired;
        bool picker;
        bool sheet;
        std::optional<std::string> storedAfter;
    } cases[] = {
        { "no team", {}, std::nullopt, true, true, false, false, std::nullopt },
        { "one team, nothing stored", { personal }, std::nullopt, true, false, false, false, "TEAM1" },
        { "one team replaces a stored team that went away", { personal }, "GONE", true, false, false, false, "TEAM1" },
        { "a stored team among several", { personal, company }, "TEAM2", true, false, false, false, "TEAM2" },
        { "several, a stored team not listed", { personal, company }, "GONE", true, false, true, false, "GONE" },
        { "several, nothing stored", { personal, company }, std::nullopt, true, false, true, false, std::nullopt },
        { "a team, the guidance not seen", { personal }, std::nullopt, false, false, false, true, "TEAM1" },
    };
    // All rows share one DeviceRuns and one set of defaults, so each pass first clears what the
    // row before may have left.
    for (const auto& each : cases) {
        // The row with a stored team that is not listed leaves "GONE" behind. Without this removal
        // the next row, which needs nothing stored, would still find it.
        m_defaults->remove(DeviceRuns::selectedSigningTeamIDKey);
        if (each.stored)
            m_defaults->set(DeviceRuns::selectedSigningTeamIDKey, UserDefaults::Value(*each.stored));
        store(each.guidanceSeen ? std::vector<std::string> { "u1" } : std::vector<std::string> {});
        teams = each.teams;
        // The wait count below is per row, so earlier waits must not add to it.
        waits.clear();
        runs->showSigningRequiredAlert().set(false);
        runs->showTeamPickerAlert().set(false);
        runs->showDeveloperModeSheet().set(false);
        // A row that ended at the picker or the guidance still holds its run.
        runs->cancelPendingDeviceRun();

        // An unpaired device, because only such a run reaches the scripted wait and leaves a trace
        // in waits; a paired one skips it.
        runs->startDeviceRun(device("u1", false));
        settle();
        EXPECT_EQ(runs->showSigningRequiredAlert().value(), each.signingRequired) << each.name;
        EXPECT_EQ(runs->showTeamPickerAlert().value(), each.picker) << each.name;
        EXPECT_EQ(runs->showDeveloperModeSheet().value(), each.sheet) << each.name;
        EXPECT_EQ(storedTeam(), each.storedAfter) << each.name;
        // With one team and the guidance seen, all three flags are false and one wait is expected;
        // with the picker showing, none is.
        const bool reachedPairing = !each.signingRequired && !each.picker && !each.sheet;
        EXPECT_EQ(waits.size(), reachedPairing ? 1u : 0u) << each.name;
        // A run is kept only while the picker or the guidance waits for an answer. The signing
        // alert has no answer that could continue it, so it keeps none.
        EXPECT_EQ(runs->pendingDeviceRun().value().has_value(), each.picker || each.sheet) << each.name;
        // The device becomes the active one in every row, also when a gate stops the run.
        EXPECT_EQ(m_previews->activeDevice(), device("u1", false)) << each.name;
    }
    // The texts the user sees.
    teams = {};
    runs->showSigningRequiredAlert().set(false);
    // Being paired does not get a device past the team gate: with no teams the alert shows all the
    // same.
    runs->startDeviceRun(device("u1", true));
    settle();
    ASSERT_NE(runs->signingRequiredAlert(), nullptr);
    EXPECT_EQ(runs->signingRequiredAlert()->informativeText().toStdString(),
        "To run on a connected device, sign in with your Apple ID in Xcode \u2192 Settings \u2192 Apple Accounts.");
}

// Follows one run through the picker, the guidance and the pairing wait. Choosing a team starts
// the gates over, so the next one shows by itself without another startDeviceRun.
TEST_F(DeviceRunsIntegration, ThePickerStoresOnlyAnOfferedTeamAndRunsThePreflightAgain)
{
    teams = { personal, company };
    runs->startDeviceRun(device("u1", false));
    settle();
    ASSERT_NE(runs->teamPickerAlert(), nullptr);
    std::vector<std::string> labels;
    for (auto* button : runs->teamPickerAlert()->buttons())
        labels.push_back(button->text().toStdString());
    // One button for each team, in the order of the list, and Cancel last.
    EXPECT_EQ(labels, (std::vector<std::string> { "Personal Team", "Company", "Cancel" }));

    // A team the picker did not offer is never stored.
    runs->selectDevelopmentTeam(DevelopmentTeam { "EVIL", "Company", false });
    // The refused team has the name of an offered one and differs only in its ID, so comparing
    // names would have let it through.
    EXPECT_FALSE(storedTeam());

    // Presses the real button, so the path from the alert to the stored ID is covered and not just
    // the method behind it.
    for (auto* button : runs->teamPickerAlert()->buttons())
        if (button->text() == "Company")
            button->click();
    settle();
    EXPECT_EQ(storedTeam(), "TEAM2");
    EXPECT_FALSE(runs->showTeamPickerAlert().value());
    EXPECT_TRUE(runs->showDeveloperModeSheet().value()) << "the guidance follows the picker for a new device";
    ASSERT_NE(runs->developerModeSheet(), nullptr);

    // Continue records the device once and goes straight to pairing.
    store({ "u0", "u1" });
    // The sheet was raised while "u1" was not yet on the list, and now it is. Continue must find
    // it there and not add it a second time.
    auto* sheet = static_cast<DeveloperModeSheet*>(runs->developerModeSheet());
    sheet->pressContinue();
    // Comes before any events are drained, so the second press meets a run that the first one has
    // only just started.
    sheet->pressContinue();
    settle();
    EXPECT_EQ(runs->developerModeAlertShownDevices(), (std::vector<std::string> { "u0", "u1" }));
    EXPECT_EQ(waits, std::vector<std::string> { "id-u1" }) << "one run for however many presses";
}

// Cancel at either gate drops the waiting run. The first half stops at the picker, the second at
// the guidance for a watch.
TEST_F(DeviceRunsIntegration, CancellingThePickerOrTheGuidanceRunsNothingAndRecordsNothing)
{
    teams = { personal, company };
    runs->startDeviceRun(device("u1", true));
    settle();
    for (auto* button : runs->teamPickerAlert()->buttons())
        if (button->text() == "Cancel")
            button->click();
    settle();
    EXPECT_FALSE(runs->pendingDeviceRun().value());
    EXPECT_FALSE(storedTeam());

    // With a single team the first gate passes by itself, so the next run stops at the guidance.
    teams = { personal };
    runs->startDeviceRun(device("u2", true, Family::watch));
    settle();
    ASSERT_NE(runs->developerModeSheet(), nullptr);
    EXPECT_TRUE(runs->developerModeSheet()->findChildren<QWidget*>(QStringLiteral("developer-mode-step")).isEmpty())
        << "a watch gets no numbered steps";
    static_cast<DeveloperModeSheet*>(runs->developerModeSheet())->pressLearnMore();
    EXPECT_TRUE(runs->showDeveloperModeSheet().value()) << "Learn More leaves the sheet open";
    static_cast<DeveloperModeSheet*>(runs->developerModeSheet())->pressCancel();
    settle();
    EXPECT_FALSE(runs->pendingDeviceRun().value());
    // Cancel does not count as having seen the guidance, so the device would be shown it again at
    // its next run.
    EXPECT_TRUE(runs->developerModeAlertShownDevices().empty());
    EXPECT_TRUE(waits.empty());
    // The one entry comes from Learn More; Cancel opens nothing.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with("https://")) << opened[0];
}

// Four runs in a row on the same object. The counters are not reset between them, so each block's
// numbers include those of the blocks before it.
TEST_F(DeviceRunsIntegration, PairingEndsInTheRunTheTimeoutAlertOrNothingWhenStopped)
{
    // One team and the guidance already seen for "u1" let these runs go straight to the pairing
    // step.
    teams = { personal };
    store({ "u1" });

    // Paired at once: no Xcode, no wait.
    runs->startDeviceRun(device("u1", true));
    settle();
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(xcodeLaunches, 0);

    // Never paired: "Unable to Connect", naming the device.
    runs->startDeviceRun(device("u1", false));
    settle();
    // Xcode is started for an unpaired device only, so this is the first launch although it is the
    // second run.
    EXPECT_EQ(xcodeLaunches, 1);
    EXPECT_TRUE(runs->showPairingTimeoutAlert().value());
    // The id is cleared when a wait fails too, so nothing goes on showing the device as waited
    // for.
    EXPECT_FALSE(runs->waitingForPairingDeviceID().value());
    ASSERT_NE(runs->pairingTimeoutAlert(), nullptr);
    EXPECT_EQ(runs->pairingTimeoutAlert()->informativeText().toStdString(),
        "iPhone pairing timed out. Make sure your iPhone is available, unlocked, and trusted if prompted, then try again.");
    // Cleared so that the later checks for no alert do not read this one.
    runs->showPairingTimeoutAlert().set(false);

    // Stopped while waiting: no alert, nothing runs.
    holdPairing = true;
    runs->startDeviceRun(device("u1", false));
    // The stop has to arrive during the wait. The id being set is the sign that the run got that
    // far.
    ASSERT_TRUE(spinUntil([&] { return runs->waitingForPairingDeviceID().value().has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(runs->waitingForPairingDeviceID().value(), "id-u1");
    runs->stopDeviceRun();
    settle();
    EXPECT_FALSE(runs->waitingForPairingDeviceID().value());
    // The scripted answer is as empty as in the timeout case above; only the stop keeps the alert
    // away.
    EXPECT_FALSE(runs->showPairingTimeoutAlert().value());
    EXPECT_TRUE(runs->pairingTask()->isFinished());

    // Xcode cannot be started: the wait ends and the failure shows instead.
    failXcodeLaunch = true;
    // Waits are still held from the block before, so a wait cannot run out by itself here: the
    // failed launch has to end it.
    runs->startDeviceRun(device("u1", false));
    settle();
    EXPECT_EQ(runs->deviceRunError().value(), std::string(DeviceRuns::xcodeLaunchFailure));
    EXPECT_FALSE(runs->waitingForPairingDeviceID().value());
    EXPECT_FALSE(runs->showPairingTimeoutAlert().value());
    ASSERT_NE(runs->runFailedAlert(), nullptr);
    runs->runFailedAlert()->accept();
    settle();
    EXPECT_FALSE(runs->deviceRunError().value()) << "dismissing the alert empties the text";
}

// Checks the static texts alone, without starting a run. An unknown family gets the plain word
// "device" and the same number of steps as a phone, while a watch gets none.
TEST_F(DeviceRunsIntegration, DevicesAreNamedByFamily)
{
    const struct {
        Family family;
        const char* timeout;
        std::size_t steps;
    } cases[] = {
        { Family::iphone, "iPhone pairing timed out. Make sure your iPhone is", 3 },
        { Family::ipad, "iPad pairing timed out. Make sure your iPad is", 3 },
        { Family::watch, "Apple Watch pairing timed out. Make sure your Apple Watch is", 0 },
        { Family::unknown, "Device pairing timed out. Make sure your device is", 3 },
    };
    for (const auto& each : cases) {
        EXPECT_TRUE(DeviceRuns::pairingTimeoutText(each.family).starts_with(each.timeout)) << each.timeout;
        EXPECT_EQ(DeviceRuns::developerModeSteps(each.family).size(), each.steps) << each.timeout;
    }
    // Index 1 is the second of the three steps, and it names the iPad rather than a phone.
    EXPECT_EQ(DeviceRuns::developerModeSteps(Family::ipad)[1],
        "On your iPad, go to Settings \u2192 Privacy & Security \u2192 Developer Mode. Turn it on.");
}

// The stand-in machine pairs: its device tool lists the device as connected only after the test
// says so, and Xcode is started through its `open`. The devices come from the list the signed-in
// project windows keep up while they are shown, and the run starts from the window's menu.
class DeviceRunsWindow : public test::StandInProjectWindowIntegration {
protected:
    // The team lives in Xcode's own defaults and not in m_defaults, so it is removed by name.
    // TearDown also runs after a failed ASSERT, so the key does not stay behind when the test
    // stops early.
    void TearDown() override
    {
        UserDefaults::suite("com.apple.dt.Xcode")->remove("IDEProvisioningTeamByIdentifier");
        test::StandInProjectWindowIntegration::TearDown();
        // A device list the windows' manager still fetched ends before the leak check.
        test::awaitChildProcessesEnded();
    }
    // Writes the device tool's whole answer, so a second call replaces the phone rather than
    // adding one. Only the tunnel state changes: "disconnected" is read as unpaired and
    // "connected" as paired.
    static void listDevice(const char* tunnelState)
    {
        const JSON phone { { "name", "Ana's iPhone" }, { "identifier", "DEV-1" }, { "udid", "00008120-001A2B3C4D5E6F70" },
            { "deviceType", "iPhone15,2" }, { "tunnelState", tunnelState } };
        test::writeFile(SystemPaths::path(std::string(devicesPath)), JSON::array({ phone }).dump());
    }
    // The project is added to the service before its window opens. Null when no window opened,
    // which the callers check.
    ProjectWindowContent* openProject(const std::string& id)
    {
        AppServerProjectRecord record;
        record.name = id;
        addProject(id, record);
        return open(test::existingAgentProject(id));
    }
};

TEST_F(DeviceRunsWindow, ShownWindowsKeepTheDeviceListAndAnUnpairedDeviceRunsOnceTheDeviceToolListsItPaired)
{
    using namespace std::chrono_literals;
    // One manager for the whole process, so the counts below are those of all shown project
    // windows together.
    ConnectedDevicesManager& devices = ConnectedDevicesManager::shared();
    listDevice("disconnected");
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    EXPECT_EQ(devices.activeProjectCount(), 0) << "Home alone watches no devices";
    ProjectWindowContent* first = openProject("p1");
    ASSERT_TRUE(first && first->loggedInView());
    EXPECT_EQ(devices.activeProjectCount(), 1);
    PreviewControllers* previews = first->loggedInView()->previews();
    ASSERT_TRUE(previews);
    ASSERT_TRUE(spinUntil([&] { return !previews->physicalPreviewMenuActions().devices.empty(); })) << "the window's device menu is empty";
    // A copy, because the list is replaced at later refreshes while the id and udid are still
    // needed to the end of the test.
    const ConnectedDevice unpaired = previews->physicalPreviewMenuActions().devices.at(0);
    EXPECT_EQ(unpaired.name, "Ana's iPhone");
    ASSERT_FALSE(unpaired.isPaired);

    // Each shown window counts once; a hidden one stops counting until it is shown again.
    ProjectWindowContent* second = openProject("p2");
    ASSERT_TRUE(second);
    // The count goes 2 with both windows shown, 1 with the second hidden, 2 when it is shown again
    // and 1 after it closes.
    EXPECT_EQ(devices.activeProjectCount(), 2);
    second->window()->hide();
    EXPECT_EQ(devices.activeProjectCount(), 1);
    second->window()->show();
    EXPECT_EQ(devices.activeProjectCount(), 2);
    close(second->window());
    ASSERT_TRUE(gone(test::existingAgentProject("p2")));
    EXPECT_EQ(devices.activeProjectCount(), 1);
    // The first window still counts, so the refreshing goes on.
    EXPECT_TRUE(devices.isRefreshing());

    // The team comes from Xcode's accounts and the Developer Mode guidance was seen before.
    UserDefaults::suite("com.apple.dt.Xcode")
        ->set("IDEProvisioningTeamByIdentifier",
            UserDefaults::Dictionary { { "ana@example.com",
                UserDefaults::Array { UserDefaults::Dictionary {
                    { "teamID", "TEAM1" }, { "teamName", "Personal Team" }, { "isFreeProvisioningTeam", true } } } } });
    m_defaults->set(DeviceRuns::developerModeAlertShownDevicesKey, UserDefaults::Value(UserDefaults::Array { unpaired.udid }));
    DeviceRuns* runs = first->loggedInView()->deviceRuns();
    ASSERT_TRUE(runs);
    // Starts the run through the action the window's menu uses. With one team and the guidance
    // seen, no gate stops it before the wait.
    previews->physicalPreviewMenuActions().run(unpaired);
    ASSERT_TRUE(spinUntil([&] { return runs->waitingForPairingDeviceID().value() == std::optional<std::string>("DEV-1"); }));

    // Changed only after the run is seen waiting, so it is the wait itself that has to find the
    // pairing.
    listDevice("connected");
    // The list is grouped by family, so every group is searched. The same id has to be listed as
    // paired; another device would not do.
    const auto listedPaired = [&] {
        for (const auto& [family, listed] : devices.connectedDevices().value())
            for (const ConnectedDevice& each : listed)
                if (each.id == unpaired.id && each.isPaired)
                    return true;
        return false;
    };
    // The window's list learns of the pairing at its next refresh, the run's wait at its next look.
    for (int look = 0; look < ConnectedDevicesManager::pairedDeviceLooks && runs->waitingForPairingDeviceID().value(); ++look) {
        // Time moves by one refresh interval per pass, then up to two real seconds are given for
        // the device tool to run and answer. The loop stops early when the wait ends, and the
        // expectations after it decide the outcome.
        machine.sandbox.clock().advance(ConnectedDevicesManager::refreshInterval);
        spinUntil([&] { return listedPaired() && !runs->waitingForPairingDeviceID().value(); }, 2s);
    }
    EXPECT_TRUE(listedPaired());
    EXPECT_FALSE(runs->waitingForPairingDeviceID().value());
    EXPECT_FALSE(runs->showPairingTimeoutAlert().value());
    // The single team was taken without asking and stored on the way.
    EXPECT_EQ(m_defaults->string(DeviceRuns::selectedSigningTeamIDKey), "TEAM1");

    std::ifstream requests(SystemPaths::path(std::string(openRequestsPath)));
    std::string line;
    ASSERT_TRUE(std::getline(requests, line)) << "Xcode was asked to start";
    const JSON arguments = JSON::parse(line).at("arguments");
    // With these flags `open` starts the application hidden and leaves the window in front where
    // it is.
    ASSERT_EQ(arguments.size(), 4u);
    EXPECT_EQ(arguments[0], "-g");
    EXPECT_EQ(arguments[1], "-j");
    EXPECT_EQ(arguments[2], "-a");
    // Only the end is compared, since the folder in front depends on where Xcode is found.
    EXPECT_TRUE(arguments[3].get<std::string>().ends_with("Xcode.app")) << arguments[3];

    // The last window closed, nothing watches the devices any more.
    close(first->window());
    ASSERT_TRUE(gone(test::existingAgentProject("p1")));
    EXPECT_EQ(devices.activeProjectCount(), 0);
    EXPECT_FALSE(devices.isRefreshing());
}

} // namespace
} // namespace vorlix
