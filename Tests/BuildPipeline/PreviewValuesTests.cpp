/*
 * Checks the JSON forms of the preview values and the facts derived from them: slot events and
 * snapshots, device descriptors, tabs and group events. Most tests walk a table of named rows
 * under SCOPED_TRACE, so that a failed expectation names its row. Refusals go through failureOf,
 * which turns a thrown DecodingError into a value, so a row checks which kind of failure came out
 * and not merely that something was thrown. Two builders supply a minimal descriptor and a minimal
 * slot for the tests to fill in. No state is shared between tests.
 */
#include "Base/JSON/DecodingError.h"
#include "Base/JSON/JSONCodec.h"
#include "BuildPipeline/Preview/EmbeddedPreviewTab.h"
#include "BuildPipeline/Preview/PreviewGroupEvent.h"
#include "BuildPipeline/Preview/PreviewSlotSnapshot.h"

#include <gtest/gtest.h>

#include <set>

namespace vorlix {
namespace {

using K = DecodingError::Case;
using F = Device::Family;

// Fills the identifier, the name and the family, and leaves the four optional fields absent. The
// family is free text, so a test may pass one that matches no known family, such as "toaster".
DeviceDescriptor descriptor(std::string family = "iphone")
{
    return { "D1", "iPhone 16", std::nullopt, std::move(family), std::nullopt, std::nullopt, std::nullopt };
}

// Sets the identifier and the label only. The other fields keep their defaults, so the exact text
// expected for a bare snapshot further down pins those defaults as well: changing one breaks that
// comparison.
PreviewSlotSnapshot slot(std::string id, std::string label = "Slot")
{
    PreviewSlotSnapshot snapshot;
    snapshot.id = PreviewSlotID(std::move(id));
    snapshot.label = std::move(label);
    return snapshot;
}

// The decoding error's case, or none when the text decodes.
template<class T>
std::optional<K> failureOf(const std::string& text)
{
    try {
        (void)JSONDecoder().decode<T>(text);
        // Reached only when decoding threw nothing, so an expected kind never matches text that
        // decodes.
        return std::nullopt;
    } catch (const DecodingError& error) {
        // Other exception types are not caught here. They leave the function and fail the calling
        // test.
        return error.errorCase();
    }
}

TEST(PreviewSlotEventDecoding, ReadsOnlyItsOwnCaseAndRefusesUnknownOrIncompleteObjects)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<std::string_view> type; // decoded case; none: fails
        // Set in just those rows whose type is none. A row that left out both would expect the
        // text to decode, because failureOf also gives none then.
        std::optional<K> failure = std::nullopt;
    };
    // The rows keep three kinds of failure apart. A key that is not there gives keyNotFound, a
    // value of the wrong JSON type gives typeMismatch, and a value of the right type that stands
    // for nothing gives dataCorrupted. An unknown type text belongs to the last kind, and its case
    // counts: "LogsCleared" is refused where "logsCleared" is read.
    const Case cases[] = {
        { "type alone", R"({"type":"logsCleared"})", "logsCleared" },
        { "extra member", R"({"type":"logsCleared","value":true,"colour":1})", "logsCleared" },
        { "waiting flag", R"({"type":"waitingForBootChanged","value":true})", "waitingForBootChanged" },
        { "delay flag", R"({"type":"bootDelayChanged","value":false})", "bootDelayChanged" },
        { "type in other case", R"({"type":"LogsCleared"})", std::nullopt, K::dataCorrupted },
        { "no type", R"({"value":true})", std::nullopt, K::keyNotFound },
        { "acquired without isNew", R"({"type":"deviceAcquired","descriptor":{"id":"a","name":"b","family":"c"}})", std::nullopt,
            K::keyNotFound },
        { "flag under another key", R"({"type":"bootDelayChanged","delayed":true})", std::nullopt, K::keyNotFound },
        { "orientation out of range", R"({"type":"orientationChanged","orientation":4})", std::nullopt, K::dataCorrupted },
        { "category out of range", R"({"type":"contentSizeCategoryChanged","category":0})", std::nullopt, K::dataCorrupted },
        { "lines not strings", R"({"type":"logsAppended","lines":[1]})", std::nullopt, K::typeMismatch },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.type) {
            EXPECT_EQ(JSONDecoder().decode<PreviewSlotEvent>(c.json).typeName(), *c.type);
        } else {
            EXPECT_EQ(failureOf<PreviewSlotEvent>(c.json), c.failure);
        }
    }
    // The table compares type names only, so the payload of a flag is read once here.
    const auto waiting = JSONDecoder().decode<PreviewSlotEvent>(R"({"type":"waitingForBootChanged","value":true})");
    EXPECT_TRUE(waiting.as<PreviewSlotEvent::WaitingForBootChanged>()->value);
}

