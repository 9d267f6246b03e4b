/*
 * Drives a preview slot through builds, launches, device changes and simulator failures against a
 * scripted run destination, then checks its status, events and recorded calls. A test builds its
 * slot with makeSlot, queues preparations for the destination to hand out, and starts work through
 * startBuild and startRun or through acquireDevice. Gates hold a preparation or a launch open, so
 * that a test can act while the slot waits and then let the outcome arrive. The slot sees changes
 * made to the script while it runs. Reading the events empties the collector, so an expected list
 * covers only the time since the last read.
 */
#include "Base/Logging/Console.h"
#include "BuildPipeline/Preview/PreviewSlotController.h"
#include "Platform/CrashReporter/CrashReporter.h"
#include "BuildRequests.h"
#include "ScriptedRunDestination.h"
#include "Support/AwaitTask.h"
#include "Support/StreamCollector.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::ScriptedRunDestination;
using Slot = PreviewSlotController<ScriptedRunDestination>;
using Preparation = ScriptedRunDestination::Preparation;
using O = DeviceOrientation;

// The actions stay shared with the caller, so a test can read the recorded calls, or make controls
// fail or go absent, after the slot has taken the device.
Preparation deviceWithControls(const std::string& name, std::shared_ptr<test::ScriptedActions> actions, std::string family = "iphone")
{
    test::ScriptedDevice device = test::scriptedDevice(name);
    device.actions = std::move(actions);
    device.family = std::move(family);
    return Preparation { device, std::nullopt, std::nullopt, std::nullopt };
}

// Neither a device nor an error: the slot takes this as the budget saying no and goes to
// limitedByBudget, not to an error.
Preparation refusal()
{
    return Preparation { std::nullopt, std::nullopt, std::nullopt, std::nullopt };
}

// The path need not exist, because the scripted destination stands in for the launch.
AppBundle app()
{
    return AppBundle("/nonexistent/App.app", "app.vorlix.Slot");
}

// A slot over a scripted destination, with its events read on the side as short texts.
class PreviewSlotControllerTest : public ::testing::Test {
protected:
    // The preferred family has to be in the script before the slot is built, since the slot's
    // orientation is already checked right after construction. The collector takes the event
    // stream at once, so nothing the slot reports later is missed.
    void makeSlot(std::optional<Device::Family> family = Device::Family::iphone)
    {
        destination.script->preferredFamily = family;
        slot = std::make_unique<Slot>(destination);
        collector = std::make_unique<test::StreamCollector<PreviewSlotEvent>>(std::move(slot->events()));
    }

    // Queue a preparation before the run or acquisition that is meant to receive it.
    void script(Preparation preparation) { destination.script->preparations.push_back(std::move(preparation)); }

    // Only the status changes, when `statusOnly`.
    std::vector<std::string> eventTexts(bool statusOnly = false)
    {
        // Events still on their way must reach the collector first, or the list would depend on
        // timing.
        test::drainEvents();
        std::vector<std::string> texts;
        for (const PreviewSlotEvent& event : collector->elements) {
            if (statusOnly && !event.as<PreviewSlotEvent::StatusChanged>())
                continue;
            std::string text(event.typeName());
            // A status reads like "statusChanged(building)" and a rotation like
            // "orientationChanged(portrait)"; other events give their bare type name.
            if (const auto* status = event.as<PreviewSlotEvent::StatusChanged>())
                text += "(" + std::string(rawValue(status->status.statusCase())) + ")";
            if (const auto* rotated = event.as<PreviewSlotEvent::OrientationChanged>())
                text += "(" + std::string(preview_slot::caseName(rotated->orientation)) + ")";
            texts.push_back(text);
        }
        // Clearing also drops the events that statusOnly skipped. Tests call eventTexts() and
        // ignore the result to forget what happened during their setup.
        collector->elements.clear();
        return texts;
    }

