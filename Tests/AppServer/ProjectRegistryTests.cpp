// The registry's changes to records: what each changes, what it leaves, what it reports for a
// project or conversation it does not hold, and that the change is what "Projects.json" then
// holds. A save that fails keeps the change in memory for the next one.
#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Async/Clock.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <functional>

namespace vorlix::projectRegistryTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;

// The project the changes are aimed at. A second one, "other", is registered beside it to show
// that changes stay within their project.
const AgentProject::ID projectID("p1");
// Whole seconds: the file keeps dates to the second.
const Date started { 700000000 };
// The manual clock is set to this date, so a date the registry stamps itself reads as later, while
// dates carried over from prepared conversations read as started.
const Date later { 710000000 };

// Prepared entries have both dates at started and the family sonnet, which sets them apart from
// entries the registry makes. The values are given by position, so a field added or moved in
// Conversation has to be followed here.
Conversation conversation(std::string id, std::optional<std::string> branch = std::nullopt, std::string name = "")
{
    return Conversation { Conversation::ID(std::move(id)), std::move(name), started, started, std::nullopt, std::nullopt,
        AIModel::Family::sonnet, std::move(branch) };
}

// An imported project with two conversations, the first the active one on "main".
AppServerProjectRecord twoConversations()
{
    // The update date and the supported platforms stay unset. Rows rely on this: finding platforms
    // counts as a change, and a date from the service has nothing to compete with unless the row
    // sets one.
    AppServerProjectRecord record;
    record.name = "Weather";
    record.createdAt = started;
    record.accentColor = "blue";
    record.conversations = { conversation("c1", "main", "First"), conversation("c2") };
    record.conversationID = Conversation::ID("c1");
    record.githubBranch = "main";
    return record;
}

// Takes the record by value, so the caller's copy is untouched and a row can state its expectation
// as the difference from what was held.
template<class Change>
AppServerProjectRecord changed(AppServerProjectRecord record, Change change)
{
    change(record);
    return record;
}

// One row is one change run against a fresh registry. The expected record is compared twice, in
// memory and again after reading the file back.
struct Case {
    const char* name;
    // None: the registry does not hold the project.
    std::optional<AppServerProjectRecord> held;
    // Methods whose result is not looked at are wrapped in a lambda that returns true, so for
    // those rows the reported value says nothing about the registry.
    std::function<bool(ProjectRegistry&)> change;
    // What the change must return, which is not always whether the record differs: renaming a
    // conversation to its own name returns true, but setting the same accent colour returns false.
    bool reports;
    // None: the registry still holds no record of it.
    std::optional<AppServerProjectRecord> expected;
};