TEST(PreviewSlotSnapshot, WritesAbsentOptionalsNowhereAndReadsNullAsAbsent)
{
    PreviewSlotSnapshot bare = slot("s1", "iPhone");
    const std::string bareText = JSONEncoder().encode(bare);
    // Comparing the whole text fixes the order of the keys and shows which fields may be left out.
    // The descriptor, the size category and the target family leave no key when absent, while
    // false flags, the empty log list and orientation 0 are still written.
    EXPECT_EQ(bareText,
        R"({"id":"s1","label":"iPhone","status":{"type":"idle"},"deviceLogs":[],"isWaitingForBoot":false,)"
        R"("isBootDelayed":false,"isNewDevice":false,"hasRenderedFrame":false,"deviceOrientation":0})");
    EXPECT_EQ(JSONDecoder().decode<PreviewSlotSnapshot>(bareText), bare);

    // Starts from the bare slot and fills in all three optionals, so the round trip covers the
    // keys that the bare text lacks.
    PreviewSlotSnapshot full = bare;
    full.deviceDescriptor = descriptor();
    full.deviceLogs = { "one", "two" };
    full.deviceOrientation = DeviceOrientation::landscapeRight;
    full.contentSizeCategory = ContentSizeCategory::accessibilityExtraExtraExtraLarge;
    full.targetFamily = F::watch;
    const std::string fullText = JSONEncoder().encode(full);
    // The size category travels as a number and the family as text. The search is for the two keys
    // side by side, so it also depends on their order.
    EXPECT_NE(fullText.find(R"("contentSizeCategory":12,"targetFamily":"watch")"), std::string::npos) << fullText;
    EXPECT_EQ(JSONDecoder().decode<PreviewSlotSnapshot>(fullText), full);

    // The same slot as the bare one, but with its three optionals spelled out as null. It has to
    // compare equal to the slot whose text lacks those keys.
    const char* withNulls = R"({"id":"s1","label":"iPhone","status":{"type":"idle"},"deviceDescriptor":null,"deviceLogs":[],)"
                            R"("isWaitingForBoot":false,"isBootDelayed":false,"isNewDevice":false,"hasRenderedFrame":false,)"
                            R"("deviceOrientation":0,"contentSizeCategory":null,"targetFamily":null})";
    EXPECT_EQ(JSONDecoder().decode<PreviewSlotSnapshot>(withNulls), bare);

    struct Failure {
        const char* name;
        // Owns its text, unlike the literals in the other tables, because the lambdas below build
        // it at run time.
        std::string json;
        K kind;
    };
    // This helper and the next parse the valid text afresh on each call and alter one key. A row
    // therefore differs from a readable snapshot in a single place, and the failure it reports
    // comes from that place.
    const auto without = [&](const std::string& key) {
        JSON object = JSON::parse(bareText);
        object.erase(key);
        return object.dump();
    };
    const auto with = [&](const std::string& key, JSON value) {
        JSON object = JSON::parse(bareText);
        object[key] = std::move(value);
        return object.dump();
    };
    // The category row sits on the upper bound: 12 is written and read back above, 13 is refused.
    // The target family must match exactly, so "IPAD" fails here, although the free text in a
    // device descriptor is matched without regard to case.
    const Failure failures[] = {
        { "no logs", without("deviceLogs"), K::keyNotFound },
        { "no boot flag", without("isWaitingForBoot"), K::keyNotFound },
        { "no orientation", without("deviceOrientation"), K::keyNotFound },
        { "label not text", with("label", 3), K::typeMismatch },
        { "orientation 4", with("deviceOrientation", 4), K::dataCorrupted },
        { "category 13", with("contentSizeCategory", 13), K::dataCorrupted },
        { "family in capitals", with("targetFamily", "IPAD"), K::dataCorrupted },
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(failureOf<PreviewSlotSnapshot>(f.json), f.kind);
    }

    // Only the last of two log lines differs, "three" against "two", so a comparison of the number
    // of lines would not tell the slots apart.
    PreviewSlotSnapshot otherLine = full;
    otherLine.deviceLogs.back() = "three";
    EXPECT_NE(otherLine, full);
    // Unequal values may share a hash in general. This line expects only that the log text takes
    // part in it, so that these two differ.
    EXPECT_NE(std::hash<PreviewSlotSnapshot>()(otherLine), std::hash<PreviewSlotSnapshot>()(full));
}

