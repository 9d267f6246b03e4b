/*
 * Drives a group of preview slots through choosing, planning, running, stopping and reconciling,
 * and judges each step by the slots' statuses, the event texts and the calls recorded by scripted
 * destinations. In the first two suites a test queues a device outcome, lets the slot acquire its
 * device, then acts on the group and reads the values back. The last suite uses a group on
 * embedded destinations with its own event collector, and follows how slot ids, order and
 * controllers change with the targets. Reading the event texts also empties them, so tests read
 * and drop them just before the step they want to judge.
 */
#include "PreviewGroupFixture.h"

namespace vorlix::preview_group_tests {

// Keeps the order of the chosen slots, so comparing the result checks the order as well as the
// choice.
std::vector<std::string> idsOf(const std::vector<Group::ChosenSlot>& chosen)
{
    std::vector<std::string> ids;
    for (const auto& slot : chosen)
        ids.push_back(slot.id.rawValue);
    return ids;
}

// Adds slots whose device outcome is fixed in advance, so a test can tell by name which device was
// given out and released.
class PreviewGroupRunTest : public PreviewGroupControllerTest {
protected:
    // The slot on its own destination, holding a device of that name (or refused by the budget
    // when the name is empty).
    PreviewSlotID slotWith(const std::string& id, const std::string& deviceName, std::optional<Family> family = Family::iphone,
        std::optional<std::string> targetID = std::nullopt)
    {
        // The outcome is queued before the slot acquires its device, so that the acquisition meets
        // it: an empty name gives the budget refusal, and other names give a device called that.
        ScriptedRunDestination on = destinationFor(family);
        on.script->preparations.push_back(deviceName.empty() ? refusedByBudget() : deviceNamed(deviceName));
        // This copy shares its script with the slot's copy through the pointer, so calls made by
        // the slot later can be read from here. A second slot with the same id replaces the entry.
        destinations.insert_or_assign(id, on);
        const PreviewSlotID slot = group->addSlot(on, PreviewSlotID(id), targetID, targetID, std::nullopt, false);
        // The acquisition is awaited and the events drained, so the slot has settled (idle with a
        // device, or limited by the budget) before the test goes on.
        test::awaitTask(group->slotController(slot)->acquireDevice(false));
        test::drainEvents();
        return slot;
    }

