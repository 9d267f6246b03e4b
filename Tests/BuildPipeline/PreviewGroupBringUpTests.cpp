/*
 * Checks which slots are given a device and which are run when a group appears, when slots become
 * runnable, when one slot is run and when the budget is looked at again. Each slot has a scripted
 * destination of its own: queued answers decide whether a device request succeeds, and recorded
 * calls show what was asked. A test first brings the slots into a starting state, then discards
 * the calls and events this caused. Only then does it act, let the events drain and compare calls,
 * runs and statuses.
 */
#include "AutoRunFixture.h"
#include "PreviewGroupFixture.h"

namespace vorlix::preview_group_tests {
namespace {

using Calls = std::vector<std::string>;

// A group of named slots on destinations of their own, whose runs come from a code source on a
// clock that never moves: only explicit requests run it.
class PreviewGroupBringUpTest : public PreviewGroupControllerTest {
protected:
    void SetUp() override { reset(); }

    // Called by SetUp and again for each row of a table, so that no slot, answer or event carries
    // over between cases.
    void reset()
    {
        makeGroup();
        // A new group comes with a slot already. It is removed so that a test's slots are just the
        // ones it adds.
        group->removeSlot(first);
        destinations.clear();
        feed = std::make_shared<test::CodeFeed>();
        feed->text = "struct App {}";
        // Runs take their request from this source, so without it even an explicit run would do
        // nothing.
        group->setAutoRunSource(AutoRunSource(test::codeSource(feed)), test::sampleBuildProject());
        eventTexts();
    }

    // Each of `answers` is what one device request of the slot gets: a device of that name,
    // or the budget's refusal when empty.
    PreviewSlotID slot(const std::string& id, std::vector<std::string> answers = {})
    {
        // Copies of a destination share one script through its pointer, so the copy kept in the
        // map sees the calls made on the copy given to the group.
        ScriptedRunDestination on = destinationFor(Family::iphone);
        // Answers are used up in order: { "", "H" } refuses the first request and gives the device
        // H on the second.
        for (const std::string& answer : answers)
            on.script->preparations.push_back(answer.empty() ? refusedByBudget() : deviceNamed(answer));
        destinations.insert_or_assign(id, on);
        const PreviewSlotID added = group->addSlot(on, PreviewSlotID(id), std::nullopt, std::nullopt, std::nullopt, false);
        // As the group does once its slots have changed.
        group->refreshSlotAvailability();
        return added;
    }
    void acquire(const PreviewSlotID& id)
    {
        // Goes through the slot's own controller and not the group, so one slot can be prepared
        // without bringing up the others.
        test::awaitTask(group->slotController(id)->acquireDevice(false));
        test::drainEvents();
    }
    Calls calls(const std::string& id)
    {
        Calls taken = std::move(destinations.at(id).script->calls);
        // A moved-from vector is valid but need not be empty, so it is cleared before the next
        // calls are recorded.
        destinations.at(id).script->calls.clear();
        return taken;
    }
    void forgetCalls()
    {
        for (auto& [id, on] : destinations)
            on.script->calls.clear();
    }
    // The group runs begun since the last look.
    std::size_t runs()
    {
        const std::vector<std::string> texts = eventTexts();
        return static_cast<std::size_t>(std::ranges::count(texts, std::string("runTriggered")));
    }
    bool building(const PreviewSlotID& id) const
    {
        // By the time the events have drained, the run may have gone on from building to the
        // build's failure. Both show that the run reached this slot.
        const RunStatus status = group->slotController(id)->status().value();
        return status == RunStatus::building() || status.isBuildError();
    }

