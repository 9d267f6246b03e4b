/*
 * Applies events and whole snapshots to a PreviewGroupState and compares the resulting snapshot,
 * the number of notifications and the unread flag with the expected ones. A table covers the rules
 * for single events: each case edits a snapshot taken after its set-up, so it states only what
 * changes. Further tests cover the reads, the JSON form and its decoding errors. The last one
 * sends a history through JSON and checks that a snapshot taken at any point, followed by the
 * remaining events, leads to the same end as the whole history.
 */
#include "Base/JSON/DecodingError.h"
#include "Base/JSON/JSONCodec.h"
#include "BuildPipeline/Preview/PreviewGroupState.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace vorlix {
namespace {

using G = PreviewGroupEvent;
using S = PreviewSlotEvent;
using K = DecodingError::Case;

// The other fields keep their defaults, so a field that an event changed unexpectedly breaks the
// comparison.
PreviewSlotSnapshot groupSlot(const std::string& id, const std::string& label = "Slot")
{
    PreviewSlotSnapshot snapshot;
    snapshot.id = PreviewSlotID(id);
    snapshot.label = label;
    return snapshot;
}

// Without an index a new slot goes to the end and a known one stays where it is.
G added(const std::string& id, std::optional<std::int64_t> index = std::nullopt, const std::string& label = "Slot")
{
    return { G::SlotAdded { groupSlot(id, label), index } };
}

// A slot's event travels inside a group event that carries the slot id, so the group can find the
// slot it is for.
G onSlot(const std::string& id, S::Value event)
{
    return { G::SlotEvent { PreviewSlotID(id), { std::move(event) } } };
}

std::vector<std::string> numberedLines(int from, int count)
{
    std::vector<std::string> lines;
    for (int i = from; i < from + count; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

// Only the family varies, so differences between two acquired devices come from it alone.
DeviceDescriptor deviceOf(const std::string& family)
{
    return { "D", "Device", std::nullopt, family, std::nullopt, std::nullopt, std::nullopt };
}

std::vector<std::string> slotOrder(const PreviewGroupSnapshot& snapshot)
{
    std::vector<std::string> result;
    for (const auto& s : snapshot.previewSlots)
        result.push_back(s.id.rawValue);
    return result;
}

// Counts the notifications of one observable field.
template<class T>
struct Counted {
    // The callback holds this, so the object has to stay where it was built. count is declared
    // before the subscription, so it is ready before a notification can arrive and outlives the
    // subscription on destruction.
    explicit Counted(const Observable<T>& field) : subscription(field.observe([this](const T&) { ++count; })) { }
    int count = 0;
    ObservableSubscription subscription;
};

TEST(PreviewGroupState, AppliesEachEventAsTheGroupTellsIt)
{
    struct Case {
        const char* name;
        std::vector<G> setup;
        std::vector<G> events;
        // From the state after the set-up to the state after the events.
        std::function<void(PreviewGroupSnapshot&)> expect;
        // Counts the notifications of the slot list during events only, not during setup.
        int slotNotifications;
        // The flag at the very end, so what setup raised counts too: the log line in abc makes it
        // true in both cases that use it.
        bool unread = false;
    };
    // Rebuilds the list in the wanted order from the slots as they were after the set-up. An id
    // not found there stands for a newly added default slot, and an id left out is dropped.
    const auto order = [](std::vector<std::string> wanted) {
        return [wanted](PreviewGroupSnapshot& s) {
            std::vector<PreviewSlotSnapshot> reordered;
            for (const auto& id : wanted) {
                const auto found = std::ranges::find(s.previewSlots, PreviewSlotID(id), &PreviewSlotSnapshot::id);
                reordered.push_back(found != s.previewSlots.end() ? *found : groupSlot(id));
            }
            s.previewSlots = reordered;
        };
    };
    // The group's status is passed on to a slot only when that slot is the only one. With two
    // slots the loop does not run, so they keep their own status and the slot list is not
    // notified.
    const auto statusOf = [](std::size_t slotCount) {
        return [slotCount](PreviewGroupSnapshot& s) {
            s.status = RunStatus::building();
            for (std::size_t i = 0; i < s.previewSlots.size() && slotCount == 1; ++i)
                s.previewSlots[i].status = RunStatus::building();
        };
    };
    const auto nothing = [](PreviewGroupSnapshot&) {};
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    const std::int64_t tiny = std::numeric_limits<std::int64_t>::min();
    // A has a label, a log line and a running status of its own, so losing one of them when A is
    // added a second time would show.
    const G withOldState[] = { added("A", std::nullopt, "Old"), onSlot("A", S::LogsAppended { { "kept" } }),
        onSlot("A", S::StatusChanged { RunStatus::running() }), added("B"), added("C") };
    const std::vector<G> abc(std::begin(withOldState), std::end(withOldState));

    // Indexes outside the list are clamped: 5 appends to two slots, and -3 goes first. For a known
    // slot the index counts after it was taken out: A at 2 in A, B, C leaves B, C and gives B, C,
    // A. Its old label stays, and the list is notified twice even if nothing moves. Removing an
    // absent slot still notifies once, while a label or an event for one does not.
    const Case cases[] = {
        { "status with one slot", { added("A") }, { { G::StatusChanged { RunStatus::building() } } }, statusOf(1), 1 },
        { "status with two slots", { added("A"), added("B") }, { { G::StatusChanged { RunStatus::building() } } }, statusOf(2), 0 },
        { "index 5 of two appends", { added("A"), added("B") }, { added("C", 5) }, order({ "A", "B", "C" }), 1 },
        { "index -3 goes first", { added("A"), added("B") }, { added("C", -3) }, order({ "C", "A", "B" }), 1 },
        { "no index appends", { added("A"), added("B") }, { added("C") }, order({ "A", "B", "C" }), 1 },
        { "largest index appends", { added("A") }, { added("C", huge) }, order({ "A", "C" }), 1 },
        { "smallest index goes first", { added("A") }, { added("C", tiny) }, order({ "C", "A" }), 1 },
        { "a known slot moves and keeps its state", abc, { added("A", 2, "New") }, order({ "B", "C", "A" }), 2, true },
        { "a known slot without index stays", abc, { added("A", std::nullopt, "New") }, nothing, 2, true },
        { "removing an absent slot", { added("A") }, { { G::SlotRemoved { PreviewSlotID("Z") } } }, nothing, 1 },
        { "removing a slot", { added("A"), added("B") }, { { G::SlotRemoved { PreviewSlotID("A") } } }, order({ "B" }), 1 },
        { "label of an absent slot", { added("A") }, { { G::SlotLabelChanged { PreviewSlotID("Z"), "x" } } }, nothing, 0 },
        { "event of an absent slot", { added("A") }, { onSlot("Z", S::LogsAppended { { "x" } }) }, nothing, 0 },
        { "label", { added("A") }, { { G::SlotLabelChanged { PreviewSlotID("A"), "New" } } },
            [](PreviewGroupSnapshot& s) { s.previewSlots[0].label = "New"; }, 1 },
        { "1,500 then 600 lines", { added("A") },
            { onSlot("A", S::LogsAppended { numberedLines(0, 1500) }), onSlot("A", S::LogsAppended { numberedLines(1500, 600) }) },
            [](PreviewGroupSnapshot& s) {
                const auto kept = numberedLines(100, 2000);
                s.previewSlots[0].deviceLogs.assign(kept.begin(), kept.end());
            },
            3, true },
        { "exactly 2,000 lines", { added("A") }, { onSlot("A", S::LogsAppended { numberedLines(0, 2000) }) },
            [](PreviewGroupSnapshot& s) {
                const auto kept = numberedLines(0, 2000);
                s.previewSlots[0].deviceLogs.assign(kept.begin(), kept.end());
            },
            1, true },
        { "no lines", { added("A") }, { onSlot("A", S::LogsAppended {}) }, nothing, 0, false },
        { "agent run's output is not unread", { added("A"), { G::RunTriggered { RunTrigger::agent } } },
            { { G::BuildOutputChanged { "out" } }, onSlot("A", S::LogsAppended { { "l" } }) },
            [](PreviewGroupSnapshot& s) {
                // Output and logs are stored as usual, but they do not raise the unread flag while
                // the last trigger is an agent. An automatic run does raise it, as the next case
                // shows.
                s.buildOutput = "out";
                s.previewSlots[0].deviceLogs = { "l" };
            },
            1, false },
        { "automatic run's output is unread", { { G::RunTriggered { RunTrigger::autoRun } } }, { { G::BuildOutputChanged { "out" } } },
            [](PreviewGroupSnapshot& s) { s.buildOutput = "out"; }, 0, true },
        { "clearing the output keeps the unread flag", { { G::BuildOutputChanged { "out" } } }, { { G::BuildOutputCleared {} } },
            [](PreviewGroupSnapshot& s) { s.buildOutput = ""; }, 0, true },
        { "an iPad lies on its side", { added("A") },
            { onSlot("A", S::WaitingForBootChanged { true }), onSlot("A", S::DeviceAcquired { deviceOf("iPad"), true }) },
            [](PreviewGroupSnapshot& s) {
                // The boot wait is not listed because acquiring the device ends it again. Of the 8
                // notifications, 1 comes from the start of that wait and 7 from the acquisition,
                // the same 7 as for the iPhone below.
                s.previewSlots[0].deviceDescriptor = deviceOf("iPad");
                s.previewSlots[0].deviceOrientation = DeviceOrientation::landscapeLeft;
                s.previewSlots[0].isNewDevice = true;
            },
            8 },
        { "an iPhone stands", { added("A") }, { onSlot("A", S::DeviceAcquired { deviceOf("iPhone"), false }) },
            [](PreviewGroupSnapshot& s) { s.previewSlots[0].deviceDescriptor = deviceOf("iPhone"); }, 7 },
        { "release keeps the logs",
            { added("A"), onSlot("A", S::DeviceAcquired { deviceOf("ipad"), true }), onSlot("A", S::LogsAppended { { "l" } }) },
            { onSlot("A", S::ContentSizeCategoryChanged { ContentSizeCategory::large }), onSlot("A", S::BootDelayChanged { true }),
                onSlot("A", S::OrientationChanged { DeviceOrientation::portrait }), onSlot("A", S::DeviceReleased {}) },
            [](PreviewGroupSnapshot& s) {
                // The text size and the boot delay changed just before the release are back at
                // their earlier values, so they need no line here. The orientation returns to
                // landscapeLeft although an event had turned it to portrait, and the log line
                // stays.
                auto& a = s.previewSlots[0];
                a.deviceDescriptor = std::nullopt;
                a.isNewDevice = false;
                a.deviceOrientation = DeviceOrientation::landscapeLeft;
            },
            10, true },
        { "first frame ends the boot wait", { added("A"), onSlot("A", S::WaitingForBootChanged { true }) },
            { onSlot("A", S::RenderedFirstFrame {}) },
            [](PreviewGroupSnapshot& s) {
                // One event changes two fields, and the slot list is notified for each of them.
                s.previewSlots[0].isWaitingForBoot = false;
                s.previewSlots[0].hasRenderedFrame = true;
            },
            2 },
        { "logs cleared", { added("A"), onSlot("A", S::LogsAppended { { "l" } }) }, { onSlot("A", S::LogsCleared {}) },
            [](PreviewGroupSnapshot& s) { s.previewSlots[0].deviceLogs.clear(); }, 1, true },
        { "whole-field events", {},
            { { G::CompanionSlotPairsChanged { { { PreviewSlotID("A"), PreviewSlotID("B") } } } },
                { G::RunnableSlotIDsChanged { { PreviewSlotID("B") } } }, { G::PreviewLimitReachedChanged { true } } },
            [](PreviewGroupSnapshot& s) {
                // There are no slots here: pairs and runnable ids are stored as told, without a
                // check that the slots exist, and the slot list is not notified.
                s.companionSlotPairs = { { PreviewSlotID("A"), PreviewSlotID("B") } };
                s.runnableSlotIDs = { PreviewSlotID("B") };
                s.isPreviewLimitReached = true;
            },
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewGroupState state;
        for (const G& event : c.setup)
            state.apply(event);
        // Taken before the events are applied, so that expect only has to describe their effect.
        PreviewGroupSnapshot expected = state.snapshot();
        c.expect(expected);
        // Attached after the set-up, whose own notifications must not be counted.
        Counted slotChanges(state.previewSlots());
        for (const G& event : c.events)
            state.apply(event);
        // The order is compared on its own first, since a difference in ids is far easier to read
        // than one between whole snapshots.
        EXPECT_EQ(slotOrder(state.snapshot()), slotOrder(expected));
        EXPECT_EQ(state.snapshot(), expected);
        EXPECT_EQ(slotChanges.count, c.slotNotifications);
        EXPECT_EQ(state.hasUnreadConsoleContent().value(), c.unread);
    }
}

TEST(PreviewGroupState, TellsObserversOnlyOfRealWholeFieldChanges)
{
    PreviewGroupState state;
    Counted status(state.status());
    Counted runnable(state.runnableSlotIDs());
    Counted limit(state.isPreviewLimitReached());
    Counted trigger(state.lastRunTrigger());
    Counted output(state.buildOutput());
    // Both rounds apply the same values. The first changes each field from its default, and the
    // second changes nothing, so each observer hears of it once.
    for (int i = 0; i < 2; ++i) {
        state.apply(G { G::StatusChanged { RunStatus::running() } });
        state.apply(G { G::RunnableSlotIDsChanged { { PreviewSlotID("A") } } });
        state.apply(G { G::PreviewLimitReachedChanged { true } });
        state.apply(G { G::RunTriggered { RunTrigger::agent } });
        state.apply(G { G::BuildOutputChanged { "same" } });
    }
    EXPECT_EQ(status.count, 1);
    EXPECT_EQ(runnable.count, 1);
    EXPECT_EQ(limit.count, 1);
    EXPECT_EQ(trigger.count, 1);
    EXPECT_EQ(output.count, 1);
}

TEST(PreviewGroupState, AnswersItsReadsFromTheSlotsAndPairs)
{
    PreviewGroupState state;
    for (const char* id : { "A", "B", "C", "D" })
        state.apply(added(id));
    state.apply(G { G::CompanionSlotPairsChanged { { { PreviewSlotID("A"), PreviewSlotID("B") } } } });
    state.apply(onSlot("D", S::StatusChanged { RunStatus::limitedByBudget() }));
    state.apply(G { G::RunnableSlotIDsChanged { { PreviewSlotID("C"), PreviewSlotID("D") } } });

    // The companion is found from either end of the pair, and a slot in no pair has none.
    EXPECT_EQ(state.companionSlotID(PreviewSlotID("A")), PreviewSlotID("B"));
    EXPECT_EQ(state.companionSlotID(PreviewSlotID("B")), PreviewSlotID("A"));
    EXPECT_EQ(state.companionSlotID(PreviewSlotID("C")), std::nullopt);
    EXPECT_EQ(state.slotIDs(), (std::vector { PreviewSlotID("A"), PreviewSlotID("B"), PreviewSlotID("C"), PreviewSlotID("D") }));
    EXPECT_EQ(state.slot(PreviewSlotID("C"))->id, PreviewSlotID("C"));
    EXPECT_EQ(state.slot(PreviewSlotID("Z")), std::nullopt);

    // A is neither held back nor on the runnable list, so its answer follows the limit: false in
    // the first round, true in the second. C is on the list, which keeps it free in both, and the
    // unknown Z is not limited in either.
    for (const bool reached : { false, true }) {
        SCOPED_TRACE(reached);
        state.apply(G { G::PreviewLimitReachedChanged { reached } });
        EXPECT_FALSE(state.isSlotLimited(PreviewSlotID("Z")));
        EXPECT_TRUE(state.isSlotLimited(PreviewSlotID("D"))); // limited though runnable
        EXPECT_FALSE(state.isSlotLimited(PreviewSlotID("C")));
        EXPECT_EQ(state.isSlotLimited(PreviewSlotID("A")), reached);
    }

    EXPECT_FALSE(state.hasConsoleContent());
    EXPECT_FALSE(state.hasAnyDevice());
    state.apply(onSlot("B", S::LogsAppended { { "l" } }));
    state.apply(onSlot("C", S::DeviceAcquired { deviceOf("iphone"), false }));
    state.apply(G { G::BuildOutputChanged { "out" } });
    EXPECT_TRUE(state.hasConsoleContent());
    EXPECT_TRUE(state.hasAnyDevice());
    EXPECT_TRUE(state.hasUnreadConsoleContent().value());

    Counted slotChanges(state.previewSlots());
    state.clearConsole();
    EXPECT_EQ(slotChanges.count, 4); // one per slot, emptied or not
    EXPECT_FALSE(state.hasConsoleContent());
    EXPECT_EQ(state.buildOutput().value(), "");
    EXPECT_FALSE(state.hasUnreadConsoleContent().value());
    // Clearing the console empties the logs and the output but leaves the slots their devices.
    EXPECT_TRUE(state.hasAnyDevice());

    state.apply(G { G::BuildOutputChanged { "again" } });
    // Attached after the output has raised the flag, so only the marking is counted. The second
    // call finds the flag already lowered and tells nobody.
    Counted unread(state.hasUnreadConsoleContent());
    state.markConsoleRead();
    state.markConsoleRead();
    EXPECT_EQ(unread.count, 1);
}

TEST(PreviewGroupState, TakesAndGivesWholeSnapshots)
{
    PreviewGroupState fresh;
    // Compares the text itself, which fixes the key names and their order for readers of the JSON.
    // The slots, for instance, are written under "slots" and not under the field's name.
    EXPECT_EQ(JSONEncoder().encode(fresh.snapshot()),
        R"({"status":{"type":"idle"},"buildOutput":"","lastRunTrigger":"manual","slots":[],"companionSlotPairs":[],)"
        R"("runnableSlotIDs":[],"isPreviewLimitReached":false})");

    // Each field differs from its default, so one that got lost in applying, copying or encoding
    // would show.
    PreviewGroupSnapshot snapshot { RunStatus::running(), "out", RunTrigger::autoRun, { groupSlot("A"), groupSlot("B") },
        { { PreviewSlotID("B"), PreviewSlotID("A") } }, { PreviewSlotID("A") }, true };
    snapshot.previewSlots[1].deviceLogs = { "l" };
    PreviewGroupState state;
    // Raises the unread flag first. The flag is not part of a snapshot, and taking one over has to
    // lower it.
    state.apply(G { G::BuildOutputChanged { "earlier" } });
    ASSERT_TRUE(state.hasUnreadConsoleContent().value());
    state.apply(snapshot);
    EXPECT_EQ(state.snapshot(), snapshot);
    EXPECT_FALSE(state.hasUnreadConsoleContent().value());
    EXPECT_EQ(PreviewGroupState(snapshot).snapshot(), snapshot);

    const std::string text = JSONEncoder().encode(snapshot);
    // Pairs are written as one flat list in which each pair takes up two entries. A list with a
    // single entry cannot be split into pairs and is refused as corrupted further down.
    EXPECT_NE(text.find(R"("companionSlotPairs":["B","A"])"), std::string::npos) << text;
    EXPECT_EQ(JSONDecoder().decode<PreviewGroupSnapshot>(text), snapshot);

    state.reset();
    EXPECT_EQ(state.snapshot(), fresh.snapshot());

    // Parses the good text anew on each call, so that exactly one change is in effect. The result
    // is the kind of decoding error, or nullopt if the changed text still decodes.
    const auto failure = [&](const std::function<void(JSON&)>& change) -> std::optional<K> {
        JSON object = JSON::parse(text);
        change(object);
        try {
            (void)JSONDecoder().decode<PreviewGroupSnapshot>(object.dump());
            return std::nullopt;
        } catch (const DecodingError& error) {
            return error.errorCase();
        }
    };
    EXPECT_EQ(failure([](JSON& o) { o.erase("lastRunTrigger"); }), K::keyNotFound);
    EXPECT_EQ(failure([](JSON& o) { o.erase("isPreviewLimitReached"); }), K::keyNotFound);
    EXPECT_EQ(failure([](JSON& o) { o["companionSlotPairs"] = JSON::array({ "A" }); }), K::dataCorrupted);
    EXPECT_EQ(failure([](JSON& o) { o["slots"] = JSON::object(); }), K::typeMismatch);
    // An unknown key is ignored, so text that carries additional fields can still be read.
    EXPECT_EQ(failure([](JSON& o) { o["extra"] = 1; }), std::nullopt);
}

TEST(PreviewGroupState, AViewerJoiningLateEndsWhereTheGroupEnds)
{
    // The group's history as the project server forwards it, on the wire.
    std::vector<G> history {
        added("A", std::nullopt, "iPhone"),
        added("W", std::nullopt, "App \u00B7 Watch"),
        { G::CompanionSlotPairsChanged { { { PreviewSlotID("A"), PreviewSlotID("W") } } } },
        { G::RunTriggered { RunTrigger::manual } },
        { G::StatusChanged { RunStatus::building() } },
        { G::BuildOutputChanged { "Compiling" } },
        onSlot("A", S::DeviceAcquired { deviceOf("iphone"), true }),
        onSlot("A", S::WaitingForBootChanged { true }),
        onSlot("A", S::LogsAppended { numberedLines(0, 1200) }),
        added("P", 0, "iPad"),
        onSlot("A", S::RenderedFirstFrame {}),
        onSlot("A", S::LogsAppended { numberedLines(1200, 1200) }),
        { G::SlotLabelChanged { PreviewSlotID("P"), "iPad Air" } },
        { G::StatusChanged { RunStatus::running() } },
        onSlot("P", S::StatusChanged { RunStatus::limitedByBudget() }),
        { G::RunnableSlotIDsChanged { { PreviewSlotID("A") } } },
        { G::PreviewLimitReachedChanged { true } },
        added("A", 5),
        onSlot("W", S::OrientationChanged { DeviceOrientation::landscapeRight }),
        { G::SlotRemoved { PreviewSlotID("P") } },
        { G::BuildOutputCleared {} },
    };
    // Each event is encoded once and decoded for every use, so the group and the viewer see only
    // what the JSON carries.
    std::vector<std::string> wire;
    for (const G& event : history)
        wire.push_back(JSONEncoder().encode(event));

    // Runs from 0, where the viewer gets an early snapshot and every event, to wire.size(), where
    // it gets the final snapshot and no events.
    for (std::size_t joined = 0; joined <= wire.size(); ++joined) {
        SCOPED_TRACE(joined);
        PreviewGroupState group;
        std::string snapshotText;
        for (std::size_t i = 0; i < wire.size(); ++i) {
            // The snapshot is taken before the event at this position is applied, as that event is
            // the first one the viewer replays. Taking it afterwards would apply the event twice
            // and, for example, double the log lines.
            if (i == joined)
                snapshotText = JSONEncoder().encode(group.snapshot());
            group.apply(JSONDecoder().decode<G>(wire[i]));
        }
        // The loop ends before i reaches wire.size(), so the snapshot for this last position has
        // to be taken here.
        if (joined == wire.size())
            snapshotText = JSONEncoder().encode(group.snapshot());

        PreviewGroupState viewer(JSONDecoder().decode<PreviewGroupSnapshot>(snapshotText));
        for (std::size_t i = joined; i < wire.size(); ++i)
            viewer.apply(JSONDecoder().decode<G>(wire[i]));
        EXPECT_EQ(viewer.snapshot(), group.snapshot());
    }
}

} // namespace
} // namespace vorlix
