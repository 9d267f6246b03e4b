/*
 * Runs projects on embedded simulators from a committed folder to the printed console lines,
 * inside a sandbox with its own device set and clock. The fixture points the device set variable
 * at the sandbox, and its teardown empties the test's pool and the shared one, because the shared
 * pool lives on into the next test. Tests using the fixture's `destination` borrow from the test's
 * pool; those using `EmbeddedRunDestination::make` or device controls use the shared one.
 * Simulated time moves only when a test advances the clock, so waits for boots and reports poll
 * and advance together. Most tests end by checking that each loan, and often each budget grant,
 * has gone back.
 */
#include "AutoRunFixture.h"
#include "Base/Settings/UserDefaults.h"
#include "BuildPipeline/Build/BuildCoordinator.h"
#include "BuildPipeline/BuildRequests.h"
#include "BuildPipeline/Preview/PreviewGroupController.h"
#include "BuildPipeline/Preview/PreviewSlotController.h"
#include "BuildPipeline/Run/DeviceCoordinator.h"
#include "BuildPipeline/Run/EmbeddedRunDestination.h"
#include "Foundation/Git/GitRepository.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "XcodeProject/BaseProject/BaseProject.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;
using Family = Device::Family;

// A stop, as the simulator stack or the destination says it.
bool isStop(const std::exception_ptr& failure)
{
    // The destination's own error is tried first because it carries its own answer; other standard
    // exceptions go through the general check. The pointer must not be null, as rethrowing a null
    // one is undefined, so callers test it before they call.
    try {
        std::rethrow_exception(failure);
    } catch (const RunDestinationError& error) {
        return error.isCancelled();
    } catch (const std::exception& error) {
        return isCancellation(error);
    }
}

// The project's description and files written into the folder, committed as its first commit.
fs::path writeCommittedProject(const fs::path& folder, const BaseProject& project)
{
    fs::create_directories(folder);
    project.write(folder);
    for (const auto& file : project.files)
        file.write(folder);
    // The order matters: the repository must exist before it takes an identity, and git needs an
    // identity to commit. Setting it here keeps the test from depending on the machine's git
    // configuration.
    const GitRepository repository(folder);
    awaitTask(repository.initializeRepository());
    awaitTask(repository.setUserIdentity("Test", "test@example.com"));
    awaitTask(repository.add({ "." }));
    // Signing is turned off so that a machine set to sign commits does not ask for a key.
    awaitTask(repository.commit("Initial", false, GitRepository::GPGSign::disabled));
    return folder;
}

// A committed iPhone project whose app prints three lines when it starts.
fs::path writeRoadProject(const fs::path& folder)
{
    // The three different lines let a test check both that nothing is lost and that the order
    // holds. Tests that need only a sign of complete output wait for "third".
    const BaseProject project("Road", std::nullopt, "1.0", "1", "app.vorlix.road", {}, "17.0", std::nullopt, std::nullopt,
        { BaseProject::File {
            "App/RoadApp.swift", "func start() {\n    print(\"first\")\n    print(\"second\")\n    print(\"third\")\n}\n" } },
        SupportedPlatforms(true, false, false, false), {});
    return writeCommittedProject(folder, project);
}

// A committed project with an iPhone app and its watch app, each printing its own two lines.
fs::path writePairedProject(const fs::path& folder)
{
    // Each app's lines start with its own word, so a line that lands in the other slot's console
    // can be recognised. The platforms differ from the road project's only in the last flag.
    const BaseProject project("Pair", std::nullopt, "1.0", "1", "app.vorlix.pair", {}, "17.0", std::nullopt, std::nullopt,
        { BaseProject::File { "App/PairApp.swift", "func start() {\n    print(\"phone one\")\n    print(\"phone two\")\n}\n" },
            BaseProject::File { "Watch/PairWatchApp.swift", "func start() {\n    print(\"watch one\")\n    print(\"watch two\")\n}\n" } },
        SupportedPlatforms(true, false, false, true), {});
    return writeCommittedProject(folder, project);
}

// The lines of `logs` that one of the paired apps printed, in their order.
std::vector<std::string> printedLines(const DeviceLogLines& logs)
{
    // Lines of both apps are kept whichever slot the logs come from. A watch line in the phone's
    // console therefore stays in the result and breaks the comparison instead of being filtered
    // away.
    std::vector<std::string> printed;
    for (const auto& line : logs)
        if (line.starts_with("phone ") || line.starts_with("watch "))
            printed.push_back(line);
    return printed;
}

