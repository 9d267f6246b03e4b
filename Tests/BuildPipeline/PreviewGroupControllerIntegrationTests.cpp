/*
 * Runs a preview group with a phone slot and a watch slot over a sandboxed simulator set, to check
 * pairing, slot labels, the build log and build failures. Devices are lent by a pool that the
 * fixture owns and booted on the sandbox's clock, so waiting for one means moving that clock on.
 * Acquiring devices goes through the slots' controllers, and pairing tasks are looked up by the
 * watch's id. TearDown has to return what was lent and wait for the shutdowns before the pool and
 * the sandbox go.
 */
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "BuildPipeline/BuildRequests.h"
#include "BuildPipeline/Preview/PreviewGroupController.h"
#include "BuildPipeline/Run/EmbeddedRunDestination.h"
#include "EmbeddedSetOverride.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using Family = Device::Family;
using Group = PreviewGroupController<EmbeddedRunDestination>;

// Groups over the sandbox's embedded set, lent from a pool of the test's own: a phone slot (the
// group's first) and a watch slot.
class PreviewGroupIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The budget is a setting in the user defaults, so it is written before the group is made.
        SimulatorBudget::Setting::write(SimulatorBudget::fixed(3), *UserDefaults::standard());
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        group = std::make_unique<Group>(nullptr, on(Family::iphone));
        phone = group->slotOrder().value().front();
        watch = group->addSlot(on(Family::watch), PreviewSlotID("watch"), std::nullopt, std::nullopt, std::nullopt, false);
    }

    void TearDown() override
    {
        // Faults are set through a static call and would outlast the test. They are cleared first
        // so that the clean-up below does not meet them.
        ObjectRuntime::setFaults({});
        group.reset();
        sandbox.clock().advance(10s);
        test::drainEvents();
        // The devices are gathered before any is returned, because a return changes the records
        // this loop walks over.
        std::vector<Device> lent;
        for (const auto& [id, record] : pool.borrowedDeviceRecords())
            lent.push_back(pool.makeDevice(record.device, record.borrowToken, false));
        for (const Device& device : lent)
            awaitTask(pool.returnDevice(device), 60s);
        // A returned device may still be shutting down, and the sandbox must not go before that
        // has ended.
        EXPECT_TRUE(test::spinUntil([&] { return pool.shuttingDownDeviceIDs().empty(); }, 60s));
        // Moves the clock past the suppressor's hold, so that it runs out here and not after the
        // test.
        sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
        test::drainEvents();
    }

    EmbeddedRunDestination on(Family family) { return EmbeddedRunDestination(pool, sandbox.deviceSet().string(), family); }

    // Boots wait on the sandbox's clock: it moves on until the work has ended.
    bool finishesAsTimeGoesBy(const TaskHandle& work)
    {
        // Each look moves the clock on by a second. Merely waiting for the task would hang, as
        // nothing else moves that clock; after 60s the answer is false.
        return test::spinUntil(
            [&] {
                sandbox.clock().advance(1s);
                return work.isFinished();
            },
            60s);
    }

    // The slot's device, got as the slot gets it.
    Device acquire(const PreviewSlotID& id)
    {
        const auto slot = group->slotController(id);
        bool acquired = false;
        TaskHandle acquisition([slot, &acquired](std::stop_token stop) -> Task<> { acquired = co_await slot->acquireDevice(false, stop); });
        EXPECT_TRUE(finishesAsTimeGoesBy(acquisition));
        // If no device came, the slot's own error message explains the failure.
        EXPECT_TRUE(acquired) << slot->status().value().errorMessage().value_or("");
        test::drainEvents();
        // Falls back to an empty Device, so a failed acquire is reported above without reading an
        // empty optional.
        return slot->activeDevice().value_or(Device {});
    }

    // Puts the pair into the group's state directly, phone first and watch second, with no project
    // targets needed.
    void pairPhoneWithWatch() { group->emitEvent({ PreviewGroupEvent::CompanionSlotPairsChanged { { { phone, watch } } } }); }

    // A pool without a device set counts as having no pairs.
    std::vector<CoreDevicePair> pairs() { return pool.deviceSet() ? pool.deviceSet()->devicePairs() : std::vector<CoreDevicePair> {}; }

    static std::vector<Logger::Record> pairingFailures(const Logger::Capture& capture)
    {
        std::vector<Logger::Record> failures;
        for (const Logger::Record& record : capture.records())
            if (record.level == Logger::Level::Error && record.message.starts_with("Failed to pair companion simulators"))
                failures.push_back(record);
        return failures;
    }

    // Members are destroyed in reverse order, so this order matters: the group goes before the
    // pool that lends to it, the pool before the sandbox that holds the set, and the event drain
    // goes last.
    test::DrainEventsAtEnd drain;
    test::SimulatorSandbox sandbox;
    test::EmbeddedSetOverride embeddedSet { sandbox.deviceSet() };
    EmbeddedDevicePool pool;
    std::unique_ptr<Group> group;
    PreviewSlotID phone;
    PreviewSlotID watch;
};

TEST_F(PreviewGroupIntegrationTest, AWatchAndItsPhoneArePairedOnceBothHoldTheirSimulators)
{
    // The pair is known before either device is acquired, so each acquire starts a pairing task by
    // itself.
    pairPhoneWithWatch();
    const Logger::Capture capture;
    const Device phoneDevice = acquire(phone);
    // One side alone: its task ends without booting or pairing anything.
    const auto alone = group->companionPairingTasksByID().value().at(watch);
    ASSERT_TRUE(finishesAsTimeGoesBy(*alone));
    EXPECT_TRUE(pairs().empty());

    const Device watchDevice = acquire(watch);
    const auto both = group->companionPairingTasksByID().value().at(watch);
    // The second acquire puts a new task under the same watch id in place of the one that ended
    // alone.
    EXPECT_NE(both, alone);
    ASSERT_TRUE(finishesAsTimeGoesBy(*both));
    const auto made = pairs();
    ASSERT_EQ(made.size(), 1u);
    // In a made pair the gizmo is the watch and the companion is the phone.
    EXPECT_EQ(made.front().gizmo()->id(), watchDevice.id);
    EXPECT_EQ(made.front().companion()->id(), phoneDevice.id);
    EXPECT_EQ(made.front().active(), true);
    EXPECT_EQ(made.front().connected(), true);
    EXPECT_TRUE(pairingFailures(capture).empty());
}

