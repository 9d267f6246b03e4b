/*
 * Drives preview groups from outside: the tests add, replace and remove slots, feed their
 * controllers scripted devices and runs, and compare the group's state, task maps and event texts
 * with what is expected. The fixture hands over a group with one slot and an empty event record.
 * Reading the event texts drains the loop and empties the record, so a bare read in the middle of
 * a test marks the point from which later events count. Handles to controllers and tasks are taken
 * before a removal or destruction, because the group no longer gives them out afterwards. The
 * status, slot key and label tests need no fixture.
 */
#include "PreviewGroupFixture.h"

namespace vorlix::preview_group_tests {

TEST_F(PreviewGroupControllerTest, ANewGroupHasOneSlotOfItsOwnAndToldOfItOnce)
{
    // The fixture has already thrown away the events its own group told while it was built. The
    // test therefore builds a second group by hand and keeps that first batch for the check below.
    collector.reset();
    group = std::make_unique<Group>(nullptr, destination);
    collector = std::make_unique<test::StreamCollector<PreviewGroupEvent>>(std::move(group->events()));
    const std::vector<PreviewSlotID> order = group->slotOrder().value();
    ASSERT_EQ(order.size(), 1u);
    const PreviewSlotID id = order.front();
    EXPECT_TRUE(isLowerCaseUUID(id.rawValue)) << id.rawValue;
    const auto& record = group->slotRecordsByID().value().at(id);
    EXPECT_EQ(record.targetID, std::nullopt);
    EXPECT_EQ(record.targetName, std::nullopt);
    EXPECT_EQ(group->state().slotIDs(), order);
    EXPECT_EQ(group->status().value(), RunStatus::idle());
    EXPECT_EQ(group->slotEventTasksByID().value().size(), 1u);
    // The flag stays false, so it is not told; the one slot becomes runnable.
    EXPECT_EQ(eventTexts(), (std::vector<std::string> { "slotAdded(" + id.rawValue + "@0)", "runnableSlotIDsChanged" }));
    EXPECT_EQ(group->state().runnableSlotIDs().value(), order);

    // A second group over the same destination gets another id, so the id does not come from the
    // destination.
    const Group other(nullptr, destination);
    EXPECT_NE(other.slotOrder().value().front(), id);
}

TEST_F(PreviewGroupControllerTest, DestroyingTheGroupEndsItsStreamAndEveryTask)
{
    // The script is reached through a pointer, so a family set here still counts for the slot that
    // was built in SetUp.
    destination.script->preferredFamily = Family::iphone;
    const PreviewSlotID watch = add("watch", std::nullopt, destinationFor(Family::watch));
    group->emitEvent({ PreviewGroupEvent::CompanionSlotPairsChanged { { { first, watch } } } });
    group->startCompanionPairing(first);
    // The event is not set by anyone, so a stop request is the one thing that can end this task.
    // Finding it finished later proves that destroying the group cancelled it.
    auto autoRun = std::make_shared<TaskHandle>([](std::stop_token stop) -> Task<> {
        vorlix::Event never;
        co_await never.wait(stop);
    });
    group->setAutoRunTask(autoRun);
    // The handles are copied out because the group's maps go away with it, and the checks run
    // after that.
    std::vector<std::shared_ptr<TaskHandle>> tasks { autoRun };
    for (const auto& [id, task] : group->slotEventTasksByID().value())
        tasks.push_back(task);
    for (const auto& [id, task] : group->companionPairingTasksByID().value())
        tasks.push_back(task);
    // Four tasks: the auto run, one event task for each of the two slots, and a single pairing
    // task for the phone and watch pair.
    ASSERT_EQ(tasks.size(), 4u);
    // Taken while the coordinator still exists and called once the group is gone, to show that a
    // late callback does not touch what was destroyed.
    auto onBuildEvent = group->buildCoordinator().onEvent();

    group.reset();
    test::drainEvents();
    EXPECT_TRUE(collector->ended);
    for (const auto& task : tasks) {
        EXPECT_TRUE(task->isCancelled());
        EXPECT_TRUE(task->isFinished());
    }
    // Build output that arrives afterwards reaches nothing.
    onBuildEvent(BuildCoordinator::BuildOutputChanged { "late" });
    test::drainEvents();
}

TEST_F(PreviewGroupControllerTest, ASlotGoesWhereItsIndexSaysWithinTheSlotsAndAtTheEndOtherwise)
{
    struct Case {
        const char* name;
        std::optional<std::int64_t> index;
        std::size_t position;
    };
    // The group holds two slots before the addition, so the indexes 0 to 2 are within range. Index
    // 2 equals the count and means the end; -1 and 3 lie outside and land there too, the same as
    // having no index.
    const Case cases[] = {
        { "no index", std::nullopt, 2 },
        { "negative", -1, 2 },
        { "past the end", 3, 2 },
        { "front", 0, 0 },
        { "equal to the count", 2, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh group for each row, since the expected positions hold only when exactly two
        // slots are there.
        makeGroup();
        const PreviewSlotID second = add("second");
        eventTexts();
        const PreviewSlotID added = add("added", c.index);
        const std::vector<PreviewSlotID>& order = group->slotOrder().value();
        ASSERT_EQ(order.size(), 3u);
        EXPECT_EQ(order[c.position], added);
        EXPECT_EQ(group->state().slotIDs(), order);
        const std::vector<std::string> texts = eventTexts();
        ASSERT_FALSE(texts.empty());
        // The event carries the position the slot really took and not the index asked for: a
        // request for -1 is told as "slotAdded(added@2)".
        EXPECT_EQ(texts.front(), "slotAdded(added@" + std::to_string(c.position) + ")");
        EXPECT_EQ(group->slotRecordsByID().value().count(second), 1u);
    }
}

TEST_F(PreviewGroupControllerTest, OnlyTheSlotsOfTheGroupAreHeardAndTheirStatusesFoldIntoTheGroups)
{
    const PreviewSlotID second = add("second");
    const auto controller = group->slotController(second);
    ASSERT_TRUE(controller);
    eventTexts();
    // One status change is told three ways in a fixed order: the slot's own event first, then the
    // runnable slots, then the status folded for the group.
    EXPECT_TRUE(controller->markPreparingDevice());
    // Added slots become runnable at the next refresh.
    EXPECT_EQ(eventTexts(),
        (std::vector<std::string> {
            "slotEvent(second:statusChanged:preparingDevice)", "runnableSlotIDsChanged", "statusChanged(preparingDevice)" }));

    // Removing the slot takes its task out of the map, so the handle is kept here to check that
    // the task came to its end.
    const std::shared_ptr<TaskHandle> forwarding = group->slotEventTasksByID().value().at(second);
    const auto removed = group->removeSlot(second);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->second, controller);
    // The controller outlives its removal and can still start a build. Its event must not show up
    // in the texts read below.
    controller->startBuild(UUID::random());
    test::drainEvents();
    EXPECT_TRUE(forwarding->isFinished());
    // The group shows what its remaining slot says; the removed one is not heard.
    group->refreshGroupStatus();
    EXPECT_EQ(eventTexts(), (std::vector<std::string> { "slotRemoved(second)", "runnableSlotIDsChanged", "statusChanged(idle)" }));
    EXPECT_FALSE(group->slotEventTasksByID().value().contains(second));
}

TEST_F(PreviewGroupControllerTest, ASlotGetsItsDeviceInTheBackgroundOnlyWhenAskedAndWhileItIsThere)
{
    struct Case {
        const char* name;
        bool readyDevice;
        bool removedAtOnce;
        bool acquired;
    };
    const Case cases[] = {
        { "not asked", false, false, false },
        { "asked", true, false, true },
        { "asked, removed before the task runs", true, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a destination of its own, so the calls recorded by one row do not count
        // for the next, although the rows share one group.
        ScriptedRunDestination other;
        other.script->preparations.push_back(deviceNamed("Phone"));
        const PreviewSlotID id = group->addSlot(other, PreviewSlotID(c.name), std::nullopt, std::nullopt, std::nullopt, c.readyDevice);
        // Fetched before the removal below, because the device check at the end also needs the
        // controller of a slot that has gone.
        const auto controller = group->slotController(id);
        // Adding a slot does not touch the destination itself; the device work waits until the
        // event loop runs.
        EXPECT_TRUE(other.script->calls.empty()) << "not while the slot is added";
        // The loop has not run yet, so the slot is gone before its background work starts, and no
        // device may be prepared for it.
        if (c.removedAtOnce)
            group->removeSlot(id);
        test::drainEvents();
        EXPECT_EQ(!other.script->calls.empty(), c.acquired);
        EXPECT_EQ(controller->activeDevice().has_value(), c.acquired);
    }
}

TEST_F(PreviewGroupControllerTest, ARepeatedSlotStatusIsOnlyPassedOnWhileEveryOtherEventIsApplied)
{
    struct Case {
        const char* name;
        RunStatus shown;
        const char* slot;
        RunStatus told;
        bool applied;
    };
    // A status changes the state only if the slot is known and the status differs from the one
    // shown. Errors are compared with their message: going from "a" to "b" within the same kind
    // counts as new.
    const Case cases[] = {
        { "the same status", RunStatus::running(), "first", RunStatus::running(), false },
        { "a new status", RunStatus::building(), "first", RunStatus::running(), true },
        { "an unknown slot", RunStatus::building(), "ghost", RunStatus::running(), false },
        { "another error message", RunStatus::error("a", Kind::runtime), "first", RunStatus::error("b", Kind::runtime), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeGroup();
        emitSlotStatus(first, c.shown);
        eventTexts();
        const std::vector<PreviewSlotSnapshot> before = group->state().previewSlots().value();
        int told = 0;
        // Observing does not call back at once, as the rows expecting 0 show. The counter
        // therefore holds just the changes made by the one event emitted below.
        const ObservableSubscription watching = group->state().previewSlots().observe([&](const auto&) { ++told; });
        // The first slot's real id differs from group to group, so the table uses the word "first"
        // and the id is looked up here. Another name, such as "ghost", becomes an id the group
        // does not hold.
        const PreviewSlotID id = std::string(c.slot) == "first" ? first : PreviewSlotID(c.slot);
        emitSlotStatus(id, c.told);
        EXPECT_EQ(told, c.applied ? 1 : 0);
        EXPECT_EQ(group->state().slot(first)->status, c.applied ? c.told : c.shown);
        if (!c.applied) {
            EXPECT_EQ(group->state().previewSlots().value(), before);
        }
        // On the stream once, whatever the state did with it.
        test::drainEvents();
        ASSERT_EQ(collector->elements.size(), 1u);
        const auto* passed = collector->elements.front().as<PreviewGroupEvent::SlotEvent>();
        ASSERT_TRUE(passed);
        EXPECT_EQ(passed->slotID, id);
        // Emptied without reading texts, so that the next row starts with no leftovers.
        collector->elements.clear();
    }
}

TEST_F(PreviewGroupControllerTest, TheConsoleReadsAndTheRunTriggerMirrorTheState)
{
    EXPECT_EQ(group->buildOutput(), std::nullopt);
    EXPECT_TRUE(group->buildLogLines().empty());
    // Setting the trigger to the value it already has tells nothing; the change to agent that
    // follows is told once.
    group->setLastRunTrigger(group->lastRunTrigger());
    EXPECT_TRUE(eventTexts().empty());
    group->setLastRunTrigger(RunTrigger::agent);
    EXPECT_EQ(eventTexts(), std::vector<std::string> { "runTriggered" });
    EXPECT_EQ(group->state().lastRunTrigger().value(), RunTrigger::agent);

    // Build output comes from the group's coordinator, white space included.
    group->buildCoordinator().setBuildOutput(" \n\t");
    EXPECT_EQ(group->buildOutput(), " \n\t");
    EXPECT_TRUE(group->hasConsoleContent());
    // Clearing has an event of its own, separate from a change of output, as the last check of
    // this test shows.
    group->buildCoordinator().setBuildOutput(std::nullopt);
    EXPECT_EQ(group->buildOutput(), std::nullopt);
    EXPECT_EQ(eventTexts(), (std::vector<std::string> { "buildOutputChanged", "buildOutputCleared" }));
}

TEST(PreviewGroupStatusTest, TheGroupStatusFollowsThePrecedenceOfItsSlots)
{
    const RunStatus failedRun = RunStatus::error("Install failed", Kind::runtime);
    const RunStatus otherFailedRun = RunStatus::error("Launch failed", Kind::runtime);
    const RunStatus failedBuild = RunStatus::error("Build failed", Kind::build);
    // The same text and kind as failedRun, but with a simulator error attached. That alone makes
    // the two unequal, so together they are reported as several failures.
    const RunStatus withHostError
        = RunStatus::error("Install failed", Kind::runtime, SimulatorHostError(SimulatorHostError::Case::failedToBootSimulator));
    const RunStatus multipleRun = RunStatus::error("Multiple previews failed to run", Kind::runtime);
    const RunStatus multipleBuild = RunStatus::error("Multiple previews failed to build", Kind::build);
    struct Case {
        const char* name;
        std::vector<RunStatus> shown;
        RunStatus expected;
    };
    // Work in progress wins over running, and running wins over limited and failed slots. Failures
    // that are all equal keep their own message, while different ones merge. One build failure is
    // enough to make the merged error a build error: failedRun with failedBuild gives
    // multipleBuild.
    const std::vector<Case> cases {
        { "no slots", {}, RunStatus::idle() },
        { "all idle", { RunStatus::idle(), RunStatus::idle() }, RunStatus::idle() },
        { "building over failed", { failedRun, RunStatus::building() }, RunStatus::building() },
        { "preparing over running", { RunStatus::running(), RunStatus::preparingDevice() }, RunStatus::preparingDevice() },
        { "running over limited", { RunStatus::limitedByBudget(), RunStatus::running() }, RunStatus::running() },
        { "running over failed", { failedRun, RunStatus::running() }, RunStatus::running() },
        { "all limited", { RunStatus::limitedByBudget(), RunStatus::limitedByBudget() }, RunStatus::limitedByBudget() },
        { "one failure among idle ones", { RunStatus::idle(), withHostError, RunStatus::idle() }, withHostError },
        { "equal failures", { failedRun, RunStatus::idle(), failedRun }, failedRun },
        { "same text, one with a simulator error", { failedRun, withHostError }, multipleRun },
        { "different run failures", { failedRun, otherFailedRun }, multipleRun },
        { "a build and a run failure", { failedRun, failedBuild }, multipleBuild },
        { "different build failures", { failedBuild, RunStatus::error("Other", Kind::build) }, multipleBuild },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fold gathers what it is given, so each row needs a new one.
        preview_group::GroupStatusFold fold;
        for (const RunStatus& status : c.shown)
            fold.add(status);
        EXPECT_EQ(fold.result(), c.expected);
    }
}

TEST_F(PreviewGroupControllerTest, TheGroupStatusIsToldOnceFromItsSlotsOwnStatuses)
{
    const PreviewSlotID second = add("second");
    const auto firstSlot = group->slotController(first);
    const auto secondSlot = group->slotController(second);
    const UUID run = UUID::random();
    firstSlot->startBuild(run);
    secondSlot->startBuild(run);
    // The first slot has failed while the second is still building, and building outranks the
    // failure, so the group keeps showing building.
    firstSlot->failRun(RunDestinationError::installFailed("one"), run);
    test::drainEvents();
    EXPECT_EQ(group->status().value(), RunStatus::building());
    // Now both slots have failed for different reasons, and the group shows the merged text in
    // place of either message.
    secondSlot->failRun(RunDestinationError::launchFailed("two"), run);
    test::drainEvents();
    EXPECT_EQ(group->status().value(), RunStatus::error("Multiple previews failed to run", Kind::runtime));
    eventTexts();
    // Nothing changed in the slots, so folding again gives an equal status and no event is told,
    // however often it is asked for.
    group->refreshGroupStatus();
    group->refreshGroupStatus();
    EXPECT_TRUE(eventTexts().empty());

    // A slot held back by the budget reaches the preview-limit flag and the runnable slots.
    destination.script->preparations.push_back(Preparation { std::nullopt, std::nullopt, std::nullopt, std::nullopt });
    EXPECT_FALSE(test::awaitTask(firstSlot->acquireDevice(false)));
    EXPECT_EQ(std::ranges::count(eventTexts(), "previewLimitReachedChanged"), 1);
    EXPECT_TRUE(group->state().isPreviewLimitReached().value());
    // The limited slot drops out of the runnable ones. The second slot stays in, although its last
    // run failed.
    EXPECT_EQ(group->state().runnableSlotIDs().value(), std::vector<PreviewSlotID> { second });
    // The second slot has not been touched since its launch failed, so this also shows that
    // limited ranks above failed, which the table of the fold test does not cover.
    EXPECT_EQ(group->status().value(), RunStatus::limitedByBudget());
    eventTexts();
    group->refreshSlotAvailability();
    EXPECT_TRUE(eventTexts().empty());
}

// A phone slot (the group's first) and a watch slot, paired phone to watch.
class CompanionPairingTest : public PreviewGroupControllerTest {
protected:
    void SetUp() override
    {
        // The base builds the group and sets the first slot's id, which the pair below needs.
        PreviewGroupControllerTest::SetUp();
        watch = group->addSlot(watchDestination, PreviewSlotID("watch"), std::nullopt, std::nullopt, std::nullopt, false);
        // The phone's id comes first in the pair and the watch's second. The group's answers about
        // pairing depend on this event, so it must follow the addition of the watch slot.
        group->emitEvent({ PreviewGroupEvent::CompanionSlotPairsChanged { { { first, watch } } } });
        eventTexts();
    }

    // Gives null when no task is kept under the key. The handle returned is a shared one, so a
    // test can still ask about a task after the group has replaced or dropped it.
    std::shared_ptr<TaskHandle> taskOf(const PreviewSlotID& key) const
    {
        const auto& tasks = group->companionPairingTasksByID().value();
        const auto found = tasks.find(key);
        return found == tasks.end() ? nullptr : found->second;
    }

    ScriptedRunDestination watchDestination = destinationFor(Family::watch);
    PreviewSlotID watch;
};

TEST_F(CompanionPairingTest, APairKeepsOneTaskUnderItsWatchSlotAndASecondStartReplacesTheFirst)
{
    // Both ends of the pair lead to the same key. Whichever slot starts or cancels the pairing, it
    // is the same single entry that changes.
    EXPECT_EQ(group->companionPairingSlotID(first), watch);
    EXPECT_EQ(group->companionPairingSlotID(watch), watch);
    destination.script->preparations.push_back(deviceNamed("Phone"));
    watchDestination.script->preparations.push_back(deviceNamed("Watch"));

    EXPECT_TRUE(test::awaitTask(group->slotController(first)->acquireDevice(false)));
    test::drainEvents();
    // The phone's device alone is enough to start a task, before the watch has one.
    const auto firstStart = taskOf(watch);
    ASSERT_TRUE(firstStart);
    EXPECT_TRUE(test::awaitTask(group->slotController(watch)->acquireDevice(false)));
    test::drainEvents();
    const auto secondStart = taskOf(watch);
    ASSERT_TRUE(secondStart);
    // Both handles are held here, so different pointers do mean two tasks and not one address used
    // twice.
    EXPECT_NE(secondStart, firstStart);
    EXPECT_TRUE(firstStart->isCancelled());
    EXPECT_EQ(group->companionPairingTasksByID().value().size(), 1u);
    // Devices that are no simulators are not paired: the task ends by itself and stays.
    EXPECT_TRUE(secondStart->isFinished());
    EXPECT_FALSE(secondStart->isCancelled());

    // A device given back cancels the pair's task.
    test::awaitTask(group->slotController(first)->releaseDevice());
    test::drainEvents();
    EXPECT_FALSE(taskOf(watch));
    EXPECT_TRUE(secondStart->isCancelled());
}

TEST_F(CompanionPairingTest, ASlotEventIsToldBeforeWhatFollowsFromIt)
{
    destination.script->preparations.push_back(deviceNamed("Phone"));
    // Left open at the colon, so that the name of the slot event and the closing bracket can be
    // added in each check.
    const std::string told = "slotEvent(" + first.rawValue + ":";
    EXPECT_TRUE(test::awaitTask(group->slotController(first)->acquireDevice(false)));
    std::vector<std::string> texts = eventTexts();
    const auto acquired = std::ranges::find(texts, told + "deviceAcquired)");
    ASSERT_NE(acquired, texts.end());
    // The search starts at the event found above, so it fails if the label was told first. Other
    // events may stand between the two.
    EXPECT_NE(std::find(acquired, texts.end(), "slotLabelChanged"), texts.end()) << ::testing::PrintToString(texts);
    EXPECT_EQ(group->slot(first)->label, "Phone");

    // With the label as it was, only the event is told, and the pair's pairing starts again.
    const auto before = taskOf(watch);
    // Made from a device of the same name, so the label stays "Phone" and no slotLabelChanged may
    // follow.
    const auto descriptor = *test::deviceDescriptor(test::scriptedDevice("Phone"));
    // Handed straight to the group and not sent through the slot's controller, so nothing but the
    // group's own handling is seen.
    group->handleSlotEvent(PreviewSlotEvent { PreviewSlotEvent::DeviceAcquired { descriptor, false } }, first);
    EXPECT_EQ(eventTexts(), std::vector<std::string> { told + "deviceAcquired)" });
    ASSERT_TRUE(taskOf(watch));
    EXPECT_NE(taskOf(watch), before);

    // A device given back ends the pairing before the label follows.
    std::vector<std::string> labelsAtCancel;
    // Notes the label at the moment the task map changes. A single "Phone" at the end means that
    // the map changed once, and that the label had not yet gone back to "Scripted".
    const ObservableSubscription watching
        = group->companionPairingTasksByID().observe([&](const auto&) { labelsAtCancel.push_back(group->slot(first)->label); });
    test::awaitTask(group->slotController(first)->releaseDevice());
    texts = eventTexts();
    const auto released = std::ranges::find(texts, told + "deviceReleased)");
    ASSERT_NE(released, texts.end());
    EXPECT_NE(std::find(released, texts.end(), "slotLabelChanged"), texts.end()) << ::testing::PrintToString(texts);
    EXPECT_EQ(labelsAtCancel, std::vector<std::string> { "Phone" });
    EXPECT_FALSE(taskOf(watch));
    EXPECT_EQ(group->slot(first)->label, "Scripted");
}

TEST_F(CompanionPairingTest, SlotsOutsideAPairOrWithoutTheirWatchRecordAreKeyedByThemselves)
{
    const PreviewSlotID lonely = add("lonely");
    // A slot in no pair has no key, so starting and cancelling its pairing leave the task map
    // empty, and waiting for its pairing simply returns.
    EXPECT_EQ(group->companionPairingSlotID(lonely), std::nullopt);
    group->startCompanionPairing(lonely);
    group->cancelCompanionPairing(lonely);
    EXPECT_TRUE(group->companionPairingTasksByID().value().empty());
    test::awaitTask(group->pairCompanionDevices(lonely));

    // A pair naming a watch slot the group does not hold is kept under the phone slot.
    group->emitEvent({ PreviewGroupEvent::CompanionSlotPairsChanged { { { lonely, PreviewSlotID("gone") } } } });
    // The watch's id serves as key only if the group holds that slot. "gone" has no record, so the
    // phone slot answers with its own id, and so does "gone" when asked about itself.
    EXPECT_EQ(group->companionPairingSlotID(lonely), lonely);
    EXPECT_EQ(group->companionPairingSlotID(PreviewSlotID("gone")), PreviewSlotID("gone"));
    // Cancelling a pair without a task changes nothing.
    int told = 0;
    const ObservableSubscription watching = group->companionPairingTasksByID().observe([&](const auto&) { ++told; });
    group->startCompanionPairing(lonely);
    EXPECT_TRUE(taskOf(lonely));
    test::awaitTask(group->pairCompanionDevices(lonely));
    group->cancelAllCompanionPairings();
    EXPECT_TRUE(group->companionPairingTasksByID().value().empty());
    // Starting and cancelling above have changed the map, so the count begins again here, with no
    // task left to cancel.
    told = 0;
    group->cancelCompanionPairing(lonely);
    group->cancelAllCompanionPairings();
    EXPECT_EQ(told, 0);
}

TEST_F(PreviewGroupControllerTest, RemovingASlotKeepsTheOthersInOrderAndHandsItsControllerBack)
{
    EXPECT_EQ(group->removeSlot(PreviewSlotID("unknown")), std::nullopt);
    EXPECT_TRUE(eventTexts().empty());

    const PreviewSlotID middle = add("middle");
    const PreviewSlotID last = add("last");
    const auto controller = group->slotController(middle);
    const auto forwarding = group->slotEventTasksByID().value().at(middle);
    eventTexts();
    const auto removed = group->removeSlot(middle);
    ASSERT_TRUE(removed);
    // The first part of the result is the place the slot had: 1, between the first slot and the
    // last.
    EXPECT_EQ(removed->first, 1u);
    EXPECT_EQ(removed->second, controller);
    EXPECT_TRUE(forwarding->isCancelled());
    EXPECT_EQ(group->slotOrder().value(), (std::vector<PreviewSlotID> { first, last }));
    EXPECT_EQ(group->state().slotIDs(), group->slotOrder().value());
    EXPECT_EQ(eventTexts(), (std::vector<std::string> { "slotRemoved(middle)", "runnableSlotIDsChanged" }));
    // Removed, not stopped: that is the caller's.
    EXPECT_TRUE(destination.script->calls.empty());
}

TEST_F(PreviewGroupControllerTest, ReplacingTakesTheSlotsPlaceAndStopsTheOldOneOnlyForSlotsOfNoTarget)
{
    // The name given here serves as target id and target name alike, which makes this a slot of a
    // target. Replacing such a slot is refused, just as for an unknown id, and no event is told.
    const PreviewSlotID targeted = add("targeted", std::nullopt, {}, "App");
    eventTexts();
    EXPECT_EQ(group->replaceSlot(targeted, destination, false), std::nullopt);
    EXPECT_EQ(group->replaceSlot(PreviewSlotID("unknown"), destination, false), std::nullopt);
    EXPECT_TRUE(eventTexts().empty());
    // Taken out again so that the first slot is the only one left; the checks of the order below
    // expect a single id.
    group->removeSlot(targeted);
    eventTexts();

    destination.script->preparations.push_back(deviceNamed("Old"));
    const auto old = group->slotController(first);
    EXPECT_TRUE(test::awaitTask(old->acquireDevice(false)));
    eventTexts();
    const UUID oldRun = old->activeRunID().value();
    // The replacement has its own script. The last call recorded on the fixture's destination
    // therefore belongs to the old slot.
    ScriptedRunDestination other;
    const auto replacement = group->replaceSlot(first, other, false);
    ASSERT_TRUE(replacement);
    EXPECT_TRUE(isLowerCaseUUID(replacement->rawValue));
    EXPECT_EQ(group->slotOrder().value(), std::vector<PreviewSlotID> { *replacement });
    EXPECT_EQ(group->state().slotIDs(), std::vector<PreviewSlotID> { *replacement });
    std::vector<std::string> texts = eventTexts();
    // Acquiring and stopping tell events of their own, and these are not the matter here. What is
    // left shows the removal told before the addition, at the same index 0.
    std::erase_if(texts, [](const std::string& text) { return !text.starts_with("slotRemoved") && !text.starts_with("slotAdded"); });
    EXPECT_EQ(texts, (std::vector<std::string> { "slotRemoved(" + first.rawValue + ")", "slotAdded(" + replacement->rawValue + "@0)" }));
    EXPECT_EQ(group->state().runnableSlotIDs().value(), std::vector<PreviewSlotID> { *replacement });
    // The old slot was stopped afterwards: a new run identity, its device given back.
    EXPECT_NE(old->activeRunID().value(), oldRun);
    EXPECT_FALSE(old->activeDevice());
    EXPECT_EQ(destination.script->calls.back(), "release:Old");
}

TEST_F(PreviewGroupControllerTest, SlotQueriesOfUnknownSlotsAndReleasedDevicesAnswerNothing)
{
    const auto actions = std::make_shared<test::ScriptedActions>();
    destination.script->preparations.push_back(deviceNamed("Phone", actions));
    EXPECT_TRUE(test::awaitTask(group->slotController(first)->acquireDevice(false)));
    test::drainEvents();
    // Asked while the device is there, to show that the answers below are empty because of the
    // release and not because the device lacked the action.
    EXPECT_TRUE(group->canToggleAppearance(first));
    EXPECT_TRUE(group->device(first));
    test::awaitTask(group->slotController(first)->releaseDevice());
    test::drainEvents();

    const PreviewSlotID unknown("unknown");
    // A slot the group does not know and a known slot without a device answer alike, except that
    // the known one still has its controller.
    for (const PreviewSlotID& id : { unknown, first }) {
        SCOPED_TRACE(id.rawValue);
        EXPECT_EQ(group->slotController(id) != nullptr, id == first);
        EXPECT_EQ(group->device(id), std::nullopt);
        EXPECT_EQ(group->bezelImage(id), std::nullopt);
        EXPECT_EQ(group->bezelPath(id), std::nullopt);
        const bool answers[] = { group->canToggleAppearance(id), group->canToggleKeyboard(id), group->canSetContentSizeCategory(id),
            group->canToggleIncreaseContrast(id), group->canSetOrientation(id), group->canPressSideButton(id), group->canActivateSiri(id),
            group->canPressActionButton(id), group->canCaptureScreenshot(id) };
        EXPECT_TRUE(std::ranges::none_of(answers, [](bool answer) { return answer; }));
        // Without a device the size is not left open: the answer falls back to large.
        EXPECT_EQ(group->contentSizeCategory(id), ContentSizeCategory::large);
    }
    EXPECT_EQ(group->loadingInfo(unknown), std::nullopt);
    EXPECT_TRUE(group->logs(unknown).empty());
    // Nothing was done on the device by asking.
    EXPECT_TRUE(actions->calls.empty());
}

TEST_F(PreviewGroupControllerTest, AScreenshotIsOfferedOnlyByARunningSlotWithoutAnOverlay)
{
    const auto actions = std::make_shared<test::ScriptedActions>();
    // The scripted device lacks this one action, so the group must refuse it while still offering
    // the side button.
    actions->absent = { "pressActionButton" };
    destination.script->preparations.push_back(deviceNamed("Phone", actions));
    // Holds the launch open, so the slot stays running for as long as the test needs.
    vorlix::Event launchGate;
    destination.script->launchGate = launchGate;
    destination.script->output = { "hello\n" };
    const auto slot = group->slotController(first);
    const UUID run = UUID::random();
    slot->startBuild(run);
    test::drainEvents();
    EXPECT_FALSE(group->canCaptureScreenshot(first)) << "building";
    // The run does not come back while the gate is closed, so it goes into a task of its own. The
    // controller and run id are captured by value and stay valid for as long as the task needs
    // them.
    auto running = std::make_shared<TaskHandle>([slot, run](std::stop_token stop) {
        return slot->run(AppBundle("/nonexistent/App.app", "app.vorlix.Group"), test::sampleBuildProject(),
            BuildSettings::Source::code("struct App {}"), run, nullptr, stop);
    });
    // Waits for the log line as well as the status, since the two need not arrive together and
    // both are checked below.
    ASSERT_TRUE(test::spinUntil([&] { return slot->status().value().isRunning() && !group->logs(first).empty(); }));
    test::drainEvents();
    EXPECT_TRUE(group->canPressSideButton(first));
    EXPECT_FALSE(group->canPressActionButton(first));
    EXPECT_EQ(group->logs(first), DeviceLogLines { "hello" });
    // Running, but the first frame has not been drawn: "Starting…" covers the device.
    ASSERT_TRUE(group->loadingInfo(first));
    EXPECT_FALSE(group->canCaptureScreenshot(first));
    // The first frame is reported by hand. It takes the overlay away, which was the last thing in
    // the way of a screenshot.
    slot->handle(SimulatorHostEvent { SimulatorHostEvent::Kind::firstFrame, std::nullopt });
    test::drainEvents();
    EXPECT_EQ(group->loadingInfo(first), std::nullopt);
    EXPECT_TRUE(group->canCaptureScreenshot(first));
    EXPECT_TRUE(actions->calls.empty());
    // Lets the run started above come to its end before the test is torn down.
    launchGate.set();
}

TEST(PreviewGroupSlotKeyTest, ATargetsSlotIsKeyedByItsBundleOrBuildNameAndFamily)
{
    const ResolvedPreviewTarget withBundle { "t1", "Watchy", "app.vorlix.Watchy", SupportedPlatforms(false, false, true), std::nullopt };
    const ResolvedPreviewTarget withoutBundle { "t2", "Phoney", "", SupportedPlatforms(true, false, false), std::nullopt };
    const ResolvedPreviewTarget piped { "t3", "P", "a|b", SupportedPlatforms(true, false, false), std::nullopt };
    using G = PreviewGroupController<EmbeddedRunDestination>;
    // The bundle id is used where there is one. The build name takes its place when the bundle id
    // is empty, as for "Phoney" below.
    EXPECT_EQ(G::embeddedSlotKey(withBundle, Family::watch), "embedded:app.vorlix.Watchy|watch");
    EXPECT_EQ(G::embeddedSlotKey(withoutBundle, Family::iphone), "embedded:Phoney|iphone");
    EXPECT_EQ(G::embeddedSlotKey(withoutBundle, Family::any), "embedded:Phoney|any");
    // A bar inside the bundle id is kept as it is, so in "embedded:a|b|ipad" it is the last bar
    // that sets off the family.
    EXPECT_EQ(G::embeddedSlotKey(piped, Family::ipad), "embedded:a|b|ipad");
}

TEST(PreviewGroupLabelTest, TargetSlotsAreNamedByFamilyAndByTargetWhereTargetsShareAFamily)
{
    // Declared first and so destroyed last, after the pool and the groups built on it.
    test::DrainEventsAtEnd drain;
    EmbeddedDevicePool pool;
    const auto on = [&](Family family) { return EmbeddedRunDestination(pool, "/nonexistent/set", family); };
    struct Slot {
        Family family;
        std::optional<std::string> targetName;
        std::string label;
    };
    struct Case {
        const char* name;
        std::vector<Slot> layout;
    };
    // Target names appear once two different targets share a family, and then on all slots of the
    // group: Gamma is alone on its watch and is still named, because Alpha and Beta share the
    // iPhone. The same target twice on one family does not count as sharing.
    const std::vector<Case> cases {
        { "two targets on iPhones",
            { { Family::iphone, "Alpha", "Alpha \u00B7 iPhone" }, { Family::iphone, "Beta", "Beta \u00B7 iPhone" } } },
        { "a target per family", { { Family::iphone, "Alpha", "iPhone" }, { Family::watch, "Beta", "Apple Watch" } } },
        { "one target twice", { { Family::ipad, "Alpha", "iPad" }, { Family::ipad, "Alpha", "iPad" } } },
        { "two on iPhones, one on a watch",
            { { Family::iphone, "Alpha", "Alpha \u00B7 iPhone" }, { Family::iphone, "Beta", "Beta \u00B7 iPhone" },
                { Family::watch, "Gamma", "Gamma \u00B7 Apple Watch" } } },
        { "no target", { { Family::ipad, std::nullopt, "iPad" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewGroupController<EmbeddedRunDestination> group(nullptr, on(Family::iphone));
        // The slot a new group starts with is taken out, so that the labels depend on the layout
        // alone.
        group.removeSlot(group.slotOrder().value().front());
        int n = 0;
        for (const Slot& slot : c.layout)
            group.addSlot(on(slot.family), PreviewSlotID(std::to_string(n++)), slot.targetName, slot.targetName, std::nullopt, false);
        n = 0;
        // Labels are read in a second pass, once all slots are in, because a slot's label depends
        // on which other targets the group holds.
        for (const Slot& slot : c.layout) {
            const PreviewSlotID id(std::to_string(n++));
            EXPECT_EQ(group.label(id), slot.label);
            EXPECT_EQ(group.state().slot(id)->label.empty(), false);
        }
        EXPECT_EQ(group.label(PreviewSlotID("unknown")), "Preview");
    }
}

} // namespace vorlix::preview_group_tests