// The embedded set is the sandbox's; the destination lends from a pool of the test's own
// (the device controls, which always use the shared pool, lend from that one).
class EmbeddedRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old value is copied at once, since the pointer from `getenv` may not survive the
        // `setenv` below. An empty optional records that the variable was not set, so teardown can
        // unset it instead of leaving an empty string.
        const char* previous = std::getenv(std::string(CoreDeviceSet::pathVariable).c_str());
        savedSetPath = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), sandbox.deviceSet().c_str(), 1);
        // Two simulators are the least that lets the paired tests hold a phone and a watch at the
        // same time.
        SimulatorBudget::Setting::write(SimulatorBudget::fixed(2), *UserDefaults::standard());
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
    }

    void TearDown() override
    {
        // Faults and boot delays are cleared before devices go back, so that a test that stopped
        // early cannot make the cleanup itself fail or wait.
        ObjectRuntime::setFaults({});
        sandbox.setBootDuration("iOS 18.2", 0);
        sandbox.clock().advance(10s);
        test::drainEvents();
        for (EmbeddedDevicePool* lender : { &pool, &EmbeddedDevicePool::shared() }) {
            // The devices are collected before the first is returned, because returning one
            // changes the records this loop walks through.
            std::vector<Device> lent;
            // The device is rebuilt from the record with the token of its loan, so loans whose
            // `Device` the test no longer holds can be returned as well.
            for (const auto& [id, record] : lender->borrowedDeviceRecords())
                lent.push_back(lender->makeDevice(record.device, record.borrowToken, false));
            for (const Device& device : lent)
                awaitTask(lender->returnDevice(device), 60s);
            // A device is still shutting down for a while after its return, so the wait covers
            // that too before the shared pool's set is reset.
            EXPECT_TRUE(test::spinUntil([&] { return lender->shuttingDownDeviceIDs().empty(); }, 60s));
        }
        // The shared pool outlives the test's frameworks: it lets go of them while they are here.
        awaitTask(EmbeddedDevicePool::shared().resetDeviceSet(), 60s);
        // The crash dialog's hold, which new devices' boots began, ends before the test goes.
        sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
        test::drainEvents();
        // The variable is restored only after both pools are empty, so the cleanup still sees the
        // sandbox's set.
        if (savedSetPath)
            ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), savedSetPath->c_str(), 1);
        else
            ::unsetenv(std::string(CoreDeviceSet::pathVariable).c_str());
    }

    // Any iPhone will do, as neither name nor runtime is given. The device comes back lent but not
    // booted; tests that need it running boot it themselves.
    Device borrow(EmbeddedDevicePool& lender)
    {
        const auto borrowed = awaitTask(
            lender.borrowDevice(DeviceRequest { .name = {}, .deviceFamily = Family::iphone, .runtime = {}, .shouldPrioritize = false }),
            60s);
        EXPECT_TRUE(borrowed.device());
        return *borrowed.device();
    }

    // Boots wait on the sandbox's clock, and may not have begun yet: the clock moves on until
    // the work has ended.
    bool finishesAsTimeGoesBy(const TaskHandle& work)
    {
        // Each poll moves the clock by one second, so a boot that starts late still gets its full
        // delay in later polls. The result is false if the work has not ended when the wait runs
        // out.
        return test::spinUntil(
            [&] {
                sandbox.clock().advance(1s);
                return work.isFinished();
            },
            60s);
    }

    // Waits until the pool lends something: the preparation has borrowed and goes on to boot.
    void awaitLoan()
    {
        ASSERT_TRUE(test::spinUntil([&] { return !pool.borrowedDeviceRecords().empty(); }, 60s));
    }

    // Takes the first record, so it needs at least one loan, which `awaitLoan` waits for, and is
    // meant for moments when there is just one.
    Device lentDevice()
    {
        const auto& [id, record] = *pool.borrowedDeviceRecords().begin();
        return pool.makeDevice(record.device, record.borrowToken, false);
    }

    // A group shown with `source` as its auto-run source: its phone and watch slots each get a
    // simulator, the two are paired, one build gives both apps with the watch app inside the
    // phone app, and each slot's console shows what its own app printed.
    void runsThePairedAppsOfEachSlot(AutoRunSource source)
    {
        // Declared before the group so that it is destroyed after it: the group is built, runs and
        // ends under the sandbox's clock.
        const Clock::Override useClock(sandbox.clock());
        PreviewGroupController<EmbeddedRunDestination> group(nullptr, *EmbeddedRunDestination::make(Family::iphone));
        group.setAutoRunSource(std::move(source), test::sampleBuildProject());
        // An imported project's targets name each other, so its pairs hold the reverse one too,
        // which names slots that do not exist; the pair of the two slots is the one that runs.
        std::vector<std::pair<PreviewSlotID, PreviewSlotID>> slotPairs;
        // With slots P and W, an imported project may give both P-W and a reversed pair under
        // other ids. Only a pair with a controller on both sides is kept, which leaves P-W.
        for (const auto& [phoneSide, watchSide] : group.state().companionSlotPairs().value())
            if (group.slotController(phoneSide) && group.slotController(watchSide))
                slotPairs.emplace_back(phoneSide, watchSide);
        ASSERT_EQ(slotPairs.size(), 1u);
        const auto [phone, watch] = slotPairs.front();
        ASSERT_EQ(group.slotOrder().value(), (std::vector<PreviewSlotID> { phone, watch }));

        group.appear(true);
        const std::vector<std::string> phoneLines { "phone one", "phone two" };
        const std::vector<std::string> watchLines { "watch one", "watch two" };
        // No window shows these simulators, so the test reports the first frame in its place. The
        // two devices arrive at different times, so each poll sends the report again to whichever
        // slots have one by then.
        const bool bothPrinted = test::spinUntil(
            [&] {
                sandbox.clock().advance(100ms);
                for (const PreviewSlotID& id : { phone, watch })
                    if (group.device(id))
                        group.handle(SimulatorHostEvent { SimulatorHostEvent::Kind::firstFrame }, id);
                // The wait ends at two lines or more, not at exactly two, so a line printed twice
                // reaches the comparisons below and fails there with its text.
                return printedLines(group.logs(phone)).size() >= 2 && printedLines(group.logs(watch)).size() >= 2;
            },
            60s);
        ASSERT_TRUE(bothPrinted) << rawValue(group.status().value().statusCase()) << " "
                                 << group.status().value().errorMessage().value_or("")
                                 << "\nphone: " << ::testing::PrintToString(group.logs(phone))
                                 << "\nwatch: " << ::testing::PrintToString(group.logs(watch));
        EXPECT_EQ(printedLines(group.logs(phone)), phoneLines);
        EXPECT_EQ(printedLines(group.logs(watch)), watchLines);
        EXPECT_TRUE(group.status().value().isRunning());

        // The watch simulator is paired with the phone simulator, and the phone app installed
        // on it carries the watch app.
        const std::optional<Device> phoneDevice = group.device(phone);
        const std::optional<Device> watchDevice = group.device(watch);
        ASSERT_TRUE(phoneDevice && watchDevice);
        EXPECT_EQ(phoneDevice->family, Family::iphone);
        EXPECT_EQ(watchDevice->family, Family::watch);
        // Each entry holds the watch first and the phone second. The whole list is compared, so an
        // extra pair in the set fails as well as a missing one.
        std::vector<std::pair<std::string, std::string>> madePairs;
        for (const CoreDevicePair& pair : EmbeddedDevicePool::shared().deviceSet()->devicePairs())
            madePairs.emplace_back(pair.gizmo()->id().description(), pair.companion()->id().description());
        EXPECT_EQ(madePairs,
            (std::vector<std::pair<std::string, std::string>> { { watchDevice->id.description(), phoneDevice->id.description() } }));
        // The watch app must sit inside the phone app. On the watch itself the same search finds
        // nothing, since no app there carries another in a "Watch" folder.
        EXPECT_EQ(embeddedWatchAppIdentifiers(*phoneDevice), (std::vector<std::string> { "app.vorlix.pair.watchkitapp" }));
        EXPECT_TRUE(embeddedWatchAppIdentifiers(*watchDevice).empty());

        // The wait for the loans comes while the group still exists, so it is these calls that
        // must give the devices back, not the group's destruction.
        group.setAutoRunSource(std::nullopt, std::nullopt);
        awaitTask(group.stop(), 60s);
        awaitTask(group.disappear(), 60s);
        EXPECT_TRUE(test::spinUntil([&] { return EmbeddedDevicePool::shared().borrowedDeviceRecords().empty(); }, 60s));
    }

    // The bundle identifiers of the watch apps inside the apps installed on a device.
    std::vector<std::string> embeddedWatchAppIdentifiers(const Device& device) const
    {
        std::vector<std::string> identifiers;
        const fs::path installed = sandbox.deviceSet() / device.id.description() / "data" / "Containers" / "Bundle" / "Application";
        // The folder is absent until something is installed, and the recursive iterator would
        // throw on a missing path.
        if (!fs::exists(installed))
            return identifiers;
        for (const auto& entry : fs::recursive_directory_iterator(installed)) {
            const fs::path& path = entry.path();
            // For Phone.app/Watch/W.app/Info.plist the parents are W.app, then "Watch", then
            // Phone.app, so it matches. The phone app's own Info.plist has its container folder as
            // second parent and is passed over.
            if (path.filename() == "Info.plist" && path.parent_path().parent_path().filename() == "Watch"
                && path.parent_path().parent_path().parent_path().extension() == ".app")
                identifiers.push_back(test::SimulatorSandbox::readWithPlistutil(path).value("CFBundleIdentifier", ""));
        }
        return identifiers;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The destination is made from the pool and the sandbox's path, so both must come
    // before it, and the sandbox outlives the pool.
    test::DrainEventsAtEnd drain;
    test::SimulatorSandbox sandbox;
    std::optional<std::string> savedSetPath;
    EmbeddedDevicePool pool;
    EmbeddedRunDestination destination { pool, sandbox.deviceSet().string(), Family::iphone };
};

