/*
 * Applies project content messages to a state and checks both the state and the events they emit.
 * Messages come in three kinds: snapshots that replace the state, lists of file tree deltas that
 * edit it in order, and changes of single values. The first two emit a file tree event and can
 * raise the build configuration revision, while value changes do neither. The last test pins the
 * JSON form of the messages and the errors for malformed ones.
 */
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix::projectContentSubscriptionTests {
namespace {

using Traits = SubscriptionTraits<ProjectContentSubscription>;
using Message = ProjectContentSubscription::ServerMessage;
using State = ProjectContentSubscription::State;
using Event = ProjectContentSubscription::Event;
using Delta = AppServerFileTreeDelta;
using K = DecodingError::Case;

// The size doubles as a mark in these tests: it tells two entries with the same path apart in a
// listing.
AppServerFileEntry entry(const char* path, bool directory = false, std::optional<std::int64_t> size = {})
{
    return AppServerFileEntry { ProjectFilePath(path), directory, size, {} };
}

// Changes the caller's state in place and returns the events of this message alone, because each
// call has a new context.
std::vector<Event> applyMessage(State& state, const Message& message)
{
    SubscriptionContext<ProjectContentSubscription> context;
    Traits::apply(message, state, context);
    return context.events;
}

// "path[size]" of each entry in order.
std::string listing(const State& state)
{
    // Every entry ends in a space, so the expected texts do too, and an empty tree gives an empty
    // text.
    std::string out;
    for (const auto& e : state.fileEntries)
        out += e.path.rawValue() + (e.size ? "[" + std::to_string(*e.size) + "]" : "") + " ";
    return out;
}

// The tree is a list that may hold a path more than once. Adding appends without looking for the
// path, removal takes out every copy, and modification replaces the first copy or appends when
// there is none.
TEST(ProjectContentSubscription, FileTreeDeltasApplyInOrder)
{
    struct Case {
        const char* name;
        std::vector<AppServerFileEntry> before;
        std::vector<Delta> deltas;
        const char* after;
    };
    // In the re-add case [a, b] becomes [b], then [b, a[3]], then [a[3]]; doing the additions
    // first would lose the new "a" as well. Removal matches the exact path, so the files of a
    // removed folder stay until their own deltas come.
    const Case cases[] = {
        { "two adds of one path", {}, { Delta::Added { entry("a") }, Delta::Added { entry("a", false, 1) } }, "a a[1] " },
        { "one removal takes every copy", { entry("a"), entry("b"), entry("a", false, 1) }, { Delta::Removed { ProjectFilePath("a") } },
            "b " },
        { "modified replaces only the first", { entry("a"), entry("a", false, 1) }, { Delta::Modified { entry("a", false, 2) } },
            "a[2] a[1] " },
        { "modified appends when absent", { entry("b") }, { Delta::Modified { entry("a", false, 2) } }, "b a[2] " },
        { "folder removal leaves its files", { entry("F", true), entry("F/x"), entry("F/y") }, { Delta::Removed { ProjectFilePath("F") } },
            "F/x F/y " },
        { "unknown removal", { entry("a") }, { Delta::Removed { ProjectFilePath("zz") } }, "a " },
        { "removal then re-add keeps order of operations", { entry("a"), entry("b") },
            { Delta::Removed { ProjectFilePath("a") }, Delta::Added { entry("a", false, 3) }, Delta::Removed { ProjectFilePath("b") } },
            "a[3] " },
        { "add then remove in one message", {}, { Delta::Added { entry("a") }, Delta::Removed { ProjectFilePath("a") } }, "" },
    };
    for (const Case& c : cases) {
        State state;
        state.fileEntries = c.before;
        // One event comes per message, not per delta, even when an unknown removal leaves the tree
        // as it was.
        EXPECT_EQ(applyMessage(state, Message::FileTree { c.deltas }), std::vector { Event::fileTreeChanged }) << c.name;
        EXPECT_EQ(listing(state), c.after) << c.name;
        // Deltas alone do not count as a snapshot, however many entries they add.
        EXPECT_FALSE(state.hasReceivedSnapshot);
    }
}

// The revision grows by one for a message with at least one matching path, whatever the number of
// matches and whether the file was added, modified or removed.
TEST(ProjectContentSubscription, BuildConfigurationRevisionCountsMessagesThatTouchBuildFiles)
{
    struct Case {
        const char* name;
        std::vector<Delta> deltas;
        std::int64_t added;
    };
    // "Project.json" counts only at the root, while project and workspace bundles count by
    // themselves and through the files inside them. Matching is case-sensitive and needs the whole
    // extension, so "Notes.xcschemes" does not pass for a scheme.
    const Case cases[] = {
        { "empty list", {}, 0 },
        { "project file and an icon",
            { Delta::Modified { entry("App.xcodeproj/project.pbxproj") }, Delta::Added { entry("App/AppIcon.png") } }, 1 },
        { "description file in a folder", { Delta::Added { entry("Sources/Project.json") } }, 0 },
        { "root description file removed", { Delta::Removed { ProjectFilePath("Project.json") } }, 1 },
        { "workspace folder", { Delta::Added { entry("App.xcworkspace", true) } }, 1 },
        { "workspace content", { Delta::Added { entry("App.xcworkspace/contents.xcworkspacedata") } }, 1 },
        { "project bundle", { Delta::Removed { ProjectFilePath("App.xcodeproj") } }, 1 },
        { "scheme", { Delta::Added { entry("App.xcodeproj/xcshareddata/xcschemes/App.xcscheme") } }, 1 },
        { "not a scheme", { Delta::Added { entry("Notes.xcschemes") } }, 0 },
        { "letter case matters", { Delta::Added { entry("project.json") }, Delta::Added { entry("App.XCODEPROJ") } }, 0 },
        { "several matches count once", { Delta::Added { entry("Project.json") }, Delta::Added { entry("a.xcscheme") } }, 1 },
    };
    for (const Case& c : cases) {
        State state;
        // Starting at 5 shows that the revision is added to, not set: a match must give 6 and no
        // match must leave 5.
        state.buildConfigurationRevision = 5;
        // Even an empty list of deltas emits the event, though it leaves the revision alone.
        EXPECT_EQ(applyMessage(state, Message::FileTree { c.deltas }), std::vector { Event::fileTreeChanged }) << c.name;
        EXPECT_EQ(state.buildConfigurationRevision, 5 + c.added) << c.name;
    }
}

TEST(ProjectContentSubscription, SnapshotsReplaceEverythingAndCountAsChanges)
{
    State state;
    // The snapshot below names no branch, so this old name must be gone afterwards.
    state.currentBranchName = "old";
    const char* json
        = R"({"snapshot":{"_0":{"fileTree":[{"path":{"_storage":{"nullTerminatedStorage":[97,0]}},"isDirectory":false}],)"
          R"("sendState":"sending","restoreState":{"previewing":{"commitID":"ab"}},)"
          R"("currentBranchPullRequestURL":"https:\/\/github.com\/o\/r\/pull\/1","defaultBranchUpdateStatus":{"name":"main","hasNewCommits":true}}}})";
    const auto message = test::decodeWire<Message>(json);
    // Encoding must give back the very same text, which fixes the key order, the escaped slashes
    // and the leaving out of absent fields.
    EXPECT_EQ(test::encodeWire(message), json);
    EXPECT_EQ(applyMessage(state, message), std::vector { Event::fileTreeChanged });
    // The same snapshot again is not compared with the state: it emits another event and takes the
    // revision from 1 to 2. The listing still shows one "a", as the tree is replaced and not
    // extended.
    EXPECT_EQ(applyMessage(state, message), std::vector { Event::fileTreeChanged });
    EXPECT_EQ(state.buildConfigurationRevision, 2);
    EXPECT_TRUE(state.hasReceivedSnapshot);
    EXPECT_EQ(listing(state), "a ");
    EXPECT_EQ(state.sendState, AppServerSendState::sending);
    EXPECT_FALSE(state.restoreState.isIdle());
    EXPECT_FALSE(state.currentBranchName);
    EXPECT_EQ(state.currentBranchPullRequestURL, QUrl("https://github.com/o/r/pull/1"));
    EXPECT_TRUE(state.defaultBranchUpdateStatus->hasNewCommits);
}

TEST(ProjectContentSubscription, ValueChangesEmitNothing)
{
    State state;
    // Both optional values start out set, so that clearing them can be seen.
    state.currentBranchName = "b";
    state.currentBranchPullRequestURL = QUrl("https://x");
    // An optional payload can be cleared in two ways: the first message leaves "_0" out, the
    // second sends it as null.
    const char* messages[] = {
        R"({"currentBranchNameChanged":{}})",
        R"({"currentBranchPullRequestURLChanged":{"_0":null}})",
        R"({"sendStateChanged":{"_0":"stopping"}})",
        R"({"restoreStateChanged":{"_0":{"idle":{}}}})",
        R"({"supportedPlatformsChanged":{"_0":{"iPhone":false,"iPad":false,"macOS":true,"watchOS":false}}})",
        R"({"defaultBranchUpdateStatusChanged":{"_0":{"name":"main","hasNewCommits":false}}})",
    };
    // All messages go to the same state one after the other, so the checks below also show that
    // none undoes another's value.
    for (const char* json : messages)
        EXPECT_TRUE(applyMessage(state, test::decodeWire<Message>(json)).empty()) << json;
    EXPECT_FALSE(state.currentBranchName);
    EXPECT_FALSE(state.currentBranchPullRequestURL);
    EXPECT_EQ(state.sendState, AppServerSendState::stopping);
    EXPECT_EQ(state.supportedPlatforms, SupportedPlatforms(false, false, true, false));
    EXPECT_EQ(state.defaultBranchUpdateStatus, (DefaultBranchUpdateStatus { "main", false }));
    // Neither the revision nor the snapshot flag moves, since no message here touches the file
    // tree.
    EXPECT_EQ(state.buildConfigurationRevision, 0);
    EXPECT_FALSE(state.hasReceivedSnapshot);
}

TEST(ProjectContentSubscription, MessagesInTheirJSONForm)
{
    EXPECT_EQ(test::encodeWire(Message(Message::FileTree {})), R"({"fileTree":{"_0":[]}})");
    // An absent optional payload is left out when encoding, not written as null, though decoding
    // takes both.
    EXPECT_EQ(test::encodeWire(Message(Message::CurrentBranchPullRequestURLChanged {})), R"({"currentBranchPullRequestURLChanged":{}})");
    EXPECT_EQ(test::encodeWire(ProjectContentSubscription { AgentProjectID("p") }), R"({"projectID":"p"})");
    // Unknown keys are not counted, so a message with only "somethingElse" has zero case keys and
    // gets the same error as one with two. A missing payload is reported at the case key, a null
    // one a level deeper at "_0".
    test::expectDecodingFailures<Message>({
        { "two case keys", R"({"fileTree":{"_0":[]},"sendStateChanged":{"_0":"idle"}})", K::typeMismatch, "",
            "Invalid number of keys found, expected one." },
        { "no case key", R"({"somethingElse":{}})", K::typeMismatch, "", "Invalid number of keys found, expected one." },
        { "required payload missing", R"({"sendStateChanged":{}})", K::keyNotFound, "sendStateChanged" },
        { "platforms payload null", R"({"supportedPlatformsChanged":{"_0":null}})", K::valueNotFound, "supportedPlatformsChanged._0" },
        { "snapshot without restore state", R"({"snapshot":{"_0":{"fileTree":[],"sendState":"idle"}}})", K::keyNotFound, "snapshot._0" },
    });
}

} // namespace
} // namespace vorlix::projectContentSubscriptionTests
