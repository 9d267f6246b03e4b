/*
 * Pending operations are laid over a session's store here and the merged result is read back. The
 * fixture seeds one project and one message; the tests then add entries with
 * addSpeculativeChanges, read projects() and messages(), and compare them with what storage()
 * still holds. The table test runs its cases against one shared session, so each case has to
 * remove its handles before the next begins. The second test follows the handles and the change
 * count through adds, removals and an emptied project map.
 */
#include "Service/Session/Session.h"

#include "SessionTestsSupport.h"

#include <gtest/gtest.h>

namespace vorlix::sessionSpeculativeChangesTests {

using namespace vorlix;
using namespace vorlix::test;

namespace {

using Session = VorlixClient::Session;
using Entry = std::pair<std::string, std::vector<ProjectOperation>>;

// The snapshot and request identifiers are built from the text, so "new" gives S-new and req-new,
// and a check can tell which of two operations supplied a field. The role is fixed to assistant,
// unlike the user role that the seeded message is decoded with.
ProjectOperation messageOperation(const std::string& id, const std::string& text, std::optional<std::string> previous = std::nullopt,
    std::optional<AIUsage> usage = std::nullopt, std::optional<std::string> code = std::nullopt)
{
    return ProjectOperation::createOrUpdateMessage(MessageID::verbatim(id), { MessageContentBlock::Text { text } }, Message::Role::assistant,
        std::move(code), previous ? std::optional(MessageID::verbatim(*previous)) : std::nullopt, ProjectSnapshotID("S-" + text),
        "req-" + text, std::move(usage));
}

// Only the input token count is filled in, so usage(5) and usage(9) differ in that one field and
// the number identifies where a usage came from.
AIUsage usage(std::int64_t input)
{
    AIUsage value;
    value.inputTokens = input;
    return value;
}

// Both at and std::get throw, so a message with no blocks, or whose first block is not text, fails
// the test instead of reading something undefined.
std::string textOf(const Message& m)
{
    return std::get<MessageContentBlock::Text>(m.contentBlocks.at(0).value).text;
}

class SpeculativeChanges : public ::testing::Test {
protected:
    VorlixClient m_client { VorlixClientEnvironment::local, AnalyticsProduct::vorlix };
    // Built from m_client, so it must stay declared after it: members are constructed in
    // declaration order and destroyed in reverse.
    Session m_session { m_client, "token", user("u1") };