TEST_F(EmbeddedRunTest, APreparationRefusedByTheBudgetOrFailingToBootGivesTheDeviceBackAndLeavesNoGrant)
{
    enum class Fault { budgetFull, loanEndsDuringBoot, stopDuringBoot, bootRefused };
    enum class Outcome { limitedByBudget, cancelled, hostError };
    struct Case {
        const char* name;
        Fault fault;
        Outcome outcome;
    };
    // A loan that ends during the boot is reported like a full budget, as a normal result and not
    // an exception. A stop and a refused boot both arrive as exceptions, and differ in what they
    // say.
    const Case cases[] = {
        { "budget full", Fault::budgetFull, Outcome::limitedByBudget },
        { "loan ends while booting", Fault::loanEndsDuringBoot, Outcome::limitedByBudget },
        { "stopped while booting", Fault::stopDuringBoot, Outcome::cancelled },
        { "boot refused", Fault::bootRefused, Outcome::hostError },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Device> holder;
        // With a budget of one and that one held here, the preparation below has no simulator left
        // to get.
        if (c.fault == Fault::budgetFull) {
            awaitTask(pool.updateBudget(SimulatorBudget::fixed(1)));
            holder = borrow(pool);
        }
        // Taken after the holder's loan, so the grant of the holder counts as already there and
        // only what the preparation leaves behind would show as a difference.
        const std::vector<UUID> grantsBefore = pool.budgetCoordinator().budgetOrder();
        // The delay holds the boot open until the clock moves, which gives the test time to end
        // the loan or request the stop in the middle of it.
        if (c.fault == Fault::loanEndsDuringBoot || c.fault == Fault::stopDuringBoot)
            sandbox.setBootDuration("iOS 18.2", 5);
        // The fault is put on the boot's completion handler, so the call itself goes through and
        // the refusal arrives later, as an asynchronous error.
        if (c.fault == Fault::bootRefused)
            ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevice", "bootAsyncWithOptions:completionHandler:" },
                                           RtError("com.apple.CoreSimulator.SimError", 163, "The device would not boot.") } } });

        std::stop_source stop;
        std::optional<DevicePreparationResult<Device>> result;
        std::exception_ptr failure;
        // The exception is kept instead of leaving the task, so each case can examine it
        // afterwards. The variables it writes are declared before the task and so outlive it.
        TaskHandle preparation([&](std::stop_token) -> Task<> {
            try {
                result = co_await destination.prepareDevice(false, stop.get_token());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // Waiting for the loan first makes sure the interruption hits the boot and not the
        // borrowing before it.
        if (c.fault == Fault::loanEndsDuringBoot || c.fault == Fault::stopDuringBoot) {
            awaitLoan();
            if (c.fault == Fault::loanEndsDuringBoot)
                awaitTask(pool.returnDevice(lentDevice()));
            else
                stop.request_stop();
        }
        ASSERT_TRUE(finishesAsTimeGoesBy(preparation));
        switch (c.outcome) {
        case Outcome::limitedByBudget:
            ASSERT_TRUE(result) << describeFailure(failure);
            EXPECT_TRUE(result->isLimitedByBudget());
            break;
        case Outcome::cancelled:
            ASSERT_TRUE(failure);
            EXPECT_TRUE(isStop(failure)) << describeFailure(failure);
            break;
        case Outcome::hostError:
            ASSERT_TRUE(failure);
            // Rethrowing is the way to read the error's case from the pointer. An exception of
            // another type is reported with its description instead of ending the test.
            try {
                std::rethrow_exception(failure);
            } catch (const RunDestinationError& error) {
                EXPECT_EQ(error.errorCase(), RunDestinationError::Case::simulatorHostError);
            } catch (...) {
                ADD_FAILURE() << describeFailure(failure);
            }
            break;
        }
        // Nothing stays lent but what the test holds, and no grant is left behind.
        EXPECT_TRUE(test::spinUntil(
            [&] { return pool.borrowedDeviceRecords().size() == (holder ? 1U : 0U) && pool.shuttingDownDeviceIDs().empty(); }, 60s));
        // The order is compared and not just the size, so a grant swapped for another would be
        // noticed too.
        EXPECT_EQ(pool.budgetCoordinator().budgetOrder(), grantsBefore);

        // All cases share one pool and one sandbox, so each must undo its fault, delay and lowered
        // budget before the next one starts.
        ObjectRuntime::setFaults({});
        sandbox.setBootDuration("iOS 18.2", 0);
        if (holder) {
            awaitTask(pool.returnDevice(*holder), 60s);
            EXPECT_TRUE(test::spinUntil([&] { return pool.shuttingDownDeviceIDs().empty(); }, 60s));
            awaitTask(pool.updateBudget(SimulatorBudget::fixed(2)));
        }
    }
}

TEST_F(EmbeddedRunTest, AShutDownLentDeviceIsBootedByTheCheckAndATakenBackOneIsNotBooted)
{
    const Device device = borrow(pool);
    ASSERT_NE(awaitTask(pool.refreshedDevice(device)).state, Device::State::booted);
    // The check is more than a question: for a device that is lent but shut down it boots the
    // device and then answers true.
    EXPECT_TRUE(awaitTask(destination.isDeviceBooted(device), 60s));
    EXPECT_EQ(awaitTask(pool.refreshedDevice(device)).state, Device::State::booted);
    awaitTask(destination.releaseDevice(device), 60s);
    // After the release the loan behind this `Device` is over, so the same check answers false and
    // does not boot a simulator nobody holds.
    EXPECT_FALSE(awaitTask(destination.isDeviceBooted(device), 60s));
}

TEST_F(EmbeddedRunTest, ABootingDeviceCannotGoHomeOrTakeAnApp)
{
    const Device device = borrow(pool);
    sandbox.setBootDuration("iOS 18.2", 5);
    // The boot runs as its own task because it cannot end until the clock moves, and the test
    // needs the time in between.
    TaskHandle boot([&](std::stop_token) -> Task<> { co_await pool.bootDevice(device, BootOptions::defaultOptions()); });
    ASSERT_TRUE(test::spinUntil([&] { return awaitTask(pool.refreshedDevice(device)).state == Device::State::booting; }, 60s));
    EXPECT_EQ(test::failureAs<RunDestinationError>(destination.returnToHomeScreen(device, {})), RunDestinationError::deviceNotBooted());
    // The bundle path does not exist, yet the expected error is about the device: its state
    // decides before the app matters.
    EXPECT_EQ(test::failureAs<RunDestinationError>(destination.install(AppBundle("/no/App.app", "app.no"), device)),
        RunDestinationError::deviceNotBooted());
    ASSERT_TRUE(finishesAsTimeGoesBy(boot));
    // The same call that was refused above now succeeds, so the refusal came from the boot in
    // progress and leaves nothing behind.
    awaitTask(destination.returnToHomeScreen(device, {}), 60s);
}

TEST_F(EmbeddedRunTest, EachReadOfTheAppearanceToggleIsItsOwnActionOnTheSameDevice)
{
    EmbeddedDevicePool& shared = EmbeddedDevicePool::shared();
    const Device device = awaitTask(shared.bootDevice(borrow(shared), BootOptions::defaultOptions()), 60s);
    // Both actions are made before either runs. If each fixed its target when made, the second
    // would repeat the first; instead, from light, the first gives dark and the second gives light
    // again.
    const auto first = toggleAppearanceAction(device);
    const auto second = toggleAppearanceAction(device);
    ASSERT_TRUE(first && second);
    const Appearance before = awaitTask(shared.appearance(device));
    awaitTask((*first)(), 60s);
    const Appearance toggled = awaitTask(shared.appearance(device));
    EXPECT_NE(toggled, before);
    awaitTask((*second)(), 60s);
    EXPECT_EQ(awaitTask(shared.appearance(device)), before);
    // Set to dark, a toggle makes it light.
    awaitTask((*setAppearanceAction(device))(Appearance::dark), 60s);
    // The first action is used a second time here, so an action can run more than once and looks
    // at the current appearance each time.
    awaitTask((*first)(), 60s);
    EXPECT_EQ(awaitTask(shared.appearance(device)), Appearance::light);
}

TEST_F(EmbeddedRunTest, AcquisitionsOvertakenByANewerOneOrAReleaseLeaveNoLoanOrGrantBehind)
{
    using Holder = DeviceCoordinator<EmbeddedRunDestination>;
    Holder coordinator(destination, sandbox.clock());
    std::exception_ptr firstFailure;
    // Starts an acquisition that the one below overtakes. Its failure is caught here so that the
    // test can check it was a stop and not some other error.
    TaskHandle first([&](std::stop_token) -> Task<> {
        try {
            co_await coordinator.acquire();
        } catch (...) {
            firstFailure = std::current_exception();
        }
    });
    // The newer call wins: it gets `acquired`, while the older one ends with a cancellation.
    EXPECT_EQ(awaitTask(coordinator.acquire(), 60s), Holder::AcquisitionResult::acquired);
    ASSERT_TRUE(test::spinUntil([&] { return first.isFinished(); }, 60s));
    EXPECT_TRUE(firstFailure && isStop(firstFailure)) << describeFailure(firstFailure);
    // Only the second device is lent, with the one grant.
    EXPECT_TRUE(test::spinUntil([&] { return pool.borrowedDeviceRecords().size() == 1 && pool.shuttingDownDeviceIDs().empty(); }, 60s));
    EXPECT_EQ(pool.budgetCoordinator().budgetOrder().size(), 1U);
    // The one remaining loan must be the coordinator's device; a count of one alone would also fit
    // if the wrong device had been returned.
    EXPECT_TRUE(pool.borrowedDeviceRecords().contains(coordinator.device()->id));

    // Released while a new acquisition runs: the old device and whatever the new one got go back.
    coordinator.resetToBooting();
    std::exception_ptr lateFailure;
    // This acquisition is still under way when the release below comes, so the release has to end
    // it as well as give back the device already held.
    TaskHandle late([&](std::stop_token) -> Task<> {
        try {
            co_await coordinator.acquire();
        } catch (...) {
            lateFailure = std::current_exception();
        }
    });
    awaitTask(coordinator.release(), 60s);
    ASSERT_TRUE(test::spinUntil([&] { return late.isFinished(); }, 60s));
    EXPECT_TRUE(lateFailure && isStop(lateFailure)) << describeFailure(lateFailure);
    EXPECT_TRUE(test::spinUntil([&] { return pool.borrowedDeviceRecords().empty(); }, 60s));
    EXPECT_TRUE(pool.budgetCoordinator().budgetOrder().empty());
    EXPECT_TRUE(coordinator.isIdle());
}

// The whole road on an embedded iPhone: a project folder builds, the device coordinator acquires
// and boots a simulator, the app installs, launches and prints, and the device goes back.
TEST_F(EmbeddedRunTest, AFolderBuildsAndRunsOnAnEmbeddedIPhoneWithItsConsoleReported)
{
    const fs::path folder = writeRoadProject(sandbox.root() / "Road");

    // As the application has it: over the shared pool, whose set the device controls reach too.
    const EmbeddedRunDestination destination = *EmbeddedRunDestination::make(Family::iphone);
    BuildCoordinator builder;
    const BuildSettings request
        = awaitTask(destination.buildSettings(test::sampleBuildProject(), BuildSettings::Source::directory(folder), nullptr));
    // The app is built before a simulator is acquired, so a build failure ends the test with no
    // device lent.
    const AppBundle app = awaitTask(builder.build(request), 60s);

    DeviceCoordinator<EmbeddedRunDestination> coordinator(destination, sandbox.clock());
    std::vector<std::string> events;
    std::vector<std::string> reportedLines;
    // The listener is set before the reset and the acquisition, so the events recorded start with
    // the very first one.
    coordinator.setOnEvent([&](const PreviewSlotEvent& event) {
        events.emplace_back(event.typeName());
        if (const auto* appended = event.as<PreviewSlotEvent::LogsAppended>())
            reportedLines.insert(reportedLines.end(), appended->lines.begin(), appended->lines.end());
    });
    coordinator.resetToBooting();
    ASSERT_EQ(awaitTask(coordinator.acquire(), 60s), DeviceCoordinator<EmbeddedRunDestination>::AcquisitionResult::acquired);
    ASSERT_TRUE(coordinator.device());
    EXPECT_EQ(coordinator.device()->state, Device::State::booted);
    // Stands in for the window that would show the simulator and report its first frame.
    coordinator.handleFirstFrame();
    ASSERT_TRUE(test::spinUntil([&] { return coordinator.hasRenderedFrame(); }, 60s));

    const auto settings = awaitTask(destination.runSettings(test::sampleBuildProject(), BuildSettings::Source::directory(folder)));
    std::stop_source stopApp;
    std::exception_ptr runFailure;
    // The run lasts as long as the app does, so it gets a task of its own; waiting for it here
    // would block before the console could be checked.
    TaskHandle run([&](std::stop_token) -> Task<> {
        try {
            co_await coordinator.run(app, settings, stopApp.get_token());
        } catch (...) {
            runFailure = std::current_exception();
        }
    });
    // Only the app's own lines are compared, so other output in the device's log does not disturb
    // the count or the order.
    const auto printed = [&] {
        std::vector<std::string> found;
        for (const auto& line : coordinator.logs())
            if (line == "first" || line == "second" || line == "third")
                found.push_back(line);
        return found;
    };
    ASSERT_TRUE(test::spinUntil([&] { return printed().size() == 3; }, 60s)) << ::testing::PrintToString(coordinator.logs());
    // The report comes a frame after the lines.
    sandbox.clock().advance(16ms);
    ASSERT_TRUE(test::spinUntil([&] { return !reportedLines.empty(); }));
    std::vector<std::string> reportedPrints;
    for (const auto& line : reportedLines)
        if (line == "first" || line == "second" || line == "third")
            reportedPrints.push_back(line);
    EXPECT_EQ(reportedPrints, (std::vector<std::string> { "first", "second", "third" }));
    EXPECT_TRUE(coordinator.activeDevice()->runCoordinator->hasUnreadConsoleContent().value());

    // The app runs until it is stopped.
    stopApp.request_stop();
    ASSERT_TRUE(test::spinUntil([&] { return run.isFinished(); }, 60s));
    // An app ended on request may finish the run quietly or with a cancellation; both are fine,
    // and any other error is not.
    EXPECT_TRUE(!runFailure || isStop(runFailure)) << describeFailure(runFailure);

    awaitTask(coordinator.release(), 60s);
    EXPECT_TRUE(coordinator.isIdle());
    const std::vector<std::string> expectedStart { "deviceAcquired", "contentSizeCategoryChanged", "waitingForBootChanged",
        "renderedFirstFrame", "logsCleared" };
    // Guards the range below, which takes the first five events. What follows them is left open
    // except for the last event, which must be the release.
    ASSERT_GE(events.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 5), expectedStart);
    EXPECT_EQ(events.back(), "deviceReleased");
    EXPECT_TRUE(test::spinUntil([&] { return EmbeddedDevicePool::shared().borrowedDeviceRecords().empty(); }, 60s));
}