    // Runs the app until it is launched; the launch lasts until the script's gate opens.
    std::shared_ptr<TaskHandle> startRun(const UUID& runID, std::shared_ptr<TaskHandle> previous = nullptr)
    {
        // The run ID and the previous task are captured by value because the task can outlive this
        // call. The returned handle finishes when run() returns, which is before the launch ends
        // if a launch gate is still closed.
        auto task = std::make_shared<TaskHandle>([this, runID, previous](std::stop_token stop) {
            return slot->run(app(), test::sampleBuildProject(), BuildSettings::Source::code("struct App {}"), runID, previous, stop);
        });
        return task;
    }

    // Members are destroyed in reverse order, so this one, declared first, goes last, after the
    // collector, the slot and the destination.
    test::DrainEventsAtEnd drain;
    ScriptedRunDestination destination;
    std::shared_ptr<test::ScriptedActions> actions = std::make_shared<test::ScriptedActions>();
    std::unique_ptr<Slot> slot;
    std::unique_ptr<test::StreamCollector<PreviewSlotEvent>> collector;
};

// Orientation and content size belong to the held device, not to the slot: both releasing a device
// and taking another one put the slot back to its family's starting values, landscapeLeft for an
// iPad and no content size.
TEST_F(PreviewSlotControllerTest, AnIPadSlotLiesOnItsSideAndComesBackToItWithEveryDevice)
{
    makeSlot(Device::Family::ipad);
    EXPECT_EQ(slot->simulatorOrientation().value(), O::landscapeLeft);
    script(deviceWithControls("iPad", actions, "ipad"));
    EXPECT_TRUE(test::awaitTask(slot->acquireDevice(false)));
    test::awaitTask(slot->setOrientation(O::portrait));
    test::awaitTask(slot->setContentSizeCategory(ContentSizeCategory::large));
    EXPECT_EQ(slot->simulatorOrientation().value(), O::portrait);
    EXPECT_EQ(slot->contentSizeCategory().value(), ContentSizeCategory::large);

    test::awaitTask(slot->releaseDevice());
    EXPECT_EQ(slot->simulatorOrientation().value(), O::landscapeLeft);
    EXPECT_EQ(slot->contentSizeCategory().value(), std::nullopt);

    script(deviceWithControls("iPad 2", actions, "ipad"));
    test::awaitTask(slot->setOrientation(O::portrait)); // no device: nothing
    EXPECT_TRUE(test::awaitTask(slot->acquireDevice(false)));
    test::awaitTask(slot->setOrientation(O::portrait));
    // iPad 2 is still held and turned to portrait here. Acquiring iPad 3 over it, with no release
    // in between, must reset the orientation just the same.
    script(deviceWithControls("iPad 3", actions, "ipad"));
    EXPECT_TRUE(test::awaitTask(slot->acquireDevice(false)));
    EXPECT_EQ(slot->simulatorOrientation().value(), O::landscapeLeft);
    // The snapshot has to agree with the live values and describe the newest device, not one of
    // the two before it.
    const PreviewSlotSnapshot snapshot = slot->snapshot(PreviewSlotID("pad"), "iPad");
    EXPECT_EQ(snapshot.deviceOrientation, O::landscapeLeft);
    EXPECT_EQ(snapshot.targetFamily, Device::Family::ipad);
    ASSERT_TRUE(snapshot.deviceDescriptor);
    EXPECT_EQ(snapshot.deviceDescriptor->name, "iPad 3");
    EXPECT_EQ(snapshot.deviceDescriptor->screenBezelPath, std::nullopt);
}