std::vector<Case> cases()
{
    const auto held = twoConversations();
    const auto empty = AppServerProjectRecord {};
    // The project as the service lists it. Its remix source ends up in the record as the flag
    // isRemix.
    AgentProject listed;
    listed.id = projectID;
    listed.name = "Listed";
    listed.createdAt = started;
    listed.updatedAt = later;
    listed.remixSourceProjectID = AgentProject::ID("source");
    listed.githubBranch = "feature";
    // Captures the listing by value because the rows holding this lambda are run after this
    // function has returned.
    const auto recordListed = [listed](ProjectRegistry& r) {
        r.recordServiceProject(projectID, listed);
        return true;
    };
    // The record with the listing's fields, and the date it ends with.
    const auto listedAs = [](AppServerProjectRecord record, Date updatedAt) {
        // Fields not assigned here, such as the conversations, the active one and the accent
        // colour, must survive the listing unchanged.
        record.name = "Listed";
        record.createdAt = started;
        // Passed in because the later of the two dates wins: a record at started moves to later,
        // while one at later plus 60 seconds keeps its own.
        record.updatedAt = updatedAt;
        record.isRemix = true;
        // The project's branch follows the listing, but the conversations keep theirs: c1 stays on
        // "main".
        record.githubBranch = "feature";
        return record;
    };
    return {
        { "a conversation an agent announces makes the record it lacks", std::nullopt,
            [](ProjectRegistry& r) {
                // Announcing a conversation creates a missing record, unlike renaming or setting
                // platforms, which report false for an unknown project and leave it unknown.
                r.recordConversation(projectID, Conversation::ID("c9"), AIModel::Family::opus);
                return true;
            },
            true,
            changed(empty,
                [](auto& r) {
                    // Both dates come from the clock. The rest of the record stays as in an empty
                    // one, so no name or creation date is made up for it.
                    r.conversations = { Conversation {
                        Conversation::ID("c9"), "", later, later, std::nullopt, std::nullopt, AIModel::Family::opus, std::nullopt } };
                    r.conversationID = Conversation::ID("c9");
                }) },
        { "a listed conversation an agent announces becomes the active one, listed once", held,
            [](ProjectRegistry& r) {
                // c2 is held with the family sonnet and announced with opus. The expected record
                // differs in the active conversation alone, so an entry already listed keeps its
                // family and dates.
                r.recordConversation(projectID, Conversation::ID("c2"), AIModel::Family::opus);
                return true;
            },
            true, changed(held, [](auto& r) { r.conversationID = Conversation::ID("c2"); }) },
        { "a new conversation is listed last", held,
            [](ProjectRegistry& r) {
                // No family is given, and the new entry is expected to have none instead of a
                // default.
                r.recordConversation(projectID, Conversation::ID("c3"), std::nullopt);
                return true;
            },
            true,
            changed(held,
                [](auto& r) {
                    r.conversations.push_back(
                        Conversation { Conversation::ID("c3"), "", later, later, std::nullopt, std::nullopt, std::nullopt, std::nullopt });
                    r.conversationID = Conversation::ID("c3");
                }) },
        { "renaming a conversation of an unknown project", std::nullopt,
            [](ProjectRegistry& r) { return r.renameConversation(projectID, Conversation::ID("c1"), "New"); }, false, std::nullopt },
        { "renaming a conversation the record does not list", held,
            [](ProjectRegistry& r) { return r.renameConversation(projectID, Conversation::ID("c7"), "New"); }, false, held },
        { "renaming a conversation to its own name is still a rename", held,
            [](ProjectRegistry& r) { return r.renameConversation(projectID, Conversation::ID("c1"), "First"); }, true, held },
        { "renaming a conversation", held,
            [](ProjectRegistry& r) { return r.renameConversation(projectID, Conversation::ID("c2"), "Second"); }, true,
            changed(held, [](auto& r) { r.conversations[1].name = "Second"; }) },
        { "a conversation's family unchanged", held,
            [](ProjectRegistry& r) { return r.setConversationModel(projectID, Conversation::ID("c1"), AIModel::Family::sonnet); }, false,
            held },
        { "a conversation's family changed", held,
            [](ProjectRegistry& r) { return r.setConversationModel(projectID, Conversation::ID("c2"), AIModel::Family::opus); }, true,
            changed(held, [](auto& r) { r.conversations[1].model = AIModel::Family::opus; }) },
        { "the active conversation of an unknown project", std::nullopt,
            [](ProjectRegistry& r) { return r.setActiveConversation(projectID, Conversation::ID("c1")); }, false, std::nullopt },
        { "no conversation active", held, [](ProjectRegistry& r) { return r.setActiveConversation(projectID, std::nullopt); }, true,
            changed(held, [](auto& r) { r.conversationID = std::nullopt; }) },
        { "a branch with no active conversation listed", changed(held, [](auto& r) { r.conversationID = Conversation::ID("c7"); }),
            [](ProjectRegistry& r) { return r.recordConversationBranch(projectID, "feature"); }, false,
            changed(held, [](auto& r) { r.conversationID = Conversation::ID("c7"); }) },
        { "the branch the active conversation is on", held,
            [](ProjectRegistry& r) { return r.recordConversationBranch(projectID, "main"); }, false, held },
        { "another branch: the active conversation and the project follow it", held,
            [](ProjectRegistry& r) { return r.recordConversationBranch(projectID, "feature"); }, true,
            changed(held,
                [](auto& r) {
                    // Index 0 is c1, the active conversation. c2 is not active and keeps having no
                    // branch, while the project's own branch moves along with c1.
                    r.conversations[0].branch = "feature";
                    r.githubBranch = "feature";
                }) },
        { "no branch: the active conversation and the project leave theirs", held,
            [](ProjectRegistry& r) { return r.recordConversationBranch(projectID, std::nullopt); }, true,
            changed(held,
                [](auto& r) {
                    // An absent branch is a value to store here, not a request to leave things as
                    // they are.
                    r.conversations[0].branch = std::nullopt;
                    r.githubBranch = std::nullopt;
                }) },
        { "restoring into an unknown project", std::nullopt,
            [](ProjectRegistry& r) { return r.restoreConversations(projectID, { conversation("c1") }, std::nullopt); }, false,
            std::nullopt },
        { "restoring into a record that lists none: the named one is active", empty,
            [](ProjectRegistry& r) {
                // The named conversation becomes active although it is not the last, which
                // separates this row from the next one, where the last is the default.
                return r.restoreConversations(projectID, { conversation("r1"), conversation("r2") }, Conversation::ID("r1"));
            },
            true,
            changed(empty,
                [](auto& r) {
                    r.conversations = { conversation("r1"), conversation("r2") };
                    r.conversationID = Conversation::ID("r1");
                }) },
        { "restoring with none named: the last found is active", empty,
            [](ProjectRegistry& r) {
                return r.restoreConversations(projectID, { conversation("r1"), conversation("r2") }, std::nullopt);
            },
            true,
            changed(empty,
                [](auto& r) {
                    r.conversations = { conversation("r1"), conversation("r2") };
                    // With no name given, r2 is chosen because it comes last in the list passed
                    // in, not because of its dates, which equal those of r1.
                    r.conversationID = Conversation::ID("r2");
                }) },
        { "restoring nothing leaves no conversation active", changed(empty, [](auto& r) { r.conversationID = Conversation::ID("gone"); }),
            [](ProjectRegistry& r) { return r.restoreConversations(projectID, {}, std::nullopt); }, true, empty },
        // A turn recorded c2 while the restore waited: the record's entry and its active
        // conversation stay, the found ones come first in their order.
        { "restoring into a record that gained a conversation meanwhile", held,
            [](ProjectRegistry& r) {
                // c2 is both held and found, with a different name and branch in the found copy,
                // so the result shows which copy was kept. The call also names r1 as active while
                // the record already has c1.
                return r.restoreConversations(
                    projectID, { conversation("r1"), conversation("c2", "elsewhere", "Found") }, Conversation::ID("r1"));
            },
            true,
            changed(held,
                [](auto& r) {
                    // The found order r1, c2 comes first, with the held copy of c2 in its place,
                    // and c1, which was not found, follows. The active conversation is not
                    // assigned because it stays c1.
                    r.conversations = { conversation("r1"), conversation("c2"), conversation("c1", "main", "First") };
                }) },
        { "the service's listing of a project the registry lacks", std::nullopt, recordListed, true, listedAs(empty, later) },
        { "the service's listing keeps a later date of the record's",
            changed(held, [](auto& r) { r.updatedAt = later.addingTimeInterval(60); }), recordListed, true,
            listedAs(held, later.addingTimeInterval(60)) },
        { "the service's listing takes its later date", changed(held, [](auto& r) { r.updatedAt = started; }), recordListed, true,
            listedAs(held, later) },
        { "renaming an unknown project makes no record", std::nullopt, [](ProjectRegistry& r) { return r.renameProject(projectID, "New"); },
            false, std::nullopt },
        { "the same accent colour", held, [](ProjectRegistry& r) { return r.setAccentColor(projectID, "blue"); }, false, held },
        { "no accent colour", held, [](ProjectRegistry& r) { return r.setAccentColor(projectID, std::nullopt); }, true,
            changed(held, [](auto& r) { r.accentColor = std::nullopt; }) },
        { "platforms of an unknown project", std::nullopt,
            [](ProjectRegistry& r) { return r.setSupportedPlatforms(projectID, SupportedPlatforms(true, false, false, false)); }, false,
            std::nullopt },
        { "platforms found", held,
            [](ProjectRegistry& r) { return r.setSupportedPlatforms(projectID, SupportedPlatforms(true, true, false, false)); }, true,
            changed(held, [](auto& r) { r.supportedPlatforms = SupportedPlatforms(true, true, false, false); }) },
        { "the same platforms", changed(held, [](auto& r) { r.supportedPlatforms = SupportedPlatforms(true, false, false, false); }),
            [](ProjectRegistry& r) { return r.setSupportedPlatforms(projectID, SupportedPlatforms(true, false, false, false)); }, false,
            changed(held, [](auto& r) { r.supportedPlatforms = SupportedPlatforms(true, false, false, false); }) },
        { "the date of an unknown project", std::nullopt, [](ProjectRegistry& r) { return r.setUpdatedAt(projectID, later); }, false,
            std::nullopt },
    };
}