TEST(PreviewSlotSnapshot, ShowsTheLoadingOverlayTheStatusAndBootCallFor)
{
    struct Case {
        const char* name;
        RunStatus status;
        bool hasDevice;
        bool waiting;
        bool delayed;
        bool isNew;
        bool rendered;
        // None means that no overlay is expected.
        std::optional<SimulatorLoadingInfo> info;
    };
    // The three values share their title and differ in the last field. The plain one is expected
    // while the boot is not delayed; once it is, isNew chooses between the other two.
    const SimulatorLoadingInfo starting { "Starting\u2026", std::nullopt, std::nullopt };
    const SimulatorLoadingInfo newDevice { "Starting\u2026", std::nullopt, "This takes longer for new simulators." };
    const SimulatorLoadingInfo reused { "Starting\u2026", std::nullopt, "This may take a few minutes." };
    // The rows trace an order of decisions. An error shows nothing even with every boot flag set,
    // and building shows its own text over a booting device. Preparing needs no device, but
    // running without one shows nothing. With a device, the overlay stays until a frame has been
    // rendered. For example, idle with a device, waiting, delayed and new gives the note about new
    // simulators, and the same flags without isNew give the one about a few minutes.
    const Case cases[] = {
        { "error", RunStatus::error("m", RunStatus::ErrorKind::runtime), true, true, true, true, false, std::nullopt },
        { "preparing", RunStatus::preparingDevice(), false, false, false, false, false,
            SimulatorLoadingInfo { "Preparing\u2026", std::nullopt, std::nullopt } },
        { "building over a booting device", RunStatus::building(), true, true, true, true, false,
            SimulatorLoadingInfo { "Building\u2026", "green", std::nullopt } },
        { "running without device", RunStatus::running(), false, false, false, false, false, std::nullopt },
        { "running, first frame shown", RunStatus::running(), true, false, false, false, true, std::nullopt },
        { "running, no frame yet", RunStatus::running(), true, false, false, false, false, starting },
        { "running, booting", RunStatus::running(), true, true, false, false, false, starting },
        { "idle, slow boot of a new device", RunStatus::idle(), true, true, true, true, false, newDevice },
        { "limited, slow boot of a reused device", RunStatus::limitedByBudget(), true, true, true, false, false, reused },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh slot for each row, so no flag carries over from the row before.
        PreviewSlotSnapshot snapshot = slot("s");
        snapshot.status = c.status;
        if (c.hasDevice)
            snapshot.deviceDescriptor = descriptor();
        snapshot.isWaitingForBoot = c.waiting;
        snapshot.isBootDelayed = c.delayed;
        snapshot.isNewDevice = c.isNew;
        snapshot.hasRenderedFrame = c.rendered;
        EXPECT_EQ(snapshot.loadingInfo(), c.info);
    }
}