// A preview slot over the embedded destination: its run boots a simulator, launches the app and
// shows it running; the simulator taken away from under it parks the slot and gives the device
// back, and the next run brings a device again.
TEST_F(EmbeddedRunTest, APreviewSlotRunsItsAppAndRecoversFromLosingItsSimulator)
{
    const fs::path folder = writeRoadProject(sandbox.root() / "Slot");
    const EmbeddedRunDestination destination = *EmbeddedRunDestination::make(Family::iphone);
    BuildCoordinator builder;
    const BuildSettings request
        = awaitTask(destination.buildSettings(test::sampleBuildProject(), BuildSettings::Source::directory(folder), nullptr));
    const AppBundle app = awaitTask(builder.build(request), 60s);
    EmbeddedDevicePool& shared = EmbeddedDevicePool::shared();

    PreviewSlotController<EmbeddedRunDestination> slot(destination, sandbox.clock());
    // The slot is told of the build under the same id that the run then uses. The task sits behind
    // a shared pointer so that `run` can be replaced for the second run, and it holds its own
    // copies of the app, folder and id.
    const auto startRun = [&](const UUID& runID) {
        slot.startBuild(runID);
        return std::make_shared<TaskHandle>([&slot, app, folder, runID](std::stop_token stop) {
            return slot.run(app, test::sampleBuildProject(), BuildSettings::Source::directory(folder), runID, nullptr, stop);
        });
    };
    auto run = startRun(UUID::random());
    // Unlike the coordinator's run in the test above, this task ends while the app goes on, so the
    // status is expected to be running after it has finished.
    ASSERT_TRUE(finishesAsTimeGoesBy(*run));
    ASSERT_TRUE(slot.status().value().isRunning()) << slot.status().value().errorMessage().value_or("");
    ASSERT_TRUE(slot.activeDevice());
    slot.handle(SimulatorHostEvent { SimulatorHostEvent::Kind::firstFrame });
    ASSERT_TRUE(test::spinUntil([&] { return slot.deviceCoordinator().hasRenderedFrame(); }, 60s));
    const auto printed = [&] {
        const auto logs = slot.snapshot(PreviewSlotID("slot"), "iPhone").deviceLogs;
        return std::ranges::count(logs, std::string("third"));
    };
    // The count must be exactly one: the app prints "third" once per start, so a second launch
    // would show.
    ASSERT_TRUE(test::spinUntil([&] { return printed() == 1; }, 60s));
    const PreviewSlotSnapshot running = slot.snapshot(PreviewSlotID("slot"), "iPhone");
    ASSERT_TRUE(running.deviceDescriptor);
    EXPECT_EQ(running.deviceDescriptor->deviceFamily(), Family::iphone);
    EXPECT_TRUE(running.hasRenderedFrame);

    // The window that shows the simulator reports it gone.
    slot.handle(
        SimulatorHostEvent { SimulatorHostEvent::Kind::error, SimulatorHostError(SimulatorHostError::Case::deviceNoLongerAvailable) });
    ASSERT_TRUE(test::spinUntil([&] { return !slot.activeDevice(); }, 60s));
    // Losing the simulator is not shown as a failure: the slot gets the same status as one for
    // which the budget had no room.
    EXPECT_EQ(slot.status().value(), RunStatus::limitedByBudget());
    EXPECT_TRUE(test::spinUntil([&] { return shared.borrowedDeviceRecords().empty(); }, 60s));

    // A new run takes a device again.
    run = startRun(UUID::random());
    // The second run has a new id and reuses the app built earlier; only the simulator has to be
    // acquired again.
    ASSERT_TRUE(finishesAsTimeGoesBy(*run));
    EXPECT_TRUE(slot.status().value().isRunning()) << slot.status().value().errorMessage().value_or("");
    EXPECT_TRUE(slot.activeDevice());

    awaitTask(slot.stop(), 60s);
    EXPECT_EQ(slot.status().value(), RunStatus::idle());
    EXPECT_TRUE(test::spinUntil([&] { return shared.borrowedDeviceRecords().empty(); }, 60s));
}