    ManualClock clock;
    Clock::Override useClock { clock };
    std::shared_ptr<test::CodeFeed> feed;
    std::map<std::string, ScriptedRunDestination> destinations;
};

TEST_F(PreviewGroupBringUpTest, AppearingGetsEveryRunnableSlotADeviceTheFirstAheadAndRunsWhenAnyGotOne)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> answers;
        bool heldBackFirst;
        bool requestRun;
        std::vector<Calls> calls;
        std::size_t runs;
    };
    // In the first row two refusals do not hold up the third slot, and one device among three is
    // enough for one group run. In the third row each slot has already been refused once, so
    // appearing asks for nothing and the answers A and B stay unused.
    const std::vector<Case> cases {
        { "only the third gets one", { { "" }, { "" }, { "C" } }, false, true, { { "prepare(prioritized)" }, { "prepare" }, { "prepare" } },
            1 },
        { "not asked to run", { { "A" }, { "B" } }, false, false, { { "prepare(prioritized)" }, { "prepare" } }, 0 },
        { "every slot held back", { { "", "A" }, { "", "B" } }, true, true, { {}, {} }, 0 },
        { "no slots", {}, false, true, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        std::vector<PreviewSlotID> ids;
        // The ids are "a", "b", "c" in the order of the answers, so the first slot is the one
        // expected to ask with priority.
        for (std::size_t i = 0; i < c.answers.size(); ++i)
            ids.push_back(slot(std::string(1, static_cast<char>('a' + i)), c.answers[i]));
        if (c.heldBackFirst) {
            // Uses up the empty first answer, which leaves each slot refused before the group
            // appears.
            for (const PreviewSlotID& id : ids)
                acquire(id);
        }
        forgetCalls();
        eventTexts();
        group->appear(c.requestRun);
        // The shown state changes at once, while the device requests wait for the next turn of the
        // event loop.
        EXPECT_TRUE(group->isAppeared().value());
        // Nothing before the next turn.
        for (const PreviewSlotID& id : ids)
            EXPECT_TRUE(destinations.at(id.rawValue).script->calls.empty());
        test::drainEvents();
        for (std::size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(calls(ids[i].rawValue), c.calls[i]) << ids[i].rawValue;
        EXPECT_EQ(runs(), c.runs);
    }
}

TEST_F(PreviewGroupBringUpTest, SlotsThatBecomeRunnableWhileShownGetADeviceWhereTheyLackOneAndRun)
{
    struct Case {
        const char* name;
        bool appeared;
        Calls lacking;
        std::size_t runs;
    };
    for (const Case& c : { Case { "shown", true, { "prepare" }, 1 }, Case { "hidden", false, {}, 0 } }) {
        SCOPED_TRACE(c.name);
        reset();
        const PreviewSlotID lacking = slot("lacking", { "L" });
        const PreviewSlotID holding = slot("holding", { "H" });
        const PreviewSlotID preparing = slot("preparing");
        acquire(holding);
        // Puts the slot in the state of one whose device is already on its way; it should be
        // neither asked for again nor run.
        ASSERT_TRUE(group->slotController(preparing)->markPreparingDevice());
        test::drainEvents();
        // Sets the flag alone: appear would ask for devices itself and blur what is being checked.
        group->setIsAppeared(c.appeared);
        // Adding the slots has already filled the runnable list. Emptying it makes all three count
        // as newly runnable in the call below.
        group->emitEvent({ PreviewGroupEvent::RunnableSlotIDsChanged { {} } });
        forgetCalls();
        eventTexts();

        group->applyRunnableSlotIDs(group->computeRunnableSlotIDs());
        // The list is updated whether or not the group is shown; only the devices and the run
        // depend on that.
        EXPECT_EQ(group->state().runnableSlotIDs().value(), (std::vector { lacking, holding, preparing }));
        test::drainEvents();
        EXPECT_EQ(calls("lacking"), c.lacking);
        EXPECT_TRUE(calls("preparing").empty());
        // One group run serves both the slot that just got its device and the one that already
        // held one.
        EXPECT_EQ(runs(), c.runs);
        EXPECT_EQ(building(lacking), c.appeared);
        EXPECT_EQ(building(holding), c.appeared);
        EXPECT_FALSE(building(preparing));
    }
}

TEST_F(PreviewGroupBringUpTest, RunningOneSlotGetsOrClaimsItsDeviceRechecksTheBudgetAndRunsOnlyIt)
{
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        bool holdsDevice;
        Calls calls;
        std::size_t runs;
    };
    // A refusal ends the attempt before the budget check, so there is no isDeviceBooted and no
    // run. In the last row the answer P is used by the earlier acquire, so the run resumes that
    // device instead of preparing one.
    const std::vector<Case> cases {
        { "without a device", { "P" }, false, { "prepare(prioritized)", "isDeviceBooted" }, 1 },
        { "refused a device", { "" }, false, { "prepare(prioritized)" }, 0 },
        { "holding its device", { "P" }, true, { "resume:P", "isDeviceBooted" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const PreviewSlotID phone = slot("phone", c.answers);
        const PreviewSlotID other = slot("other", { "O" });
        acquire(other);
        if (c.holdsDevice)
            acquire(phone);
        forgetCalls();
        eventTexts();
        test::awaitTask(group->runSlot(phone));
        test::drainEvents();
        EXPECT_EQ(calls("phone"), c.calls);
        EXPECT_EQ(calls("other"), c.runs == 1 ? Calls { "isDeviceBooted" } : Calls {}) << "the budget is re-checked for every slot";
        EXPECT_EQ(runs(), c.runs);
        EXPECT_EQ(building(phone), c.runs == 1);
        // The other slot holds a device and is checked against the budget, but a run asked for one
        // slot leaves it alone.
        EXPECT_FALSE(building(other));
    }

    // An id without a slot ends quietly, with no event.
    test::awaitTask(group->runSlot(PreviewSlotID("unknown")));
    EXPECT_TRUE(eventTexts().empty());
}

TEST_F(PreviewGroupBringUpTest, RunsNeedAnAutoRunSourceWithARequest)
{
    const PreviewSlotID phone = slot("phone", { "P" });
    // With its device in hand, the slot lacks nothing but a request, so the missing source alone
    // explains why nothing runs.
    acquire(phone);
    eventTexts();
    group->setAutoRunSource(std::nullopt, std::nullopt);
    EXPECT_EQ(group->autoRunMonitor().value(), nullptr);
    EXPECT_EQ(group->autoRunTask().value(), nullptr);
    test::awaitTask(group->runSlots({ phone }));
    test::awaitTask(group->requestRun());
    test::drainEvents();
    EXPECT_TRUE(eventTexts().empty());

    // A blank text gives no request either.
    feed = std::make_shared<test::CodeFeed>();
    // The group now has a source and a project, yet a text of spaces alone still yields nothing to
    // run.
    feed->text = "  ";
    group->setAutoRunSource(AutoRunSource(test::codeSource(feed)), test::sampleBuildProject());
    test::awaitTask(group->runSlots({ phone }));
    EXPECT_EQ(runs(), 0u);
    EXPECT_FALSE(building(phone));
}

TEST_F(PreviewGroupBringUpTest, ReevaluatingTheBudgetPausesSlotsAndResumesThemOnlyWhileShown)
{
    struct Case {
        const char* name;
        bool appeared;
        Calls held;
        std::size_t runs;
    };
    // Shown, the slot that got its device back is also newly runnable, which runs it once more;
    // the later run takes the earlier one's place.
    for (const Case& c : { Case { "shown", true, { "prepare" }, 2 }, Case { "hidden", false, {}, 0 } }) {
        SCOPED_TRACE(c.name);
        reset();
        const PreviewSlotID lost = slot("lost", { "L" });
        const PreviewSlotID held = slot("held", { "", "H" });
        acquire(lost);
        acquire(held);
        // Changed only after the slot got its device: the slot still holds L while the destination
        // says it is not booted, and that mismatch is what pauses it.
        destinations.at("lost").script->deviceBooted = false;
        group->setIsAppeared(c.appeared);
        forgetCalls();
        eventTexts();
        test::awaitTask(group->reevaluateBudget());
        test::drainEvents();
        EXPECT_EQ(group->slotController(lost)->status().value(), RunStatus::limitedByBudget());
        EXPECT_EQ(calls("lost"), Calls { "isDeviceBooted" }) << "a device it still has is not asked for again";
        // Shown, the held slot asks again and gets its second answer, H. Hidden, it is not asked
        // and H stays queued.
        EXPECT_EQ(calls("held"), c.held);
        EXPECT_EQ(runs(), c.runs);
        EXPECT_EQ(building(held), c.appeared);
        // Holds in both rows, because the slot that lost its booted device stays limited even when
        // the other one resumes.
        EXPECT_EQ(group->state().isPreviewLimitReached().value(), true);
    }
}

TEST_F(PreviewGroupBringUpTest, MarkingASlotPreparingTellsItAtOnceOnlyForAnIdleSlotWithoutADevice)
{
    const PreviewSlotID idle = slot("idle");
    const PreviewSlotID holding = slot("holding", { "H" });
    acquire(holding);
    eventTexts();
    group->markSlotPreparing(idle);
    // Told before the slot's own report, which follows and is passed on again.
    const std::vector<std::string> told = eventTexts();
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told[0], "slotEvent(idle:statusChanged:preparingDevice)");
    EXPECT_EQ(told[1], "statusChanged(preparingDevice)");
    // Told twice: once by the group itself and once when the slot's own report is passed on.
    EXPECT_EQ(std::ranges::count(told, told[0]), 2);
    EXPECT_EQ(group->status().value(), RunStatus::preparingDevice());

    // Three ways to be ignored: the first slot is by now preparing, the second holds a device, and
    // the third id has no slot.
    for (const PreviewSlotID& id : { idle, holding, PreviewSlotID("unknown") }) {
        SCOPED_TRACE(id.rawValue);
        group->markSlotPreparing(id);
        EXPECT_TRUE(eventTexts().empty());
    }
}

} // namespace
} // namespace vorlix::preview_group_tests