TEST(PreviewSlotSnapshot, TakesItsFamilyFromTheDeviceBeforeTheTarget)
{
    struct Case {
        std::optional<std::string> deviceFamily;
        std::optional<F> targetFamily;
        F family;
        const char* symbol;
    };
    // A device decides the family as soon as there is one, even if its text is not understood:
    // "toaster" with an iPad target gives unknown and does not fall back to the iPad. The target
    // counts only without a device, and with neither the family is unknown. "IPhone" shows that
    // the device's text is matched regardless of case.
    const Case cases[] = {
        { "IPhone", F::ipad, F::iphone, "iphone" },
        { "toaster", F::ipad, F::unknown, "questionmark.square.dashed" },
        { "ipad", F::iphone, F::ipad, "ipad.gen2.landscape" },
        { std::nullopt, F::watch, F::watch, "applewatch" },
        { std::nullopt, F::any, F::any, "ipad.landscape.and.iphone" },
        { std::nullopt, std::nullopt, F::unknown, "questionmark.square.dashed" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceFamily.value_or("no device"));
        PreviewSlotSnapshot snapshot = slot("s");
        if (c.deviceFamily)
            snapshot.deviceDescriptor = descriptor(*c.deviceFamily);
        snapshot.targetFamily = c.targetFamily;
        EXPECT_EQ(snapshot.hasDevice(), c.deviceFamily.has_value());
        EXPECT_EQ(snapshot.family(), c.family);
        // The outer parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        EXPECT_EQ((EmbeddedPreviewTab { snapshot, std::nullopt }.systemImage()), c.symbol);
    }
}

TEST(DeviceDescriptorCoding, WritesExactlyTheThreeRequiredKeysWhenNothingElseIsKnown)
{
    // The capital in "Watch" is kept in the text and on reading back, while deviceFamily still
    // maps it to the enum value.
    const DeviceDescriptor bare = descriptor("Watch");
    EXPECT_EQ(JSONEncoder().encode(bare), R"({"id":"D1","name":"iPhone 16","family":"Watch"})");
    EXPECT_EQ(JSONDecoder().decode<DeviceDescriptor>(R"({"id":"D1","name":"iPhone 16","family":"Watch"})"), bare);
    EXPECT_EQ(bare.deviceFamily(), F::watch);
    // 0.1 has no exact binary form, so equality after the round trip needs a number text precise
    // enough to give back the same double.
    const DeviceDescriptor full { "D1", "iPad", "iOS 26.0", "ipad", 0.1, 0.75, "M 0 0 L 1 1" };
    EXPECT_EQ(JSONDecoder().decode<DeviceDescriptor>(JSONEncoder().encode(full)), full);
    EXPECT_EQ(failureOf<DeviceDescriptor>(R"({"id":"D1","name":"n"})"), K::keyNotFound);
    EXPECT_EQ(failureOf<DeviceDescriptor>(R"({"id":"D1","name":"n","family":1})"), K::typeMismatch);
}