// A group shown with a folder as its auto-run source gets its slot a simulator, runs the
// folder's app on it once asked, and shows the app's console in the slot.
TEST_F(EmbeddedRunTest, AShownGroupBuildsItsFolderAndRunsItsAppWhenARunIsAsked)
{
    const fs::path folder = writeRoadProject(sandbox.root() / "Group");
    const Clock::Override useClock(sandbox.clock());
    PreviewGroupController<EmbeddedRunDestination> group(nullptr, *EmbeddedRunDestination::make(Family::iphone));
    int identity = 0;
    // The continuation is kept until the end of the test but nothing is sent through it, so no
    // file change can start a run here.
    auto [changes, changesContinuation] = AsyncStream<AutoRunChange>::makeStream();
    // The stream is moved out when the source asks for it, so it can be handed over once only. The
    // shared pointer lets the lambda be copied although the stream itself is moved.
    auto pending = std::make_shared<std::optional<AsyncStream<AutoRunChange>>>(std::move(changes));
    group.setAutoRunSource(AutoRunSource(DirectoryAutoRunSource {
                               DirectoryAutoRunSource::ID::of(&identity), folder, [pending] { return std::move(**pending); } }),
        test::sampleBuildProject());
    ASSERT_EQ(group.slotOrder().value().size(), 1u);
    const PreviewSlotID slot = group.slotOrder().value().front();

    group.appear(true);
    const auto printed = [&] { return std::ranges::count(group.logs(slot), std::string("third")); };
    ASSERT_TRUE(test::spinUntil(
        [&] {
            sandbox.clock().advance(100ms);
            if (group.device(slot))
                group.handle(SimulatorHostEvent { SimulatorHostEvent::Kind::firstFrame }, slot);
            // Waits for exactly one "third", the last line the app prints, so the earlier lines
            // are out by then.
            return printed() == 1;
        },
        60s))
        << rawValue(group.status().value().statusCase()) << " " << group.status().value().errorMessage().value_or("");
    EXPECT_TRUE(group.status().value().isRunning());
    // With no change sent, the run can only come from `appear(true)`, and it counts as asked for
    // by hand.
    EXPECT_EQ(group.lastRunTrigger(), RunTrigger::manual);

    group.setAutoRunSource(std::nullopt, std::nullopt);
    awaitTask(group.stop(), 60s);
    awaitTask(group.disappear(), 60s);
    EXPECT_TRUE(test::spinUntil([&] { return EmbeddedDevicePool::shared().borrowedDeviceRecords().empty(); }, 60s));
}