// Each row is checked in memory before the save and from the file after it, so a failure shows
// whether the change itself or its storage went wrong.
TEST(ProjectRegistry, EachChangeReportsWhatItDidAndIsWhatTheFileThenHolds)
{
    ManualClock clock(later);
    // The override has to be in place before the changes run, or the dates they stamp would not
    // equal later. It is declared after the clock it refers to and so is destroyed first.
    const Clock::Override useClock(clock);
    int index = 0;
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        // A folder for each row keeps a registry from meeting the file an earlier row saved.
        const auto file = test::temporaryRoot() / ("case-" + std::to_string(index++)) / "Projects.json";
        ProjectRegistry registry(file);
        if (c.held)
            registry.registerProject(projectID, *c.held);
        // Another project is never touched.
        registry.registerProject(AgentProject::ID("other"), twoConversations());

        EXPECT_EQ(c.change(registry), c.reports);
        // Looked up after the change, since the change may be what creates the record.
        const auto* record = registry.record(projectID);
        // Stops the row when presence differs, because the comparison below dereferences both
        // sides.
        ASSERT_EQ(record != nullptr, c.expected.has_value());
        if (record) {
            EXPECT_EQ(*record, *c.expected);
        }
        EXPECT_EQ(*registry.record(AgentProject::ID("other")), twoConversations());

        // Ending the pass is what sets off the save, and the writer is then flushed so that the
        // reload reads the result of this pass.
        registry.pass("a test").end(ProjectRegistry::SaveFailure::thrown);
        awaitTask(registry.manifestWriter().flush());
        // The reload must succeed for the comparisons below to mean anything: when it returns
        // false the registry keeps what it had in memory, and they would pass without the file.
        ASSERT_TRUE(registry.reloadFromFile());
        // The record is looked up again instead of using the earlier pointer, which the reload may
        // have left dangling.
        ASSERT_EQ(registry.record(projectID) != nullptr, c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(*registry.record(projectID), *c.expected);
        }
    }
}

