/*
 * Sends simulator server messages through the subscription's apply function and checks the state,
 * the shared preview group and the events that result. The small builders turn typed values into
 * JSON text, and the state tests decode that text before applying it, so a case exercises
 * encoding, decoding and the state change together. The last test pins the exact JSON and the
 * inputs that decoding refuses.
 */
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix::simulatorSubscriptionTests {
namespace {

using Traits = SubscriptionTraits<SimulatorSubscription>;
using Messages = SimulatorServerMessages;
using K = DecodingError::Case;

// The id doubles as the label, so one string settles everything a test sets on a slot; the
// remaining fields keep their defaults.
PreviewSlotSnapshot slotNamed(const char* id)
{
    PreviewSlotSnapshot slot;
    slot.id = PreviewSlotID(id);
    slot.label = id;
    return slot;
}

// The parameter is the message variant itself, so a caller can pass one alternative and let it
// convert; the alternative held decides the case key in the text, for example "streamEnded".
std::string wire(Messages::Value message)
{
    return test::encodeWire(message);
}

// The build output is fixed because a later test reads "Compiling" back from the group to show
// that the snapshot reached it.
std::string ready(std::vector<PreviewSlotSnapshot> slotList)
{
    PreviewGroupSnapshot snapshot;
    snapshot.buildOutput = "Compiling";
    snapshot.previewSlots = std::move(slotList);
    return wire(SimulatorSnapshotState(SimulatorSnapshotState::Ready { snapshot }));
}

// An index of 0 puts the slot in front: s2 added to a group holding s1 gives s2, s1. Without an
// index the wire message carries no position.
std::string slotAdded(const char* id, std::optional<std::int64_t> index)
{
    return wire(PreviewGroupEvent { PreviewGroupEvent::SlotAdded { slotNamed(id), index } });
}

// Keeps the group's own order, so comparing the result checks positions as well as membership.
std::vector<std::string> slotIDs(const PreviewGroupState& group)
{
    std::vector<std::string> ids;
    for (const PreviewSlotID& id : group.slotIDs())
        ids.push_back(id.rawValue);
    return ids;
}

TEST(SimulatorSubscription, EachMessageChangesTheStateAsItsCaseSaysAndTellsOneEvent)
{
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        bool isSetupIncomplete;
        bool hasReceivedSnapshot;
        std::vector<std::string> shown;
        // The event of each message, by its place in the message variant.
        std::vector<std::size_t> events;
    };
    // Setup incomplete travels as a snapshot state, just as ready does, so both produce event
    // index 0 in the table below.
    const std::string setupIncomplete = wire(SimulatorSnapshotState(SimulatorSnapshotState::SetupIncomplete {}));
    const std::string offer = wire(Messages::StreamOffer { PreviewSlotID("s1"), "v=0" });
    const std::string candidate = wire(Messages::StreamICECandidate { PreviewSlotID("s1"), "candidate:1", 0, "0" });
    const std::string ended = wire(Messages::StreamEnded { PreviewSlotID("s1") });
    const Case cases[] = {
        { "nothing received", {}, false, false, {}, {} },
        { "a ready snapshot", { ready({ slotNamed("s1") }) }, false, true, { "s1" }, { 0 } },
        { "setup incomplete after ready empties the group", { ready({ slotNamed("s1") }), setupIncomplete }, true, true, {}, { 0, 0 } },
        { "ready again after setup incomplete", { setupIncomplete, ready({ slotNamed("s2") }) }, false, true, { "s2" }, { 0, 0 } },
        { "an event before any snapshot", { slotAdded("s2", std::nullopt) }, false, false, { "s2" }, { 1 } },
        { "an event after the snapshot", { ready({ slotNamed("s1") }), slotAdded("s2", 0) }, false, true, { "s2", "s1" }, { 0, 1 } },
        { "stream messages change nothing", { ready({ slotNamed("s1") }), offer, candidate, ended }, false, true, { "s1" },
            { 0, 2, 3, 4 } },
        { "stream messages before a snapshot", { offer, ended }, false, false, {}, { 2, 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The initial state holds the group through a pointer. Applying a message changes the
        // group behind it, which is why the observer copied next sees new slots although the copy
        // itself is never written.
        Traits::State state = Traits::initialState();
        // A copy shares the group: what is applied to one is seen through the other.
        const Traits::State observer = state;
        std::vector<std::size_t> events;
        for (const std::string& message : c.messages) {
            // A new context for each message lets the size check count that message's events
            // alone.
            SubscriptionContext<SimulatorSubscription> context;
            Traits::apply(Traits::ServerMessage(test::decodeWire<Messages::Value>(message)), state, context);
            // This has to stop the test on failure, since calling front() on an empty list is
            // undefined.
            ASSERT_EQ(context.events.size(), 1u) << message;
            // The variant index identifies the kind of event: 0 snapshot, 1 group event, 2 offer,
            // 3 ICE candidate, 4 stream ended.
            events.push_back(context.events.front().value.index());
        }
        EXPECT_EQ(state.isSetupIncomplete, c.isSetupIncomplete);
        EXPECT_EQ(state.hasReceivedSnapshot, c.hasReceivedSnapshot);
        EXPECT_EQ(slotIDs(*state.previewGroup), c.shown);
        EXPECT_EQ(slotIDs(*observer.previewGroup), c.shown);
        EXPECT_EQ(events, c.events);
    }
    // Every subscription starts from a group of its own.
    EXPECT_NE(Traits::initialState().previewGroup, Traits::initialState().previewGroup);
}

TEST(SimulatorSubscription, TheEventCarriesWhatTheMessageCarriedAndComesAfterTheChange)
{
    Traits::State state = Traits::initialState();
    SubscriptionContext<SimulatorSubscription> context;
    Traits::apply(Traits::ServerMessage(test::decodeWire<Messages::Value>(ready({ slotNamed("s1") }))), state, context);
    // get_if gives null when another alternative is held, so each lookup is asserted before the
    // next one dereferences it.
    const auto* snapshot = std::get_if<SimulatorSnapshotState>(&context.events.at(0).value);
    ASSERT_TRUE(snapshot);
    const auto* readyState = std::get_if<SimulatorSnapshotState::Ready>(&snapshot->value);
    ASSERT_TRUE(readyState);
    // The comparison runs against the group after apply has returned, so the event must describe
    // the state already changed, not the one before.
    EXPECT_EQ(readyState->snapshot, state.previewGroup->snapshot());
    EXPECT_EQ(state.previewGroup->buildOutput().value(), "Compiling");
}

TEST(SimulatorSubscription, MessagesKeepTheirWireFormAndRefuseTwoCases)
{
    // Covers two edge values at once: -1 is written as it stands, and an absent mid drops its key
    // instead of writing null.
    const Messages::StreamICECandidate withoutMid { PreviewSlotID("s1"), "candidate:1", -1, std::nullopt };
    const std::string text = wire(withoutMid);
    EXPECT_EQ(text, R"({"streamICECandidate":{"slotID":"s1","candidate":"candidate:1","sdpMLineIndex":-1}})");
    const auto decoded = test::decodeWire<Messages::Value>(text);
    ASSERT_TRUE(std::holds_alternative<Messages::StreamICECandidate>(decoded));
    EXPECT_EQ(std::get<Messages::StreamICECandidate>(decoded), withoutMid);
    // Reading is wider than writing: an explicit null is accepted and means the same as a missing
    // key.
    EXPECT_EQ(
        std::get<Messages::StreamICECandidate>(
            test::decodeWire<Messages::Value>(R"({"streamICECandidate":{"slotID":"s1","candidate":"c","sdpMLineIndex":0,"sdpMid":null}})"))
            .sdpMid,
        std::nullopt);
    EXPECT_EQ(wire(Messages::StreamOffer { PreviewSlotID("s1"), "v=0" }), R"({"streamOffer":{"slotID":"s1","sdp":"v=0"}})");
    EXPECT_EQ(wire(Messages::StreamEnded { PreviewSlotID("s1") }), R"({"streamEnded":{"slotID":"s1"}})");
    EXPECT_EQ(wire(SimulatorSnapshotState(SimulatorSnapshotState::SetupIncomplete {})), R"({"snapshot":{"_0":{"setupIncomplete":{}}}})");

    // Two known keys and one unknown key fail alike, because the count is of recognised cases and
    // must come to exactly one.
    test::expectDecodingFailures<Messages::Value>({
        { "two cases", R"({"streamOffer":{"slotID":"s1","sdp":"v=0"},"streamEnded":{"slotID":"s1"}})", K::typeMismatch, "",
            "Invalid number of keys found, expected one." },
        { "no known case", R"({"streamStarted":{"slotID":"s1"}})", K::typeMismatch, "", "Invalid number of keys found, expected one." },
        { "candidate without its line index", R"({"streamICECandidate":{"slotID":"s1","candidate":"c"}})", K::keyNotFound,
            "streamICECandidate" },
    });
    EXPECT_EQ(test::encodeWire(SimulatorSubscription { AgentProjectID("p1") }), R"({"projectID":"p1"})");
}

} // namespace
} // namespace vorlix::simulatorSubscriptionTests