// A generated project with an iPhone app and its watch app, shown with its folder as the source.
TEST_F(EmbeddedRunTest, AGeneratedPhoneAndWatchProjectRunsBothAppsPairedWithTheirOwnConsoles)
{
    const fs::path folder = writePairedProject(sandbox.root() / "Pair");
    int identity = 0;
    // The feed and `identity` live here, in the caller, so they outlast the group that the helper
    // creates and destroys.
    test::ChangeFeed changes;
    runsThePairedAppsOfEachSlot(
        AutoRunSource(DirectoryAutoRunSource { DirectoryAutoRunSource::ID::of(&identity), folder, changes.stream() }));
}

// The same project as an Xcode project of its own, imported with its schemes.
TEST_F(EmbeddedRunTest, AnImportedPhoneAndWatchProjectRunsBothAppsPairedWithTheirOwnConsoles)
{
    const XcodeProjectGenerator::GeneratedProject generated
        = XcodeProjectGenerator { "VorlixPairImport" }.generate(writePairedProject(sandbox.root() / "Pair"));
    const fs::path folder = sandbox.root() / "Imported";
    // The generated project is copied to a folder of its own, so the test works on the copy and
    // not on the place the generator uses.
    fs::copy(generated.projectURL.parent_path(), folder, fs::copy_options::recursive);
    fs::remove_all(generated.workspaceURL);
    // Without the description file the folder can no longer be taken for one of the application's
    // own projects, so it has to be resolved as an Xcode project.
    fs::remove(folder / BaseProject::descriptionFileName);
    const BuildSettings::Source source = awaitTask(BuildSettings::Source::resolve(folder));
    // Makes sure the import path is really the one tested: a source of another kind could run both
    // apps too and hide that nothing was imported.
    ASSERT_TRUE(std::holds_alternative<BuildSettings::Source::Imported>(source.value));
    int identity = 0;
    test::ChangeFeed changes;
    runsThePairedAppsOfEachSlot(
        AutoRunSource(LocalProjectAutoRunSource(LocalProjectAutoRunSource::ID::of(&identity), folder, source, nullptr, changes.stream())));
}

} // namespace
} // namespace vorlix