TEST_F(PreviewGroupIntegrationTest, AWatchThatCannotBePreparedIsLoggedOnceAndNothingIsPaired)
{
    acquire(phone);
    acquire(watch);
    // Named as a pair only after both acquires, so that neither starts a pairing and the one below
    // is the only attempt.
    pairPhoneWithWatch();
    // No simulator can tell how its boot went: the watch's preparation fails first, and the
    // phone's is stopped rather than told as well.
    ObjectRuntime::setFaults({ .keys = { { .className = "SimDevice", .key = "bootStatus" } } });
    const Logger::Capture capture;
    TaskHandle pairing([this](std::stop_token stop) { return group->pairCompanionDevices(phone, stop); });
    ASSERT_TRUE(finishesAsTimeGoesBy(pairing));
    // Two devices were being prepared, yet one failure is logged: the stopped side adds none.
    EXPECT_EQ(pairingFailures(capture).size(), 1u);
    EXPECT_TRUE(pairs().empty());
}

TEST_F(PreviewGroupIntegrationTest, APairingStartedJustBeforeTheGroupGoesPairsNothing)
{
    acquire(phone);
    acquire(watch);
    pairPhoneWithWatch();
    const Logger::Capture capture;
    group->startCompanionPairing(phone);
    // The task is taken from the group's map now, because the map goes with the group on the next
    // line.
    const auto task = group->companionPairingTasksByID().value().at(watch);
    group.reset();
    ASSERT_TRUE(finishesAsTimeGoesBy(*task));
    EXPECT_TRUE(task->isCancelled());
    EXPECT_TRUE(pairs().empty());
    // Being cancelled is not reported as a pairing failure.
    EXPECT_TRUE(pairingFailures(capture).empty());
}

TEST_F(PreviewGroupIntegrationTest, ASlotOfTheDefaultBuildIsNamedAfterTheSimulatorItHolds)
{
    // Without a device, the label is the family's general name.
    EXPECT_EQ(group->state().slot(phone)->label, "iPhone");
    EXPECT_EQ(group->state().slot(watch)->label, "Apple Watch");
    const Device phoneDevice = acquire(phone);
    ASSERT_FALSE(phoneDevice.name.empty());
    // The group's answer and the slot's stored label must agree, both showing the name of the
    // device held.
    EXPECT_EQ(group->label(phone), phoneDevice.name);
    EXPECT_EQ(group->state().slot(phone)->label, phoneDevice.name);
    EXPECT_TRUE(group->device(phone));
    EXPECT_TRUE(group->canSetOrientation(phone));

    awaitTask(group->slotController(phone)->releaseDevice(), 60s);
    test::drainEvents();
    // Giving the device back restores the general name and takes away the orientation control.
    EXPECT_EQ(group->state().slot(phone)->label, "iPhone");
    EXPECT_FALSE(group->canSetOrientation(phone));
}

TEST_F(PreviewGroupIntegrationTest, TheBuildLogIsReadAsItsNonEmptyLines)
{
    // The output has an empty line and a Windows line ending: "a\n\nb\r\n" must be read as "a" and
    // "b". The exit status 65 makes the build fail, which shows that the log can be read after a
    // failure too.
    sandbox.setFaults(JSON { { "tools", { { { "tool", "xcodebuild" }, { "stdout", "a\n\nb\r\n" }, { "exitStatus", 65 } } } } });
    std::exception_ptr failure;
    TaskHandle build([this, &failure](std::stop_token stop) -> Task<> {
        // The exception is caught inside the task and kept, so that the test can check that the
        // build failed and still go on to the log.
        try {
            co_await group->buildCoordinator().build(test::buildRequest(BuildSettings::Source::code("struct App {}")), std::nullopt, stop);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    ASSERT_TRUE(test::spinUntil([&] { return build.isFinished(); }, 60s));
    EXPECT_TRUE(failure);
    EXPECT_EQ(group->buildLogLines(), (std::vector<std::string> { "a", "b" }));
}

TEST_F(PreviewGroupIntegrationTest, AGroupBuildThatFailsKeepsItsDiagnosticsAndShowsEverySlotTheBuildError)
{
    TaskHandle run([this](std::stop_token stop) {
        // The text leaves its brace open, so the build fails and has something to diagnose.
        return group->buildAndRun(BuildSettings::Source::code("struct App {\n"), test::sampleBuildProject(), std::nullopt,
            RunTrigger::manual, std::nullopt, stop);
    });
    ASSERT_TRUE(test::spinUntil([&] { return run.isFinished(); }, 60s));
    test::drainEvents();
    // Neither slot ever acquired a device here, and still both show the build error: a failed
    // build is told to every slot, held device or not.
    EXPECT_FALSE(group->lastBuildDiagnostics().value().empty());
    for (const PreviewSlotID& id : { phone, watch })
        EXPECT_TRUE(group->slotController(id)->status().value().isBuildError()) << id.rawValue;
    EXPECT_TRUE(group->status().value().isBuildError());
    EXPECT_TRUE(group->buildOutput());
}

} // namespace
} // namespace vorlix