    // Keyed by the text of the slot id, as "phone" or "watch".
    std::map<std::string, ScriptedRunDestination> destinations;
};

TEST_F(PreviewGroupRunTest, ARunChoosesTheSlotsInOrderThatHaveRecordsAndAreNotHeldBackByTheBudget)
{
    const PreviewSlotID phone = slotWith("phone", "Phone");
    const PreviewSlotID held = slotWith("held", "");
    ASSERT_EQ(group->slotController(held)->status().value(), RunStatus::limitedByBudget());
    using Restriction = std::optional<std::set<PreviewSlotID>>;
    struct Case {
        const char* name;
        Restriction restriction;
        std::vector<std::string> chosen;
    };
    // The restriction filters the group's own order and adds nothing to it. With held and phone
    // named, held drops out because of the budget and phone is left. nullopt stands for every
    // slot, whereas an empty set chooses none.
    const std::vector<Case> cases {
        { "every slot", std::nullopt, { first.rawValue, "phone" } },
        { "one slot", std::set { phone }, { "phone" } },
        { "the held slot named", std::set { held, phone }, { "phone" } },
        { "only the held slot", std::set { held }, {} },
        { "unknown slots", std::set { PreviewSlotID("gone") }, {} },
        { "an empty set", std::set<PreviewSlotID> {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = group->slotsToRun(c.restriction);
        EXPECT_EQ(idsOf(chosen), c.chosen);
        // There is a primary slot exactly when at least one slot was chosen.
        EXPECT_EQ(group->primarySlot(chosen).has_value(), !c.chosen.empty());
    }
    // An unknown id passes canRunSlot, as the budget does not hold it back. slotsToRun still
    // leaves it out, as the case of the unknown slot above shows, so the two answers must not be
    // used for each other.
    EXPECT_TRUE(group->canRunSlot(PreviewSlotID("gone")));
    EXPECT_TRUE(group->canRunSlot(phone));
    EXPECT_FALSE(group->canRunSlot(held));
}

TEST_F(PreviewGroupRunTest, ThePrimarySlotIsTheFirstThatDoesNotPreferAWatchElseTheFirst)
{
    // The fixture's first slot goes, so that the ids "0", "1" and so on match the positions in
    // families.
    group->removeSlot(first);
    struct Case {
        const char* name;
        std::vector<std::optional<Family>> families;
        std::string primary;
    };
    // With watch, iphone and ipad, the watch at 0 is passed over and 1 is the first other slot. A
    // slot without a preference counts as not preferring a watch, so it wins over a watch too.
    // With two watches none qualifies, and the first is taken.
    const std::vector<Case> cases {
        { "a phone after a watch", { Family::watch, Family::iphone, Family::ipad }, "1" },
        { "only watches", { Family::watch, Family::watch }, "0" },
        { "no preference", { Family::watch, std::nullopt }, "1" },
        { "a phone first", { Family::iphone, Family::watch }, "0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Walks a copy, since removeSlot changes the order that is being read.
        for (const PreviewSlotID& id : std::vector(group->slotOrder().value()))
            group->removeSlot(id);
        for (std::size_t i = 0; i < c.families.size(); ++i)
            add(std::to_string(i), std::nullopt, destinationFor(c.families[i]));
        const auto primary = group->primarySlot(group->slotsToRun(std::nullopt));
        ASSERT_TRUE(primary);
        EXPECT_EQ(primary->id.rawValue, c.primary);
    }
    EXPECT_FALSE(group->primarySlot({}));
    // A chosen slot whose record went meanwhile counts as not preferring a watch.
    group->removeSlot(PreviewSlotID("0"));
    // The last case left "0" on an iphone and "1" on a watch. With "0" gone and "2" added, both
    // slots prefer a watch, so "1" would be primary as long as both records exist.
    add("2", std::nullopt, destinationFor(Family::watch));
    const auto chosen = group->slotsToRun(std::nullopt);
    ASSERT_EQ(idsOf(chosen), (std::vector<std::string> { "1", "2" }));
    // chosen still holds "2" although its record is gone. Without a record there is no watch
    // preference to find, so "2" now wins over the watch "1".
    group->removeSlot(chosen.back().id);
    EXPECT_EQ(group->primarySlot(chosen)->id.rawValue, "2");
}

TEST_F(PreviewGroupRunTest, ATargetIsBuiltForItsFirstPlatformByTheSlotsThatShowIt)
{
    add("app-ipad", std::nullopt, destinationFor(Family::ipad), "App");
    add("other", std::nullopt, destinationFor(Family::iphone), "Other");
    // Index 0 puts this slot ahead of app-ipad although it is added later, which is why the plan
    // below lists it first.
    add("app-iphone", 0, destinationFor(Family::iphone), "App");
    BuildSettings base = test::buildRequest(BuildSettings::Source::code("struct App {}"));
    base.signingTeamID = "TEAM";
    struct Case {
        const char* name;
        SupportedPlatforms platforms;
        Family family;
    };
    // The flags stand for iPhone, iPad, macOS and watchOS in that order. The family is taken from
    // the first supported one of iPhone, iPad and watch, so (false, true, false, true) is built
    // for ipad. A target for macOS alone gets Family::any.
    const std::vector<Case> cases {
        { "iPhone and iPad", SupportedPlatforms(true, true, false, true), Family::iphone },
        { "iPad and watchOS", SupportedPlatforms(false, true, false, true), Family::ipad },
        { "watchOS only", SupportedPlatforms(false, false, false, true), Family::watch },
        { "macOS only", SupportedPlatforms(false, false, true, false), Family::any },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = group->buildPlan({ "App", "AppBuild", "com.x.app", c.platforms, std::nullopt }, base);
        ASSERT_TRUE(plan);
        // The slots are picked by their target and not by the platforms: the target for watchOS
        // alone still lists its iPhone and iPad slots. The slot showing "Other" stays out.
        EXPECT_EQ(plan->slotIDs, (std::vector { PreviewSlotID("app-iphone"), PreviewSlotID("app-ipad") }));
        EXPECT_EQ(plan->settings.deviceFamily, c.family);
        EXPECT_EQ(plan->settings.targetName, "App");
        EXPECT_EQ(plan->settings.bundleID, "com.x.app");
        // What the target does not state, such as the team, the source and the destination, is
        // carried over from base unchanged.
        EXPECT_EQ(plan->settings.signingTeamID, "TEAM");
        EXPECT_EQ(plan->settings.source, base.source);
        EXPECT_EQ(plan->settings.destination, base.destination);
    }
    // No slot shows this target, so there is no plan at all rather than one with an empty slot
    // list.
    EXPECT_FALSE(group->buildPlan({ "Gone", "Gone", "com.x.gone", SupportedPlatforms(), std::nullopt }, base));
}

TEST_F(PreviewGroupRunTest, PreparingHandsOverTheRunningAppAndOnlySlotsWithABundleGetARunTask)
{
    destination.script->preparations.push_back(deviceNamed("First"));
    vorlix::Event launchGate;
    // The gate stays unset until the end of the test, so a launched app is still in flight when
    // the next run is prepared.
    destination.script->launchGate = launchGate;
    const PreviewSlotID idle = slotWith("idle", "Idle");
    const BuildProject project = test::sampleBuildProject();
    const BuildSettings::Source source = BuildSettings::Source::code("struct App {}");
    const AppBundle bundle("/nonexistent/App.app", "app.vorlix.Group");

    const auto firstSlot = group->slotController(first);
    const UUID earlier = UUID::random();
    // startBuild and run get the same id, so that the slot sees both as parts of one run.
    firstSlot->startBuild(earlier);
    auto running = std::make_shared<TaskHandle>(
        [=](std::stop_token stop) { return firstSlot->run(bundle, project, source, earlier, nullptr, stop); });
    ASSERT_TRUE(test::spinUntil([&] { return firstSlot->status().value().isRunning(); }));

    const UUID runID = UUID::random();
    const auto chosen = group->slotsToRun(std::nullopt);
    // Preparing cancels what a slot was running, moves the slot to the new run id and hands back
    // the old task. A slot that ran nothing still gets an entry, holding null, so two chosen slots
    // give a map of size 2.
    const Group::PreviousRunTasks previous = group->prepareSlotsForRun(chosen, runID);
    ASSERT_EQ(previous.size(), 2u);
    ASSERT_TRUE(previous.at(first));
    EXPECT_TRUE(previous.at(first)->isCancelled());
    EXPECT_EQ(previous.at(idle), nullptr);
    // Both slots show building under the new id before a bundle is given out, including the one
    // that was running a moment ago.
    for (const auto& slot : chosen) {
        EXPECT_EQ(slot.controller->activeRunID().value(), runID);
        EXPECT_EQ(slot.controller->status().value(), RunStatus::building());
    }

    // Only first has a bundle. The idle slot, chosen[1], therefore gets no task, and its status
    // stays at building, as checked further down.
    const Group::AppBundlesBySlot bundles { { first, bundle } };
    EXPECT_EQ(group->startRunTask(chosen[1], bundles, project, source, runID, previous), nullptr);
    const auto task = group->startRunTask(chosen[0], bundles, project, source, runID, previous);
    ASSERT_TRUE(task);
    // The slot was put back to building above, so reaching running again shows that the new task
    // took over.
    ASSERT_TRUE(test::spinUntil([&] { return firstSlot->status().value().isRunning(); }));
    EXPECT_EQ(group->slotController(idle)->status().value(), RunStatus::building());
    // The gate is set before the wait, because the task cannot finish while its launch is held.
    launchGate.set();
    test::awaitTask(task->result());
}

TEST_F(PreviewGroupRunTest, StoppingRenewsTheRunClearsTheConsoleAndStopsEverySlotInOrder)
{
    const PreviewSlotID phone = slotWith("phone", "Phone");
    const PreviewSlotID watch = slotWith("watch", "Watch", Family::watch);
    // The pair has to be known before pairing starts, as startCompanionPairing is given the
    // phone's id alone.
    group->emitEvent({ PreviewGroupEvent::CompanionSlotPairsChanged { { { phone, watch } } } });
    group->startCompanionPairing(phone);
    group->setLastBuildDiagnostics({ Diagnostic {} });
    group->buildCoordinator().setBuildOutput("error: nope");
    const UUID before = group->activeRunID().value();
    // Drops the events of the set-up, so that the first two texts read below belong to the stop.
    eventTexts();

    test::awaitTask(group->stop());
    // The new id makes a run still under way for the old one out of date, so its late results are
    // not taken for current ones.
    EXPECT_NE(group->activeRunID().value(), before);
    EXPECT_TRUE(group->lastBuildDiagnostics().value().empty());
    EXPECT_EQ(group->buildCoordinator().buildOutput().value(), std::nullopt);
    EXPECT_TRUE(group->companionPairingTasksByID().value().empty());
    const std::vector<std::string> events = eventTexts();
    // The slots may add events of their own while they stop, so only the first two are fixed.
    // Without slots, at the end of this test, the list is exactly these two.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "buildOutputCleared");
    EXPECT_EQ(events[1], "statusChanged(idle)");
    EXPECT_EQ(destinations.at("phone").script->calls.back(), "release:Phone");
    EXPECT_EQ(destinations.at("watch").script->calls.back(), "release:Watch");
    // Stopping gives the devices back but keeps the slots: first, phone and watch make three.
    EXPECT_EQ(group->slotOrder().value().size(), 3u);

    // Without slots, and with the output already absent, the same steps are still told.
    for (const PreviewSlotID& id : std::vector(group->slotOrder().value()))
        group->removeSlot(id);
    eventTexts();
    test::awaitTask(group->stop());
    EXPECT_EQ(eventTexts(), (std::vector<std::string> { "buildOutputCleared", "statusChanged(idle)" }));
}

TEST_F(PreviewGroupRunTest, TheConsoleIsClearedAndReadAcrossTheGroupAndItsSlots)
{
    group->buildCoordinator().setBuildOutput("error: nope");
    test::drainEvents();
    ASSERT_TRUE(group->hasUnreadConsoleContent());
    // The output was set on the coordinator, but the group is told that it was read. The
    // coordinator's own flag is checked too, since marking through the group has to reach it.
    group->markConsoleRead();
    EXPECT_FALSE(group->hasUnreadConsoleContent());
    EXPECT_FALSE(group->buildCoordinator().hasUnreadConsoleContent().value());
    group->clearConsole();
    test::drainEvents();
    EXPECT_EQ(group->buildOutput(), std::nullopt);
    EXPECT_FALSE(group->hasConsoleContent());
}

TEST_F(PreviewGroupRunTest, CommandsForUnknownSlotsDoNothingAndScreenshotsOfThemFail)
{
    // The recorder sits on first's device, so a command for the unknown slot that landed on first
    // by mistake would show up in calls.
    const auto actions = std::make_shared<test::ScriptedActions>();
    destination.script->preparations.push_back(deviceNamed("Phone", actions));
    ASSERT_TRUE(test::awaitTask(group->slotController(first)->acquireDevice(false)));
    const PreviewSlotID unknown("unknown");
    // A screenshot has to produce a result, so an unknown slot ends in an error. The keyboard and
    // rotation commands have nothing to return and simply end.
    const auto failure = test::failureAs<RunDestinationError>(group->captureScreenshot(unknown));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), RunDestinationError::Case::screenshotUnavailable);
    test::awaitTask(group->toggleKeyboard(unknown));
    test::awaitTask(group->rotate(RotationDirection::right, unknown));
    group->handle(SimulatorHostEvent { SimulatorHostEvent::Kind::disconnected, std::nullopt }, unknown);
    test::drainEvents();
    EXPECT_TRUE(actions->calls.empty());

    test::awaitTask(group->toggleKeyboard(first));
    test::awaitTask(group->rotate(RotationDirection::right, first));
    // One call for the keyboard and one for the rotation. This also shows that the recorder works,
    // so the empty list above means that nothing was sent.
    EXPECT_EQ(actions->calls.size(), 2u);
    EXPECT_EQ(group->slotController(first)->simulatorOrientation().value(), DeviceOrientation::landscapeRight);
}

TEST_F(PreviewGroupRunTest, DisappearingHandsEveryDeviceBackAndTellsOfItOnce)
{
    const PreviewSlotID phone = slotWith("phone", "Phone");
    const PreviewSlotID watch = slotWith("watch", "Watch", Family::watch);
    group->emitEvent({ PreviewGroupEvent::CompanionSlotPairsChanged { { { phone, watch } } } });
    group->startCompanionPairing(phone);
    // The value has to be true first, or disappearing would change nothing. The observer is
    // attached after this line and so does not count it.
    group->setIsAppeared(true);
    int told = 0;
    const ObservableSubscription watching = group->isAppeared().observe([&](const bool&) { ++told; });
    test::awaitTask(group->disappear());
    // The second call finds the value already false and tells nobody, which keeps told at 1.
    test::awaitTask(group->disappear());
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(group->isAppeared().value());
    EXPECT_TRUE(group->companionPairingTasksByID().value().empty());
    EXPECT_EQ(group->device(phone), std::nullopt);
    EXPECT_EQ(group->device(watch), std::nullopt);
    // A device handed back by the first call must not be released again by the second.
    EXPECT_EQ(std::ranges::count(destinations.at("phone").script->calls, "release:Phone"), 1);
    // Statuses and the run stay.
    EXPECT_EQ(group->slotController(phone)->status().value(), RunStatus::idle());
}

TEST_F(PreviewGroupRunTest, ASlotIsLimitedWhenHeldBackOrWhenNotRunnableWhileTheLimitIsReached)
{
    const PreviewSlotID held = slotWith("held", "");
    EXPECT_TRUE(group->isSlotLimited(held));
    EXPECT_FALSE(group->isSlotLimited(first));
    // A slot the group does not know is not limited, in line with canRunSlot.
    EXPECT_FALSE(group->isSlotLimited(PreviewSlotID("unknown")));
    // Held back whatever the runnable list says.
    group->emitEvent({ PreviewGroupEvent::RunnableSlotIDsChanged { { first, held } } });
    EXPECT_TRUE(group->isSlotLimited(held));
    // Two things together limit first: the limit is reached, and the slot is missing from the
    // runnable list. The limit is already reached here, so emptying the list is enough, and
    // lifting the limit below frees the slot although the list stays empty.
    group->emitEvent({ PreviewGroupEvent::RunnableSlotIDsChanged { {} } });
    EXPECT_TRUE(group->isSlotLimited(first));
    group->emitEvent({ PreviewGroupEvent::PreviewLimitReachedChanged { false } });
    EXPECT_FALSE(group->isSlotLimited(first));
    EXPECT_EQ(group->slotIDs(), group->slotOrder().value());
    EXPECT_EQ(group->previewSlots().size(), 2u);
    EXPECT_EQ(group->slot(held)->status, RunStatus::limitedByBudget());
    EXPECT_EQ(group->slot(PreviewSlotID("unknown")), std::nullopt);
}

} // namespace vorlix::preview_group_tests

namespace vorlix::preview_group_tests {

// Adds a shorthand for a complete run of the group with a fixed source and project.
class PreviewGroupBuildAndRunTest : public PreviewGroupRunTest {
protected:
    // Hands back the task instead of waiting for it, so a test can leave one run pending while it
    // starts another. Without slotIDs the run is for every slot.
    Task<> runGroup(std::optional<std::set<PreviewSlotID>> slotIDs = std::nullopt, RunTrigger trigger = RunTrigger::manual)
    {
        return group->buildAndRun(
            BuildSettings::Source::code("struct App {}"), test::sampleBuildProject(), std::nullopt, trigger, std::move(slotIDs));
    }
};

TEST_F(PreviewGroupBuildAndRunTest, ARunWithoutSlotsChangesNothingAndOneWithoutRunnableSlotsOnlyStarts)
{
    group->removeSlot(first);
    eventTexts();
    const UUID before = group->activeRunID().value();
    // Without any slots the run ends before it takes a new run id or tells of anything. The cases
    // below have slots but none that may run, and there the run still takes an id, tells of its
    // trigger and clears the earlier diagnostics and output.
    test::awaitTask(runGroup());
    EXPECT_EQ(group->activeRunID().value(), before);
    EXPECT_TRUE(eventTexts().empty());

    const PreviewSlotID held = slotWith("held", "");
    // This slot could run but is named in neither case, so it has to stay idle throughout.
    const PreviewSlotID phone = slotWith("phone", "Phone");
    struct Case {
        const char* name;
        std::optional<std::set<PreviewSlotID>> slotIDs;
    };
    const std::vector<Case> cases {
        { "every slot held back", std::set { held } },
        { "unknown slots", std::set { PreviewSlotID("gone") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        group->setLastBuildDiagnostics({ Diagnostic {} });
        group->buildCoordinator().setBuildOutput("error: old");
        eventTexts();
        const UUID earlier = group->activeRunID().value();
        test::awaitTask(runGroup(c.slotIDs, RunTrigger::agent));
        EXPECT_NE(group->activeRunID().value(), earlier);
        EXPECT_TRUE(group->lastBuildDiagnostics().value().empty());
        EXPECT_EQ(group->buildOutput(), std::nullopt);
        // The exact list matters: a status event here would mean that the group began to build
        // with nothing to run.
        EXPECT_EQ(eventTexts(), (std::vector<std::string> { "runTriggered", "buildOutputCleared" }));
        EXPECT_EQ(group->lastRunTrigger(), RunTrigger::agent);
        EXPECT_EQ(group->slotController(phone)->status().value(), RunStatus::idle());
    }
}

TEST_F(PreviewGroupBuildAndRunTest, ARunOvertakenWhileItWaitsChangesNothingOfTheNewerOnesOutcome)
{
    vorlix::Event settingsGate;
    destination.script->settingsGate = settingsGate;
    Task<> older = runGroup();
    // The id can be read straight after the call, as the run takes it before its first wait.
    const UUID olderRun = group->activeRunID().value();
    // The older run is already waiting at the gate and goes on waiting for it. Taking the gate out
    // of the script lets the newer run pass without stopping.
    destination.script->settingsGate.reset();
    test::awaitTask(runGroup(std::nullopt, RunTrigger::agent));
    const UUID newerRun = group->activeRunID().value();
    ASSERT_NE(newerRun, olderRun);
    ASSERT_TRUE(group->slotController(first)->status().value().isBuildError());
    // A build that fails as here leaves no diagnostics, so a single planted one works as a marker:
    // if the older run still reported its result, the count of 1 below would not hold.
    group->setLastBuildDiagnostics({ Diagnostic {} });
    eventTexts();

    // Only now does the older run go on. It finds that the group has moved to another run id and
    // has to end without touching the status, the diagnostics or the events.
    settingsGate.set();
    test::awaitTask(std::move(older));
    EXPECT_EQ(group->activeRunID().value(), newerRun);
    EXPECT_EQ(group->lastBuildDiagnostics().value().size(), 1u);
    EXPECT_TRUE(group->slotController(first)->status().value().isBuildError());
    EXPECT_TRUE(eventTexts().empty());
}

TEST_F(PreviewGroupBuildAndRunTest, AFailedBuildShowsOnEveryChosenSlotUntilTheGroupStops)
{
    const PreviewSlotID phone = slotWith("phone", "Phone");
    const PreviewSlotID other = slotWith("other", "Other");
    // No xcodebuild here: the build fails as the tool cannot be run.
    test::awaitTask(runGroup(std::set { phone, first }));
    EXPECT_TRUE(group->slotController(phone)->status().value().isBuildError());
    EXPECT_TRUE(group->slotController(first)->status().value().isBuildError());
    EXPECT_EQ(group->slotController(other)->status().value(), RunStatus::idle());
    EXPECT_TRUE(group->status().value().isBuildError());
    // The failure shows only in the status: no compiler ran, so there are no diagnostics to list.
    EXPECT_TRUE(group->lastBuildDiagnostics().value().empty());

    // A stop afterwards leaves every slot and the group idle.
    test::awaitTask(group->stop());
    for (const PreviewSlotID& id : group->slotOrder().value())
        EXPECT_EQ(group->slotController(id)->status().value(), RunStatus::idle()) << id.rawValue;
    EXPECT_EQ(group->status().value(), RunStatus::idle());
}

} // namespace vorlix::preview_group_tests

namespace vorlix::preview_group_tests {

// Slots that follow preview targets, on embedded destinations that no test lets near a device.
class PreviewGroupReconcileTest : public ::testing::Test {
protected:
    using EmbeddedGroup = PreviewGroupController<EmbeddedRunDestination>;

    void SetUp() override
    {
        // The path does not exist, and the group starts out with a single iPhone slot that belongs
        // to no target.
        group = std::make_unique<EmbeddedGroup>(nullptr, EmbeddedRunDestination(pool, "/nonexistent/set", Family::iphone));
        // The collector takes over the event stream. What the group told while it was being set up
        // is drained and cleared, so that each test reads only its own events.
        collector = std::make_unique<test::StreamCollector<PreviewGroupEvent>>(std::move(group->events()));
        test::drainEvents();
        collector->elements.clear();
    }

    std::vector<std::string> eventTexts() { return takeEventTexts(*collector); }

    std::vector<std::string> order() const
    {
        std::vector<std::string> ids;
        for (const PreviewSlotID& id : group->slotOrder().value())
            ids.push_back(id.rawValue);
        return ids;
    }

    // Members are destroyed from the last to the first: the collector, the group, the pool and
    // then drain. The pool thus outlives the group that was built with it, and the order of these
    // fields must stay.
    test::DrainEventsAtEnd drain;
    EmbeddedDevicePool pool;
    std::unique_ptr<EmbeddedGroup> group;
    std::unique_ptr<test::StreamCollector<PreviewGroupEvent>> collector;
};

// Gives a target two slots, one for the iPhone and one for the iPad.
const SupportedPlatforms phoneAndPad(true, true, false, false);
const SupportedPlatforms watchOnly(false, false, false, true);

TEST_F(PreviewGroupReconcileTest, SlotsFollowTheTargetsAndKeptSlotsMoveWithTheirControllers)
{
    const PreviewSlotID initial = group->slotOrder().value().front();
    const ResolvedPreviewTarget app { "App", "App", "com.x.app", phoneAndPad, std::nullopt };
    const ResolvedPreviewTarget watchApp { "Watch", "Watch", "com.x.watch", watchOnly, "App" };
    const ResolvedPreviewTarget nameless { "Tool", "Tool", "", SupportedPlatforms(), std::nullopt };
    // A slot id joins the bundle id and the family, as in "embedded:com.x.app|iphone". Without a
    // bundle id the build target's name takes its place, and default platforms give one iPhone
    // slot, hence "embedded:Tool|iphone".
    EXPECT_EQ(group->reconcileSlots({ app, watchApp, nameless }), (std::vector { app, watchApp, nameless }));
    EXPECT_EQ(order(),
        (std::vector<std::string> {
            "embedded:com.x.app|iphone", "embedded:com.x.app|ipad", "embedded:com.x.watch|watch", "embedded:Tool|iphone" }));
    // The slot the group started with matches no target, so it is removed together with its
    // controller.
    EXPECT_FALSE(group->slotController(initial));
    // The watch target names "App" as its companion, which pairs its watch slot with the iPhone
    // slot of that target. The iPad slot takes no part.
    EXPECT_EQ(group->state().companionSlotPairs().value(),
        (PreviewGroupState::CompanionSlotPairs {
            { PreviewSlotID("embedded:com.x.app|iphone"), PreviewSlotID("embedded:com.x.watch|watch") } }));
    const auto record = group->slotRecordsByID().value().at(PreviewSlotID("embedded:com.x.watch|watch"));
    EXPECT_EQ(record.targetID, "Watch");
    EXPECT_EQ(record.destination.preferredFamily(), Family::watch);
    std::vector<std::string> events = eventTexts();
    ASSERT_FALSE(events.empty());
    // The new pairs are told before the slots that they name are added.
    EXPECT_EQ(events.front(), "companionSlotPairsChanged");
    EXPECT_EQ(std::ranges::count(events, "slotRemoved(" + initial.rawValue + ")"), 1);

    // The same targets again: nothing is added, removed or paired anew.
    const auto watchController = group->slotController(PreviewSlotID("embedded:com.x.watch|watch"));
    group->reconcileSlots({ app, watchApp, nameless });
    // rfind with position 0 returns 0 just when the text starts with the prefix, so a nonzero
    // result means that it does not.
    for (const std::string& text : eventTexts())
        EXPECT_TRUE(text.rfind("slotAdded", 0) && text.rfind("slotRemoved", 0) && text != "companionSlotPairsChanged") << text;

    // The watch app first and renamed: its slot moves to the front with its controller.
    ResolvedPreviewTarget renamed = watchApp;
    // The bundle id stays the same and with it the slot id, so the slot is kept under its new
    // target name. Dropping the companion also dissolves the pair.
    renamed.targetID = "Watch 2";
    renamed.buildTargetName = "Watch 2";
    renamed.companionTargetID = std::nullopt;
    group->reconcileSlots({ renamed, app });
    EXPECT_EQ(order(), (std::vector<std::string> { "embedded:com.x.watch|watch", "embedded:com.x.app|iphone", "embedded:com.x.app|ipad" }));
    EXPECT_EQ(group->slotController(PreviewSlotID("embedded:com.x.watch|watch")), watchController);
    EXPECT_EQ(group->slotRecordsByID().value().at(PreviewSlotID("embedded:com.x.watch|watch")).targetName, "Watch 2");
    events = eventTexts();
    EXPECT_EQ(events.front(), "companionSlotPairsChanged");
    // A kept slot that moves is told as slotAdded with its new index, here 0, and not as a removal
    // followed by a new slot.
    EXPECT_EQ(std::ranges::count(events, "slotAdded(embedded:com.x.watch|watch@0)"), 1);
    EXPECT_TRUE(group->state().companionSlotPairs().value().empty());

    // No targets: no slots at all.
    group->reconcileSlots({});
    EXPECT_TRUE(order().empty());
    EXPECT_TRUE(group->state().slotIDs().empty());
}

TEST_F(PreviewGroupReconcileTest, ImportedPairsNameEachOtherAndAFolderGroupStartsWithItsTargets)
{
    const ResolvedPreviewTarget phoneApp { "p", "Phone", "com.x.phone", phoneAndPad, "w" };
    const ResolvedPreviewTarget watchApp { "w", "Watch", "", watchOnly, "p" };
    group->reconcileSlots({ phoneApp, watchApp });
    // Each target that names a companion yields a pair of the companion's iphone id and its own
    // watch id. "w" names "p" and gives the first pair shown, and "p" names "w" and gives the
    // other. The ids are made from the targets alone, so a pair may name a slot that is not in the
    // group.
    EXPECT_EQ(group->state().companionSlotPairs().value(),
        (PreviewGroupState::CompanionSlotPairs { { PreviewSlotID("embedded:com.x.phone|iphone"), PreviewSlotID("embedded:Watch|watch") },
            { PreviewSlotID("embedded:Watch|iphone"), PreviewSlotID("embedded:com.x.phone|watch") } }));

    // Code leaves the slots alone; a folder without Project.json has no targets.
    const std::vector<std::string> before = order();
    EXPECT_TRUE(group->refreshPreviewTargets(BuildSettings::Source::code("struct App {}")).empty());
    EXPECT_EQ(order(), before);
    // The answer is empty as it was for code, but here the empty list is applied to the slots and
    // removes them all.
    EXPECT_TRUE(group->refreshPreviewTargets(BuildSettings::Source::directory("/nonexistent/project")).empty());
    EXPECT_TRUE(order().empty());
}

} // namespace vorlix::preview_group_tests