// A run may report only while its ID is the active one. Here the first run is held inside its
// preparation, a second build takes over, and then the first gets a device, an error or a refusal;
// none of them may move the slot away from building.
TEST_F(PreviewSlotControllerTest, ALateOutcomeOfASupersededRunChangesNothing)
{
    struct Case {
        const char* name;
        Preparation late;
    };
    const Case cases[] = {
        { "acquired", Preparation { test::scriptedDevice("late"), std::nullopt, std::nullopt, std::nullopt } },
        { "failed", Preparation { std::nullopt, RunDestinationError::genericError("late failure"), std::nullopt, std::nullopt } },
        { "refused", refusal() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh destination gives this case its own empty call list and preparation queue;
        // otherwise the wait for exactly one "prepare" would also see the calls of the case
        // before.
        destination = ScriptedRunDestination();
        makeSlot();
        vorlix::Event gate;
        Preparation late = c.late;
        // The gate is copied into the preparation, and setting the local one below opens it there
        // too.
        late.gate = gate;
        script(late);
        const UUID first = UUID::random();
        slot->startBuild(first);
        auto firstRun = startRun(first);
        // The first run must have reached its preparation before it is superseded, or its outcome
        // would not be a late one.
        ASSERT_TRUE(test::spinUntil([&] { return destination.script->calls == std::vector<std::string> { "prepare" }; }));

        const UUID second = UUID::random();
        slot->startBuild(second);
        gate.set();
        test::awaitTask(firstRun->result());
        EXPECT_EQ(slot->status().value(), RunStatus::building());
        EXPECT_EQ(slot->activeRunID().value(), second);
        // Two builds were started but only one event is expected: the second startBuild finds the
        // status already at building, so there is no change to report.
        EXPECT_EQ(eventTexts(true), std::vector<std::string> { "statusChanged(building)" });
    }
}

TEST_F(PreviewSlotControllerTest, RestartingWhileRunningBuildsThenRunsAgain)
{
    makeSlot();
    // A closed gate keeps the launch going, so the slot stays running until the test opens it.
    destination.script->launchGate = vorlix::Event();
    script(Preparation { test::scriptedDevice("iPhone"), std::nullopt, std::nullopt, std::nullopt });
    const UUID first = UUID::random();
    slot->startBuild(first);
    test::awaitTask(startRun(first)->result());
    ASSERT_TRUE(test::spinUntil([&] { return slot->status().value().isRunning(); }));
    eventTexts();

    const UUID second = UUID::random();
    // Starting a build over a running app gives back the task being cancelled. It is passed to the
    // second run as its previous task, which links the new run to the end of the old one.
    const std::shared_ptr<TaskHandle> cancelled = slot->startBuild(second);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(slot->status().value(), RunStatus::building());
    test::awaitTask(startRun(second, cancelled)->result());
    EXPECT_TRUE(slot->status().value().isRunning());
    // The first launch ends cancelled, which shows nowhere.
    test::drainEvents();
    EXPECT_TRUE(slot->status().value().isRunning());
    EXPECT_EQ(eventTexts(true), (std::vector<std::string> { "statusChanged(building)", "statusChanged(running)" }));

    // Both launches use the same gate. Opening it lets the second launch end normally, and only
    // that end brings the slot to idle.
    destination.script->launchGate->set();
    ASSERT_TRUE(test::spinUntil([&] { return slot->status().value() == RunStatus::idle(); }));
}

TEST_F(PreviewSlotControllerTest, ARefusalOfTheBudgetParksTheSlotWithoutReleasingAnything)
{
    makeSlot();
    script(refusal());
    const UUID runID = UUID::random();
    slot->startBuild(runID);
    test::awaitTask(startRun(runID)->result());
    EXPECT_EQ(slot->status().value(), RunStatus::limitedByBudget());
    // The refused run also gives up its place as the active run, so nothing that still carries its
    // ID matches the slot any more.
    EXPECT_NE(slot->activeRunID().value(), runID);
    // Searching backwards from position 0 matches only at the start of the text, so this catches a
    // "release" call whatever follows the word.
    for (const std::string& call : destination.script->calls)
        EXPECT_EQ(call.rfind("release", 0), std::string::npos) << call;
    EXPECT_EQ(eventTexts(), (std::vector<std::string> { "statusChanged(building)", "statusChanged(limitedByBudget)" }));
}

// The device arrives only after stop() has finished. The stopped run must neither keep it nor
// launch on it.
TEST_F(PreviewSlotControllerTest, StoppingWhileARunWaitsForItsDeviceEndsThatRun)
{
    makeSlot();
    vorlix::Event gate;
    script(Preparation { test::scriptedDevice("iPhone"), std::nullopt, gate, std::nullopt });
    const UUID runID = UUID::random();
    slot->startBuild(runID);
    auto run = startRun(runID);
    ASSERT_TRUE(test::spinUntil([&] { return !destination.script->calls.empty(); }));
    // stop() is awaited while the gate is still closed, so it must not wait for the pending
    // preparation; if it did, the test would hang here.
    test::awaitTask(slot->stop());
    gate.set();
    test::awaitTask(run->result());
    test::drainEvents();
    EXPECT_EQ(slot->status().value(), RunStatus::idle());
    EXPECT_FALSE(slot->activeDevice());
    EXPECT_EQ(std::ranges::count(destination.script->calls, "launch"), 0);
}

TEST_F(PreviewSlotControllerTest, ASimulatorFailureBecomesTheStatusAndIsReportedOnce)
{
    makeSlot();
    CrashReporter::Capture reports;
    using C = SimulatorHostError::Case;
    // Draining after each event makes the slot deal with it before the next one is sent, so the
    // repeated failure below meets a status that is already set.
    const auto report = [&](SimulatorHostEvent::Kind kind, std::optional<C> cause = std::nullopt) {
        slot->handle(SimulatorHostEvent { kind, cause ? std::optional(SimulatorHostError(*cause)) : std::nullopt });
        test::drainEvents();
    };
    report(SimulatorHostEvent::Kind::connected);
    // A cancellation is no failure: the slot stays idle, and neither a status event nor a crash
    // report comes of it.
    report(SimulatorHostEvent::Kind::error, C::cancelled);
    EXPECT_EQ(slot->status().value(), RunStatus::idle());

    // Sending the same failure twice counts once. With noMatchingRuntime after it, three error
    // events give two reports and two status changes.
    report(SimulatorHostEvent::Kind::error, C::failedToBootSimulator);
    report(SimulatorHostEvent::Kind::error, C::failedToBootSimulator);
    ASSERT_TRUE(slot->status().value().failure());
    EXPECT_EQ(slot->status().value().failure()->simulatorHostError, SimulatorHostError(C::failedToBootSimulator));
    report(SimulatorHostEvent::Kind::error, C::noMatchingRuntime);
    const auto captured = std::ranges::count(reports.records(), CrashReporter::Record::Kind::captureError, &CrashReporter::Record::kind);
    EXPECT_EQ(captured, 2);
    EXPECT_EQ(eventTexts(), (std::vector<std::string> { "statusChanged(error)", "statusChanged(error)" }));

    // Losing the device to another window parks the slot.
    report(SimulatorHostEvent::Kind::error, C::deviceBorrowedByAnotherWindow);
    EXPECT_EQ(slot->status().value(), RunStatus::limitedByBudget());
}

TEST_F(PreviewSlotControllerTest, DeviceControlsActOnTheHeldDeviceAndPrintTheirFailures)
{
    makeSlot();
    script(deviceWithControls("iPhone", actions));
    ASSERT_TRUE(test::awaitTask(slot->acquireDevice(false)));
    eventTexts();

    test::awaitTask(slot->setOrientation(O::portrait));
    // The slot already stands at portrait, yet the request still goes to the device. Only the
    // event is left out, since the orientation did not change.
    EXPECT_EQ(actions->calls, std::vector<std::string> { "rotate:0" });
    EXPECT_TRUE(eventTexts().empty());

    test::awaitTask(slot->setContentSizeCategory(ContentSizeCategory::large));
    test::awaitTask(slot->setContentSizeCategory(ContentSizeCategory::large));
    // Content size differs from orientation here: setting the same category again is announced
    // again.
    EXPECT_EQ(eventTexts(), (std::vector<std::string> { "contentSizeCategoryChanged", "contentSizeCategoryChanged" }));

    // Four quarter turns lead back to portrait, so the second direction starts from the same
    // position as the first. Left and right pass the same positions in opposite order.
    for (const auto& [direction, expected] : {
             std::pair { RotationDirection::left,
                 std::vector<std::string> { "orientationChanged(landscapeLeft)", "orientationChanged(portraitUpsideDown)",
                     "orientationChanged(landscapeRight)", "orientationChanged(portrait)" } },
             std::pair { RotationDirection::right,
                 std::vector<std::string> { "orientationChanged(landscapeRight)", "orientationChanged(portraitUpsideDown)",
                     "orientationChanged(landscapeLeft)", "orientationChanged(portrait)" } },
         }) {
        for (int turn = 0; turn < 4; ++turn)
            test::awaitTask(slot->rotate(direction));
        EXPECT_EQ(eventTexts(), expected);
    }

    Console::Capture console;
    actions->calls.clear();
    // A control the device does not offer does nothing and prints nothing, unlike one that is
    // there and fails.
    actions->absent = { "lock" };
    test::awaitTask(slot->lock());
    EXPECT_TRUE(actions->calls.empty());
    EXPECT_TRUE(console.lines().empty());

    actions->failure = RunDestinationError::deviceLocked();
    test::awaitTask(slot->toggleAppearance());
    test::awaitTask(slot->setOrientation(O::landscapeLeft));
    // A cancelled control is not worth a message, so activateSiri is missing from the console
    // lines below.
    actions->failure = RunDestinationError::cancelled();
    test::awaitTask(slot->activateSiri());
    EXPECT_EQ(console.lines(),
        (std::vector<std::string> { "Unexpected error during toggleAppearance: deviceLocked",
            "Unexpected error during setOrientation(landscapeLeft): deviceLocked" }));
    // The failed turn to landscapeLeft must leave the slot's orientation as it was, and a failing
    // control must not turn into a failed run.
    EXPECT_EQ(slot->simulatorOrientation().value(), O::portrait);
    EXPECT_EQ(slot->status().value(), RunStatus::idle());
    EXPECT_TRUE(eventTexts().empty());
}

// Follows one slot through its states in sequence; each block starts from the status and the
// device the block before it left behind, so their order matters.
TEST_F(PreviewSlotControllerTest, ParkedAndFailedSlotsComeBackThroughAcquisitionAndAvailability)
{
    makeSlot();
    // The first call moves an idle slot to preparingDevice and says so; the second finds it there
    // already and changes nothing.
    EXPECT_TRUE(slot->markPreparingDevice());
    EXPECT_FALSE(slot->markPreparingDevice());
    script(refusal());
    EXPECT_FALSE(test::awaitTask(slot->acquireDevice(false)));
    EXPECT_EQ(slot->status().value(), RunStatus::limitedByBudget());

    // A parked slot stays parked while it acquires, and shows the preparation only once it has a device.
    vorlix::Event gate;
    script(Preparation { test::scriptedDevice("iPhone"), std::nullopt, gate, std::nullopt });
    // The acquisition runs as its own task because it waits at the gate, and the status has to be
    // checked while it waits.
    auto acquisition = std::make_shared<TaskHandle>([this](std::stop_token) -> Task<> { co_await slot->acquireDevice(false); });
    test::drainEvents();
    EXPECT_EQ(slot->status().value(), RunStatus::limitedByBudget());
    gate.set();
    test::awaitTask(acquisition->result());
    EXPECT_EQ(slot->status().value(), RunStatus::idle());
    // The first two changes come from markPreparingDevice and the refusal. The refused acquisition
    // adds no preparingDevice of its own, as the slot was already in that status.
    EXPECT_EQ(eventTexts(true),
        (std::vector<std::string> {
            "statusChanged(preparingDevice)", "statusChanged(limitedByBudget)", "statusChanged(preparingDevice)", "statusChanged(idle)" }));
    EXPECT_FALSE(slot->markPreparingDevice()); // a device is held

    // The device found unavailable parks the slot; available again, it is idle.
    destination.script->deviceBooted = false;
    test::awaitTask(slot->refreshAvailability());
    EXPECT_EQ(slot->status().value(), RunStatus::limitedByBudget());
    // A check that itself fails tells nothing about the device, and the slot stays parked.
    destination.script->bootCheckFails = true;
    test::awaitTask(slot->refreshAvailability());
    EXPECT_EQ(slot->status().value(), RunStatus::limitedByBudget());
    destination.script->bootCheckFails = false;
    destination.script->deviceBooted = true;
    test::awaitTask(slot->refreshAvailability());
    EXPECT_EQ(slot->status().value(), RunStatus::idle());
    destination.script->deviceBooted = false;
    test::awaitTask(slot->refreshAvailability());
    // The device is still scripted as not booted, so it is resumeDevice, not another availability
    // check, that brings the slot back to idle. The single "resume:iPhone" call shows that the
    // earlier refreshes did not resume it.
    test::awaitTask(slot->resumeDevice());
    EXPECT_EQ(slot->status().value(), RunStatus::idle());
    EXPECT_EQ(std::ranges::count(destination.script->calls, "resume:iPhone"), 1);

    // A failed run whose device is gone parks instead of failing; with its device there it fails.
    for (const bool booted : { false, true }) {
        SCOPED_TRACE(booted);
        destination.script->deviceBooted = true;
        // Each pass needs a new gate, because the one from the pass before has already been opened
        // and would not hold the launch.
        destination.script->launchGate = vorlix::Event();
        destination.script->launchFailure = RunDestinationError::launchFailed("crashed");
        const UUID runID = UUID::random();
        slot->startBuild(runID);
        test::awaitTask(startRun(runID)->result());
        ASSERT_TRUE(slot->status().value().isRunning());
        // The device's state is switched before the gate opens, so it is already in place when the
        // launch fails and the slot decides between parking and failing.
        destination.script->deviceBooted = booted;
        destination.script->launchGate->set();
        ASSERT_TRUE(test::spinUntil([&] { return !slot->status().value().isRunning(); }));
        EXPECT_EQ(slot->status().value(),
            booted ? RunStatus::error("Failed to launch app: crashed", RunStatus::ErrorKind::runtime) : RunStatus::limitedByBudget());
    }

    // A launch that fails at once is not overtaken by the running status it was started under.
    destination.script->launchGate.reset();
    destination.script->deviceBooted = true;
    const UUID quick = UUID::random();
    slot->startBuild(quick);
    test::awaitTask(startRun(quick)->result());
    test::drainEvents();
    EXPECT_EQ(slot->status().value(), RunStatus::error("Failed to launch app: crashed", RunStatus::ErrorKind::runtime));

    // A slot that fails while it acquires comes out idle with the device, and not ready.
    vorlix::Event late;
    script(Preparation { test::scriptedDevice("iPhone 2"), std::nullopt, late, std::nullopt });
    // Starts as true so that the false checked below can only come from the acquisition. The task
    // writes to it by reference, so the task is awaited before the test ends.
    bool ready = true;
    auto preparing
        = std::make_shared<TaskHandle>([this, &ready](std::stop_token) -> Task<> { ready = co_await slot->acquireDevice(true); });
    test::drainEvents();
    // A failed slot shows the preparation at once, whereas the parked one above kept its status
    // until it had a device.
    EXPECT_EQ(slot->status().value(), RunStatus::preparingDevice());
    // The failure carries the active run's ID, so it counts for the current run although the
    // acquisition is still waiting.
    slot->failRun(RunDestinationError::genericError("lost"), slot->activeRunID().value());
    late.set();
    test::awaitTask(preparing->result());
    EXPECT_FALSE(ready);
    EXPECT_EQ(slot->status().value(), RunStatus::idle());
    EXPECT_EQ(slot->activeDevice()->name, "iPhone 2");
}

} // namespace
} // namespace vorlix