TEST(EmbeddedPreviewTab, BuildsOneTabPerSlotThatIsNoCompanion)
{
    using Pairs = std::map<PreviewSlotID, PreviewSlotID>;
    // D and "gone" are never in the list of slots, so pairs that name them are dangling.
    const PreviewSlotID a("A"), b("B"), c("C"), d("D"), missing("gone");
    struct Case {
        const char* name;
        Pairs pairs;
        // Each tab's slot identifiers, in tab order.
        std::vector<std::vector<PreviewSlotID>> tabs;
    };
    // A slot named as a companion gets no tab of its own, whether or not its primary is in the
    // list. With the pairs A to B and B to C, B and C are both companions, which leaves one tab
    // with A and B. With D to C, C is hidden although D is not there. A companion that is not in
    // the list leaves its primary alone in its tab.
    const Case cases[] = {
        { "no pairs", {}, { { a }, { b }, { c } } },
        { "A with C", { { a, c } }, { { a, c }, { b } } },
        { "dangling companion", { { a, missing } }, { { a }, { b }, { c } } },
        { "dangling primary hides its companion", { { missing, b } }, { { a }, { c } } },
        { "a slot that is both", { { a, b }, { b, c } }, { { a, b } } },
        { "two pairs", { { a, b }, { d, c } }, { { a, b } } },
    };
    // The tabs follow the order of this list, which is why the tab of A and C comes before that of
    // B.
    const std::vector<PreviewSlotSnapshot> list { slot("A", "Phone"), slot("B", "Watch"), slot("C", "Pad") };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::vector<std::vector<PreviewSlotID>> ids;
        for (const EmbeddedPreviewTab& tab : EmbeddedPreviewTab::tabs(list, testCase.pairs))
            ids.push_back(tab.slotIDs());
        EXPECT_EQ(ids, testCase.tabs);
    }

    // Shows which part of a companion's label reaches the title. The text after the last separator
    // is used, so "One · Two · Three" adds "Three", and a label without a separator is used whole.
    const auto titled = [&](const std::string& companionLabel) {
        return EmbeddedPreviewTab { slot("A", "iPhone 16"), slot("B", companionLabel) }.title();
    };
    EXPECT_EQ(titled("MyApp \u00B7 Apple Watch"), "iPhone 16 + Apple Watch");
    EXPECT_EQ(titled("Apple Watch"), "iPhone 16 + Apple Watch");
    EXPECT_EQ(titled("One \u00B7 Two \u00B7 Three"), "iPhone 16 + Three");
    EXPECT_EQ((EmbeddedPreviewTab { slot("A", "iPhone 16"), std::nullopt }.title()), "iPhone 16");

    // Same identity, different contents: unequal tabs.
    EmbeddedPreviewTab first { slot("A"), std::nullopt };
    EmbeddedPreviewTab second = first;
    second.primarySlot.deviceLogs.push_back("line");
    EXPECT_EQ(first.id(), second.id());
    EXPECT_NE(first, second);
}

// Takes the variant itself, so a row can pass any of its case structs and have it converted on the
// way in.
PreviewGroupEvent groupEvent(PreviewGroupEvent::Value value)
{
    return { std::move(value) };
}