    void SetUp() override
    {
        // The seeded values C0, R0, M0, usage 5, "old code" and an open turn differ from what the
        // operations below carry. That difference is what lets a check tell a kept field from a
        // replaced one.
        ClassicProject p1 = project("P1");
        p1.currentCommitID = CommitID("C0");
        p1.rollbackCommitID = CommitID("R0");
        Message stored = message("M1", "P1", "stored");
        stored.usage = usage(5);
        stored.previousMessageId = MessageID::verbatim("M0");
        stored.endTurn = false;
        stored.code = "old code";
        m_session.store({ stored }, {}, { p1 });
    }
};

} // namespace

TEST_F(SpeculativeChanges, ViewsApplyPendingEntriesInOrderOverTheStore)
{
    // Each entry becomes one addSpeculativeChanges call, in list order. The check receives the two
    // merged views while all of the case's entries are still pending.
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::function<void(const Session::ProjectMap&, const Session::MessageMap&)> check;
    };
    const ClassicProjectID p1("P1");
    const auto m = [](const char* id) { return MessageID::verbatim(id); };
    const Case cases[] = {
        { "no entries: the store itself", {},
            [&](const auto& projects, const auto& messages) {
                EXPECT_EQ(projects.at(p1).currentCommitID, CommitID("C0"));
                EXPECT_EQ(messages.size(), 1u);
            } },
        { "the later of two current commits wins",
            { { "P1", { ProjectOperation::setCurrentCommit(CommitID("C1")) } }, { "P1", { ProjectOperation::setCurrentCommit(CommitID("C2")) } } },
            [&](const auto& projects, const auto&) { EXPECT_EQ(projects.at(p1).currentCommitID, CommitID("C2")); } },
        { "a rollback commit cleared", { { "P1", { ProjectOperation::setRollbackCommit(std::nullopt) } } },
            [&](const auto& projects, const auto&) {
                // Clearing counts as a change: the empty optional replaces R0 in the view, while
                // the current commit, which the entry does not mention, stays C0.
                EXPECT_EQ(projects.at(p1).rollbackCommitID, std::nullopt);
                EXPECT_EQ(projects.at(p1).currentCommitID, CommitID("C0"));
            } },
        { "an unknown project is ignored and never added",
            { { "P9", { ProjectOperation::setCurrentCommit(CommitID("C1")), messageOperation("N9", "elsewhere") } } },
            [&](const auto& projects, const auto& messages) {
                // The commit operation for P9 must neither create a project nor spill over to P1.
                EXPECT_EQ(projects.size(), 1u);
                EXPECT_EQ(projects.at(p1).currentCommitID, CommitID("C0"));
                // Its messages still show, under that project.
                EXPECT_EQ(messages.at(m("N9")).projectID, ProjectReference(ClassicProjectID("P9")));
            } },
        { "a created message ends its turn and carries the payload",
            { { "P1", { messageOperation("N1", "new", "M1", usage(9), "code") } } },
            [&](const auto&, const auto& messages) {
                const Message& n = messages.at(m("N1"));
                EXPECT_EQ(textOf(n), "new");
                EXPECT_EQ(n.role, Message::Role::assistant);
                EXPECT_EQ(n.code, "code");
                EXPECT_EQ(n.previousMessageId, m("M1"));
                EXPECT_EQ(n.snapshotID, ProjectSnapshotID("S-new"));
                EXPECT_EQ(n.requestID, "req-new");
                EXPECT_EQ(n.usage, usage(9));
                EXPECT_EQ(n.projectID, ProjectReference(ClassicProjectID("P1")));
                EXPECT_TRUE(n.endTurn);
                // Joined with "or", so a single flag that is set fails the line; the next line
                // does the same for the three times.
                EXPECT_FALSE(n.isStreaming || n.hasError || n.isPartOfInFlightResponseChain);
                EXPECT_FALSE(n.startTime || n.firstTokenTime || n.stopTime);
            } },
        { "an update replaces only its four fields",
            { { "P1", { messageOperation("M1", "edited", "elsewhere", usage(1)) } } },
            [&](const auto&, const auto& messages) {
                // The operation also carries "elsewhere" as previous message, usage 1 and snapshot
                // S-edited. None of these reach the existing message, which keeps M0, usage 5 and
                // no snapshot.
                const Message& n = messages.at(m("M1"));
                EXPECT_EQ(textOf(n), "edited");
                EXPECT_EQ(n.role, Message::Role::assistant);
                // A missing code is applied too: "old code" is replaced by nothing rather than
                // kept.
                EXPECT_EQ(n.code, std::nullopt);
                EXPECT_EQ(n.requestID, "req-edited");
                EXPECT_EQ(n.previousMessageId, m("M0"));
                EXPECT_EQ(n.usage, usage(5));
                EXPECT_EQ(n.snapshotID, std::nullopt);
                // The stored open turn survives an update, whereas a newly created message ends
                // its turn.
                EXPECT_FALSE(n.endTurn);
            } },
        { "a message created by one entry is updated in place by a later one",
            { { "P1", { messageOperation("N1", "first", "M1", usage(3)) } }, { "P1", { messageOperation("N1", "second", "X", usage(4)) } } },
            [&](const auto&, const auto& messages) {
                // The second entry has to see the result of the first, since N1 is not in the
                // store. It supplies the text and request identifier; M1, S-first and usage 3
                // remain from the creation, and X and usage 4 are dropped.
                const Message& n = messages.at(m("N1"));
                EXPECT_EQ(textOf(n), "second");
                EXPECT_EQ(n.requestID, "req-second");
                EXPECT_EQ(n.previousMessageId, m("M1"));
                EXPECT_EQ(n.snapshotID, ProjectSnapshotID("S-first"));
                EXPECT_EQ(n.usage, usage(3));
            } },
        { "snapshots, commits and content change no view",
            { { "P1",
                { ProjectOperation::createOrUpdateSnapshot(std::nullopt, "n", "c", {}, {}, {}, {}, {}, {}, {}, {}),
                    ProjectOperation::setContent("x", "y", {}, {}, {}, {}, {}, {}, {}, {}) } } },
            [&](const auto& projects, const auto& messages) {
                // Whole records are compared with the store, not single fields, so a side effect
                // on another compared field would show as well.
                EXPECT_EQ(projects.at(p1), m_session.storage().projects().value().at(p1));
                EXPECT_EQ(messages, m_session.storage().messages().value());
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept because removal goes by handle, and it must wait until the check has run.
        std::vector<Session::SpeculativeChangesHandle> handles;
        for (const auto& [projectID, operations] : c.entries)
            handles.push_back(m_session.addSpeculativeChanges(ClassicProjectID(projectID), operations));
        c.check(m_session.projects(), m_session.messages());
        // The store itself never changes.
        EXPECT_EQ(m_session.storage().projects().value().at(p1).currentCommitID, CommitID("C0"));
        // A case that creates N1 shows two messages in the view, yet the store still holds only
        // M1.
        EXPECT_EQ(m_session.storage().messages().value().size(), 1u);
        for (const auto& handle : handles)
            m_session.removeSpeculativeChanges(handle);
        // With no entry left, both views equal the store again, which is also the state the next
        // case relies on.
        EXPECT_EQ(m_session.projects(), m_session.storage().projects().value());
        EXPECT_EQ(m_session.messages(), m_session.storage().messages().value());
    }
}

TEST_F(SpeculativeChanges, RemovalByHandleKeepsTheOthersInOrder)
{
    const ClassicProjectID p1("P1");
    // Subscribed before the first add, so the three adds below give a count of 3.
    ChangeCounter changes(m_session.speculativeChangesChanges());
    const auto first = m_session.addSpeculativeChanges(p1, { ProjectOperation::setCurrentCommit(CommitID("C1")) });
    const auto middle = m_session.addSpeculativeChanges(p1, { ProjectOperation::setCurrentCommit(CommitID("C2")) });
    // Touches the rollback commit only, so it cannot hide which current commit wins once the
    // middle entry is gone.
    const auto last = m_session.addSpeculativeChanges(p1, { ProjectOperation::setRollbackCommit(CommitID("R3")) });
    EXPECT_NE(first, middle);
    EXPECT_EQ(changes.count(), 3u);

    m_session.removeSpeculativeChanges(middle);
    EXPECT_EQ(changes.count(), 4u);
    // C2 had covered C1. Removing its entry brings C1 back, so the view has to be derived from the
    // remaining entries, not from values overwritten for good.
    EXPECT_EQ(m_session.projects().at(p1).currentCommitID, CommitID("C1"));
    EXPECT_EQ(m_session.projects().at(p1).rollbackCommitID, CommitID("R3"));

    // A handle no entry holds changes nothing and tells nobody.
    m_session.removeSpeculativeChanges(middle);
    // The line above uses a handle already removed, this one a handle that was never given out;
    // both must leave the count at 4.
    m_session.removeSpeculativeChanges(Session::SpeculativeChangesHandle { UUID::random() });
    EXPECT_EQ(changes.count(), 4u);

    // A project deleted from the store takes its pending commits with it; its messages stay.
    m_session.addSpeculativeChanges(p1, { messageOperation("N1", "kept") });
    // The entries behind first and last still name P1, but commits pending for a project the store
    // lacks do not bring it back.
    m_session.storage().setProjects({});
    EXPECT_TRUE(m_session.projects().empty());
    EXPECT_EQ(m_session.messages().count(MessageID::verbatim("N1")), 1u);
    // Removal must also work after the project is gone. The handle of the N1 entry was not kept,
    // so that entry stays pending until the fixture is destroyed.
    m_session.removeSpeculativeChanges(first);
    m_session.removeSpeculativeChanges(last);
}

} // namespace vorlix::sessionSpeculativeChangesTests