// What callers of a save rely on: the change stands in memory, the file is known to lack it
// (so a reload keeps the registry), and the next save that succeeds writes it.
TEST(ProjectRegistry, AChangeASaveFailedToWriteStaysForTheNextSave)
{
    const auto file = test::temporaryRoot() / "base" / "Projects.json";
    ProjectRegistry registry(file);
    registry.registerProject(projectID, twoConversations());
    // A folder where the file goes: the write cannot replace it.
    fs::create_directories(file);
    // Capturing starts before the save so that the message logged during it is included.
    Logger::Capture captured;

    // The rename succeeds although the file cannot be written, since it changes the record in
    // memory and the saving comes later.
    ASSERT_TRUE(registry.renameConversation(projectID, Conversation::ID("c2"), "Second"));
    registry.pass("a test").end(ProjectRegistry::SaveFailure::thrown);
    awaitTask(registry.manifestWriter().flush());

    EXPECT_TRUE(captured.contains("Failed to write the project registry"));
    // The writer knows that its last snapshot did not reach the file. The refused reload below
    // goes with this: accepting it would lose the rename.
    EXPECT_FALSE(registry.manifestWriter().holdsLastSnapshot());
    EXPECT_FALSE(registry.reloadFromFile());
    // Index 1 is c2. The same expectation serves after the failed save and after the successful
    // one, as nothing is changed in between.
    const auto expected = changed(twoConversations(), [](auto& r) { r.conversations[1].name = "Second"; });
    EXPECT_EQ(*registry.record(projectID), expected);

    // Removes the folder that blocked the path; this works because it is empty. No new change
    // follows, so the next save has to write the rename still held in memory.
    fs::remove(file);
    registry.pass("a test").end(ProjectRegistry::SaveFailure::thrown);
    awaitTask(registry.manifestWriter().flush());
    // This time the reload is accepted, so the comparison after it is with what the file holds.
    ASSERT_TRUE(registry.reloadFromFile());
    EXPECT_EQ(*registry.record(projectID), expected);
}

} // namespace
} // namespace vorlix::projectRegistryTests