TEST(PreviewGroupEventCoding, EveryCaseReadsBackAsWrittenInItsWireForm)
{
    using G = PreviewGroupEvent;
    PreviewSlotSnapshot phone = slot("A", "iPhone");
    // A null text marks the two slotAdded rows, whose JSON holds a whole slot. They are compared
    // after the loop as cases[1] and cases[2], so rows must not be put before them without
    // changing those indices. The companion pairs are written as one flat list, primary first and
    // its companion next.
    const struct Case {
        G event;
        const char* json;
    } cases[] = {
        { groupEvent(G::StatusChanged { RunStatus::building() }), R"({"type":"statusChanged","status":{"type":"building"}})" },
        { groupEvent(G::SlotAdded { phone, std::nullopt }), nullptr },
        { groupEvent(G::SlotAdded { phone, 0 }), nullptr },
        { groupEvent(G::SlotRemoved { PreviewSlotID("A") }), R"({"type":"slotRemoved","slotID":"A"})" },
        { groupEvent(G::SlotLabelChanged { PreviewSlotID("A"), "Pad" }), R"({"type":"slotLabelChanged","slotID":"A","label":"Pad"})" },
        { groupEvent(G::SlotEvent { PreviewSlotID("A"), { PreviewSlotEvent::RenderedFirstFrame {} } }),
            R"({"type":"slotEvent","slotID":"A","event":{"type":"renderedFirstFrame"}})" },
        { groupEvent(G::BuildOutputChanged { "all\nof it" }), R"({"type":"buildOutputChanged","text":"all\nof it"})" },
        { groupEvent(G::BuildOutputCleared {}), R"({"type":"buildOutputCleared"})" },
        { groupEvent(G::RunTriggered { RunTrigger::autoRun }), R"({"type":"runTriggered","trigger":"autoRun"})" },
        { groupEvent(G::CompanionSlotPairsChanged { { { PreviewSlotID("A"), PreviewSlotID("B") } } }),
            R"({"type":"companionSlotPairsChanged","companionSlotPairs":["A","B"]})" },
        { groupEvent(G::CompanionSlotPairsChanged {}), R"({"type":"companionSlotPairsChanged","companionSlotPairs":[]})" },
        { groupEvent(G::RunnableSlotIDsChanged { { PreviewSlotID("B"), PreviewSlotID("A") } }),
            R"({"type":"runnableSlotIDsChanged","runnableSlotIDs":["B","A"]})" },
        { groupEvent(G::PreviewLimitReachedChanged { true }), R"({"type":"previewLimitReachedChanged","isPreviewLimitReached":true})" },
    };
    std::set<std::string_view> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event.typeName()));
        seen.insert(c.event.typeName());
        const std::string text = JSONEncoder().encode(c.event);
        // Rows without a fixed text still take part in the round trip below.
        if (c.json) {
            EXPECT_EQ(text, c.json);
        }
        const G back = JSONDecoder().decode<G>(text);
        // The index shows that the same alternative came back, and the text encoded again stands
        // in for a comparison of the contents.
        EXPECT_EQ(back.value.index(), c.event.value.index());
        EXPECT_EQ(JSONEncoder().encode(back), text);
    }
    // The thirteen rows hold eleven distinct type names, as slotAdded and
    // companionSlotPairsChanged appear twice. The set drops the repeats, so its size equals the
    // number of alternatives only if each of them has a row. A new alternative without a row fails
    // here.
    EXPECT_EQ(seen.size(), std::variant_size_v<G::Value>);

    const std::string slotText = JSONEncoder().encode(phone);
    EXPECT_EQ(JSONEncoder().encode(cases[1].event), R"({"type":"slotAdded","slot":)" + slotText + "}");
    // Index 0 is a real position and must be written. Treating it like an absent index would make
    // this text the same as the one before.
    EXPECT_EQ(JSONEncoder().encode(cases[2].event), R"({"type":"slotAdded","slot":)" + slotText + R"(,"insertionIndex":0})");
    // Reads the slot once without the key and once with it set to null. Both have to give no
    // index, not 0.
    for (const char* index : { "", R"(,"insertionIndex":null)" }) {
        const auto read = JSONDecoder().decode<G>(R"({"type":"slotAdded","slot":)" + slotText + index + "}");
        EXPECT_EQ(read.as<G::SlotAdded>()->insertionIndex, std::nullopt);
    }
    // Keys that belong to other cases are ignored as long as the type is known.
    EXPECT_EQ(JSONDecoder().decode<G>(R"({"type":"buildOutputCleared","text":"x","slotID":"A"})").typeName(), "buildOutputCleared");
}

TEST(PreviewGroupEventCoding, RefusesWhatIsNotOneOfItsElevenCases)
{
    struct Case {
        const char* name;
        const char* json;
        K kind;
    };
    // A failure inside a nested value comes out with its own kind: the empty slot gives
    // keyNotFound though the slot key is there, and the miscased inner event gives dataCorrupted.
    // Three identifiers cannot be split into pairs, so the list is refused as a whole instead of
    // losing its last entry. The text "yes" is not converted to a flag.
    const Case cases[] = {
        { "no type", R"({"status":{"type":"idle"}})", K::keyNotFound },
        { "capitalised discriminator", R"({"type":"StatusChanged","status":{"type":"idle"}})", K::dataCorrupted },
        { "twelfth case", R"({"type":"slotMoved","slotID":"A"})", K::dataCorrupted },
        { "status case carrying a slot", R"({"type":"statusChanged","slotID":"A"})", K::keyNotFound },
        { "odd pairs", R"({"type":"companionSlotPairsChanged","companionSlotPairs":["A","B","C"]})", K::dataCorrupted },
        { "slot without its keys", R"({"type":"slotAdded","slot":{},"insertionIndex":1})", K::keyNotFound },
        { "limit flag as text", R"({"type":"previewLimitReachedChanged","isPreviewLimitReached":"yes"})", K::typeMismatch },
        { "unknown trigger", R"({"type":"runTriggered","trigger":"timer"})", K::dataCorrupted },
        { "nested slot event refused", R"({"type":"slotEvent","slotID":"A","event":{"type":"LogsCleared"}})", K::dataCorrupted },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf<PreviewGroupEvent>(c.json), c.kind);
    }
}

} // namespace
} // namespace vorlix
