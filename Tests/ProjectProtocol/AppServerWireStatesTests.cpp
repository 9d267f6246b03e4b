/*
 * Checks the JSON of state enums and payloads: restore state, send state, restore timeline,
 * simulator snapshot state and the classic project upgrade. States with associated values travel
 * as an object whose single known key names the case, whereas the send state is a bare string.
 * Literal texts fix the exact output, and tables of bad input fix the error case, its path and in
 * places its message. The snapshot state and the restore state share the one-key rule and its
 * error text.
 */
#include "ProjectProtocol/Protocol/AppServerRestoreState.h"
#include "ProjectProtocol/Protocol/AppServerRestoreTimelineContent.h"
#include "ProjectProtocol/Protocol/AppServerSendState.h"
#include "ProjectProtocol/Protocol/AppServerUpgradeClassicProjectPayload.h"
#include "ProjectProtocol/Protocol/SimulatorSnapshotState.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vorlix {
namespace {

using test::decodeWire;
using test::encodeWire;
using K = DecodingError::Case;

TEST(AppServerRestoreState, OneKeyFormBothWays)
{
    // A default-constructed state is idle, and a case without values still carries an empty
    // object.
    EXPECT_EQ(encodeWire(AppServerRestoreState()), R"({"idle":{}})");
    EXPECT_EQ(encodeWire(AppServerRestoreState(AppServerRestoreState::Previewing { GitCommit::ID("ab12") })),
        R"({"previewing":{"commitID":"ab12"}})");
    // Only known case names count towards the single key, so the unknown "other" is ignored
    // although the object has two keys.
    EXPECT_TRUE(decodeWire<AppServerRestoreState>(R"({"idle":{},"other":1})").isIdle());
    EXPECT_EQ(*decodeWire<AppServerRestoreState>(R"({"previewing":{"commitID":"AB12"}})").previewedCommit(), GitCommit::ID("AB12"));
    // Zero known keys and two known keys give the same mismatch at the root, because neither
    // selects a case. Once a case is chosen, errors move below its key, as in
    // "previewing.commitID" for the empty commit.
    test::expectDecodingFailures<AppServerRestoreState>({
        { "empty object", "{}", K::typeMismatch, "", "Invalid number of keys found, expected one." },
        { "both cases", R"({"idle":{},"previewing":{"commitID":"ab"}})", K::typeMismatch, "",
            "Invalid number of keys found, expected one." },
        { "empty commit", R"({"previewing":{"commitID":""}})", K::dataCorrupted, "previewing.commitID",
            "Git commit IDs must be non-empty hex strings." },
        { "idle not an object", R"({"idle":true})", K::typeMismatch, "idle" },
    });
}

TEST(AppServerRestoreState, EqualityAndHashFollowTheCommit)
{
    const AppServerRestoreState a = AppServerRestoreState::Previewing { GitCommit::ID("ab") };
    const AppServerRestoreState b = AppServerRestoreState::Previewing { GitCommit::ID("cd") };
    EXPECT_EQ(a, AppServerRestoreState(AppServerRestoreState::Previewing { GitCommit::ID("ab") }));
    EXPECT_NE(a, b);
    EXPECT_NE(a, AppServerRestoreState());
    // Five values go in, but the repeated a and the second idle state collapse, which leaves ab,
    // cd and idle. This needs hash and equality to agree on both the case and the commit.
    std::unordered_set<AppServerRestoreState> set { a, b, a, AppServerRestoreState(), AppServerRestoreState() };
    EXPECT_EQ(set.size(), 3u);
}

TEST(AppServerSendState, BareStringsMatchedExactly)
{
    EXPECT_EQ(decodeWire<AppServerSendState>(R"("stopping")"), AppServerSendState::stopping);
    EXPECT_EQ(encodeWire(AppServerSendState::sending), R"("sending")");
    // The value is itself the root of the document, so the failure path is empty.
    test::expectDecodingFailures<AppServerSendState>({ { "capital", R"("Stopping")", K::dataCorrupted, "" } });
}

TEST(AppServerRestoreTimelineContent, HeadIsLeftOutWhenAbsentAndDetachedFlagIsRequired)
{
    AppServerRestoreTimelineContent timeline;
    // The two dates cover a whole and a fractional number: 10 must be written without a decimal
    // part and 20.5 with one.
    timeline.entries = { { GitCommit::ID("a1"), "First", Date { 10 }, false }, { GitCommit::ID("b2"), "Second", Date { 20.5 }, true } };
    // With no head set, headCommitID is missing from the text, while isDetachedHead is written
    // even though it is false.
    const char* text = R"({"entries":[{"commitID":"a1","message":"First","date":10,"isFuture":false},)"
                       R"({"commitID":"b2","message":"Second","date":20.5,"isFuture":true}],"isDetachedHead":false})";
    EXPECT_EQ(encodeWire(timeline), text);
    EXPECT_EQ(decodeWire<AppServerRestoreTimelineContent>(text), timeline);
    timeline.headCommitID = GitCommit::ID("a1");
    timeline.isDetachedHead = true;
    // Compares values rather than text, so this step shows that a set head survives the round trip
    // but does not fix where its key stands.
    EXPECT_EQ(decodeWire<AppServerRestoreTimelineContent>(encodeWire(timeline)), timeline);
    // Array positions are part of the path: the first entry lacking isFuture is reported at
    // "entries[0]". A head that is present must still be valid, and "xyz" contains no hex digit.
    test::expectDecodingFailures<AppServerRestoreTimelineContent>({
        { "no detached flag", R"({"entries":[]})", K::keyNotFound, "" },
        { "entry without isFuture", R"({"entries":[{"commitID":"a","message":"m","date":1}],"isDetachedHead":false})", K::keyNotFound,
            "entries[0]" },
        { "head not hex", R"({"entries":[],"headCommitID":"xyz","isDetachedHead":false})", K::dataCorrupted, "headCommitID" },
    });
}

TEST(SimulatorSnapshotState, ReadyCarriesTheSnapshotObjectUnchanged)
{
    EXPECT_EQ(encodeWire(SimulatorSnapshotState(SimulatorSnapshotState::SetupIncomplete {})), R"({"setupIncomplete":{}})");
    // The snapshot sits under "_0", the key that Swift's synthesised Codable gives to an
    // unlabelled associated value.
    const char* ready
        = R"({"ready":{"_0":{"status":{"type":"idle"},"buildOutput":"","lastRunTrigger":"manual","slots":[{"id":"s1",)"
          R"("label":"iPhone","status":{"type":"idle"},"deviceLogs":[],"isWaitingForBoot":false,"isBootDelayed":false,)"
          R"("isNewDevice":false,"hasRenderedFrame":false,"deviceOrientation":1}],"companionSlotPairs":[],"runnableSlotIDs":["s1"],)"
          R"("isPreviewLimitReached":false}}})";
    const auto state = decodeWire<SimulatorSnapshotState>(ready);
    // The wire number 1 must become landscapeLeft, and the wire key "slots" fills previewSlots.
    // Both std::get and at throw on the wrong case or an empty list, which fails the test instead
    // of reading something invalid.
    EXPECT_EQ(std::get<SimulatorSnapshotState::Ready>(state.value).snapshot.previewSlots.at(0).deviceOrientation,
        DeviceOrientation::landscapeLeft);
    EXPECT_EQ(encodeWire(state), ready);
    // In the last row the ready object would be refused on its own for lacking "_0", yet the
    // expected error is the key count at the root: the number of cases is checked before any
    // case's content is decoded.
    test::expectDecodingFailures<SimulatorSnapshotState>({
        { "ready without snapshot", R"({"ready":{}})", K::keyNotFound, "ready" },
        { "snapshot not an object", R"({"ready":{"_0":[1]}})", K::typeMismatch, "ready._0" },
        { "both cases", R"({"setupIncomplete":{},"ready":{"_0":{}}})", K::typeMismatch, "", "Invalid number of keys found, expected one." },
    });
}

TEST(AppServerUpgradeClassicProjectPayload, AllKeysRequiredAndAlwaysWritten)
{
    // Empty lists, maps and strings are legal values here and are written back as such; only a
    // missing key is an error, as the first row of the table below shows.
    const char* text = R"({"id":"p","name":"N","code":"c","version":"1","accentColor":"red","minOSVersion":"26.0","capabilityKeys":[],)"
                       R"("capabilityMessages":{},"iconData":"","iconIsComposer":true})";
    const auto payload = decodeWire<AppServerUpgradeClassicProjectPayload>(text);
    EXPECT_TRUE(payload.capabilityMessages.empty());
    EXPECT_TRUE(payload.iconIsComposer);
    EXPECT_EQ(encodeWire(payload), text);
    // A single Base64 character holds 6 bits and cannot make up a byte, so "A" is corrupt data
    // rather than a wrong type. Map keys join the path like field names, which is why the number
    // under "k" is reported at "capabilityMessages.k".
    test::expectDecodingFailures<AppServerUpgradeClassicProjectPayload>({
        { "no iconIsComposer",
            R"({"id":"p","name":"N","code":"c","version":"1","accentColor":"red","minOSVersion":"26.0","capabilityKeys":[],)"
            R"("capabilityMessages":{},"iconData":""})",
            K::keyNotFound, "" },
        { "bad icon Base64",
            R"({"id":"p","name":"N","code":"c","version":"1","accentColor":"red","minOSVersion":"26.0","capabilityKeys":[],)"
            R"("capabilityMessages":{},"iconData":"A","iconIsComposer":true})",
            K::dataCorrupted, "iconData" },
        { "message not a string",
            R"({"id":"p","name":"N","code":"c","version":"1","accentColor":"red","minOSVersion":"26.0","capabilityKeys":[],)"
            R"("capabilityMessages":{"k":1},"iconData":"","iconIsComposer":true})",
            K::typeMismatch, "capabilityMessages.k" },
    });
}

} // namespace
} // namespace vorlix
