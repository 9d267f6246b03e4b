/*
 * Drives one message send from the user's own records through batches of agent output, and checks
 * what ends up in local storage and which operations are queued for the service. The fixture holds
 * a project that is rolled back, and makes turns that continue from the commit it was rolled back
 * to. Tests feed batches to a turn in order, then read messages, commits and project pointers back
 * from storage and compare the operations as short strings. Streaming states change storage alone,
 * while finished messages also add operations. The last test undoes a turn after others have
 * written to the same store.
 */
#include "Service/Session/MessageSendTurn.h"

#include "Base/Async/Clock.h"
#include "SessionTestsSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorlix::messageSendTurnTests {

using namespace vorlix;
using namespace vorlix::test;

namespace {

using Storage = VorlixClient::Session::Storage;
using Output = AICoder::Output;

// The default name matches the one in the turn's starting content, so two contents made with the
// same code count as unchanged.
AISnapshotContent content(std::string code, std::string name = "Demo")
{
    AISnapshotContent snapshot;
    snapshot.code = std::move(code);
    snapshot.name = std::move(name);
    return snapshot;
}

// Usage is left out unless a test adds it up. Ids are passed in upper case, and the stored message
// is then found under the lower-case form, "A" under "a".
AIMessage agentMessage(std::string id, AIMessage::Role role, std::string text, bool streaming, std::optional<AIUsage> usage = std::nullopt)
{
    AIMessage message;
    message.id = std::move(id);
    message.role = role;
    message.content.push_back(AIMessage::ContentBlock::text(std::move(text)));
    message.isStreaming = streaming;
    message.usage = std::move(usage);
    return message;
}

// The operation's case as the wire names it, with the id it carries.
std::string describe(const ProjectOperation& operation)
{
    // The overload for lists builds on this one, so a whole queue can be compared with a list of
    // strings and a mismatch is readable in the failure text.
    return std::visit(
        [&](const auto& payload) -> std::string {
            using T = std::decay_t<decltype(payload)>;
            // Setting the current commit and setting the rollback commit share one payload type,
            // so the type cannot tell them apart and the variant's index has to. A request without
            // a commit id reads "none", as in "rollback none", which clears the rollback.
            if constexpr (std::is_same_v<T, ProjectOperation::CreateOrUpdateMessageRequest>)
                return "message " + payload.id.base;
            else if constexpr (std::is_same_v<T, ProjectOperation::CreateOrUpdateSnapshotRequest>)
                return "snapshot";
            else if constexpr (std::is_same_v<T, ProjectOperation::CreateCommitRequest>)
                return "commit";
            else if constexpr (std::is_same_v<T, ProjectOperation::SetCommitRequest>)
                return std::string(operation.storage.index() == ProjectOperation::setCurrentCommitCase ? "current " : "rollback ")
                    + (payload.commitID ? payload.commitID->base : "none");
            else
                return "content";
        },
        operation.storage);
}

std::vector<std::string> describe(const std::vector<ProjectOperation>& operations)
{
    std::vector<std::string> result;
    for (const auto& operation : operations)
        result.push_back(describe(operation));
    return result;
}

// Project p1 at c4 with a rollback to c3; the user's message "u1" under commit "uc".
class MessageSendTurnTest : public ::testing::Test {
protected:
    ManualClock m_clock { Date { 1000 } };
    Storage m_storage;

    // The two pointers differ on purpose: a send from this state has to continue from c3, the
    // rollback, and not from c4.
    MessageSendTurnTest()
    {
        ClassicProject p = project("p1");
        p.currentCommitID = Commit::ID("c4");
        p.rollbackCommitID = Commit::ID("c3");
        m_storage.putProject(p);
    }

    // The turn is told what came before it: message m3, commit c3 and snapshot s3, with "let a =
    // 1" as the content of that snapshot. Later content is compared with this to decide whether a
    // new snapshot is needed.
    MessageSendTurn makeTurn(bool startsNewConversation = false)
    {
        return MessageSendTurn({ ClassicProject::ID("p1"), MessageID("u1"), Commit::ID("uc"), startsNewConversation, MessageID("m3"),
                                   Commit::ID("c3"), ProjectSnapshot::ID("s3"), content("let a = 1") },
            m_clock);
    }
    // Does what comes before the agent's first batch: the user's message and its commit go into
    // storage together.
    void recordUser(MessageSendTurn& turn)
    {
        turn.recordUserMessage(m_storage, turn.userMessage({ Message::ContentBlock::Text { "make it blue" } }), turn.userCommit());
    }
    // at() throws for a missing id, so a test fails here instead of reading an empty record.
    const Message& storedMessage(const std::string& id) const { return m_storage.messages().value().at(MessageID::verbatim(id)); }
    const Commit& storedCommit(const Commit::ID& id) const { return m_storage.commits().value().at(id); }
    const ClassicProject& storedProject() const { return m_storage.projects().value().at(ClassicProject::ID("p1")); }
};

} // namespace

TEST_F(MessageSendTurnTest, TheUsersRecordsPointTheProjectAtTheirCommit)
{
    auto turn = makeTurn(true);
    recordUser(turn);
    const Message& user = storedMessage("u1");
    EXPECT_EQ(user.previousMessageId, MessageID("m3"));
    // Code and snapshot stay empty until the agent yields its own copy of this message.
    EXPECT_EQ(user.code, std::nullopt);
    EXPECT_EQ(user.snapshotID, std::nullopt);
    EXPECT_TRUE(user.isPartOfInFlightResponseChain);
    EXPECT_FALSE(user.endTurn);
    const Commit& commit = storedCommit(Commit::ID("uc"));
    // The commit hangs under the rollback target c3, while the project's former current commit c4
    // is left out of the chain.
    EXPECT_EQ(commit.previousCommitID, Commit::ID("c3"));
    EXPECT_EQ(commit.messageID, MessageID("u1"));
    EXPECT_EQ(commit.projectSnapshotID, ProjectSnapshot::ID("s3"));
    EXPECT_EQ(commit.createdAt, Date { 1000 });
    EXPECT_TRUE(commit.startsNewConversation);
    EXPECT_EQ(storedProject().currentCommitID, Commit::ID("uc"));
    // Moving to the new commit ends the rollback. Otherwise the project would still point at c3
    // beside its new current commit.
    EXPECT_EQ(storedProject().rollbackCommitID, std::nullopt);
    // Just the cleared rollback is queued so far. The user's message and commit are stored locally
    // but go up later, once the agent has yielded the message.
    EXPECT_EQ(describe(turn.operations()), std::vector<std::string> { "rollback none" });
}

TEST_F(MessageSendTurnTest, FinishedMessagesBecomeOperationsUnderOneCommitEach)
{
    auto turn = makeTurn(true);
    recordUser(turn);
    // Far larger than the finished figures, so that a single streaming state counted by mistake
    // would show at once: 1000 + 11 instead of 11 for the first number.
    const AIUsage streamingUsage { 1000, 1000, 1000, 1000, std::nullopt };
    const AIUsage first { 10, 20, 30, 40, std::nullopt };
    const AIUsage second { 1, 2, 3, 4, std::nullopt };
    const AISnapshotContent edited = content("let a = 2");
    // The user's message as the agent yields it first, then an answer streamed and finished,
    // the tool results that changed the code, and a last answer.
    const std::vector<std::vector<Output>> batches = {
        { { agentMessage("u1", AIMessage::Role::user, "make it blue (agent's copy)", false), content("let a = 1") } },
        { { agentMessage("A", AIMessage::Role::assistant, "Wor", true, streamingUsage), content("let a = 1") },
            { agentMessage("A", AIMessage::Role::assistant, "Working", true, streamingUsage), content("let a = 1") } },
        { { agentMessage("A", AIMessage::Role::assistant, "Working on it", false, first), content("let a = 1") } },
        { { agentMessage("R", AIMessage::Role::user, "edited", false), edited },
            { agentMessage("B", AIMessage::Role::assistant, "Do", true, streamingUsage), edited } },
        { { agentMessage("B", AIMessage::Role::assistant, "Done", false, second), edited } },
    };
    // An empty result means that no message in the batch carried an error. The batches have to be
    // handled in order, since each message is linked to the one before it.
    for (const auto& batch : batches)
        ASSERT_EQ(turn.handleBatch(m_storage, batch), std::nullopt);

    const Message& user = storedMessage("u1");
    const Message& a = storedMessage("a");
    const Message& r = storedMessage("r");
    const Message& b = storedMessage("b");
    // Streaming and finished states of A share one commit: four commits for four messages.
    EXPECT_EQ(m_storage.commits().value().size(), 4u);
    // Searches by message, because the commits for the agent's messages get ids that the test does
    // not know beforehand.
    const auto commitOf = [&](const std::string& message) {
        for (const auto& [id, commit] : m_storage.commits().value())
            if (commit.messageID == MessageID(message))
                return commit;
        // A fatal assertion would not compile here, as it returns without a value. The failure is
        // recorded and an empty commit is handed back so that the checks can go on.
        ADD_FAILURE() << "no commit for " << message;
        return Commit {};
    };
    const Commit userCommit = commitOf("u1");
    EXPECT_EQ(userCommit.id, Commit::ID("uc"));
    // The flag given to the turn belongs to the user's commit and survives the agent's copy of the
    // message. The answer's commit does not inherit it.
    EXPECT_TRUE(userCommit.startsNewConversation);
    EXPECT_FALSE(commitOf("a").startsNewConversation);
    // The commits form one line: uc, then those of a, r and b. The project ends at the last of
    // them.
    EXPECT_EQ(commitOf("a").previousCommitID, Commit::ID("uc"));
    EXPECT_EQ(commitOf("r").previousCommitID, commitOf("a").id);
    EXPECT_EQ(commitOf("b").previousCommitID, commitOf("r").id);
    EXPECT_EQ(storedProject().currentCommitID, commitOf("b").id);

    // The agent's copy of the user's message replaces the local one, with the content's code
    // and the history's snapshot.
    EXPECT_EQ(std::get<Message::ContentBlock::Text>(user.contentBlocks.at(0).value).text, "make it blue (agent's copy)");
    EXPECT_EQ(user.code, "let a = 1");
    EXPECT_EQ(user.snapshotID, ProjectSnapshot::ID("s3"));
    EXPECT_EQ(user.previousMessageId, MessageID("m3"));
    EXPECT_EQ(a.previousMessageId, MessageID("u1"));
    EXPECT_EQ(r.previousMessageId, MessageID("a"));
    EXPECT_EQ(b.previousMessageId, MessageID("r"));
    EXPECT_EQ(a.snapshotID, ProjectSnapshot::ID("s3"));
    // Checked fatally because the id is dereferenced below.
    ASSERT_TRUE(r.snapshotID.has_value());
    EXPECT_NE(*r.snapshotID, ProjectSnapshot::ID("s3"));
    // The content did not change again after r, so b shares the snapshot made for r instead of
    // getting one of its own.
    EXPECT_EQ(b.snapshotID, r.snapshotID);
    EXPECT_EQ(commitOf("r").projectSnapshotID, r.snapshotID);
    EXPECT_EQ(b.code, "let a = 2");

    const std::string ac = commitOf("a").id.base, rc = commitOf("r").id.base, bc = commitOf("b").id.base;
    // Fourteen operations: the cleared rollback, three for each of the four messages, and one
    // snapshot. The snapshot stands ahead of the message and commit that refer to it.
    EXPECT_EQ(describe(turn.operations()),
        (std::vector<std::string> { "rollback none", "message u1", "commit", "current uc", "message a", "commit", "current " + ac, "snapshot",
            "message r", "commit", "current " + rc, "message b", "commit", "current " + bc }));
    // Position 7 follows the cleared rollback and the two triples for u1 and a, that is 1 + 3 + 3.
    // An added or reordered operation moves it, so this index has to follow the list above.
    const auto& snapshotOperation = std::get<ProjectOperation::createOrUpdateSnapshotCase>(turn.operations()[7].storage);
    EXPECT_EQ(snapshotOperation.previousSnapshotID, ProjectSnapshot::ID("s3"));
    EXPECT_EQ(snapshotOperation.id, *r.snapshotID);
    EXPECT_EQ(snapshotOperation.code, "let a = 2");

    // Streaming usage never counts.
    EXPECT_EQ(turn.usage("opus_4_7"), (AIUsage { 11, 22, 33, 44, "opus_4_7" }));
}

TEST_F(MessageSendTurnTest, ASnapshotGoesUpOnlyWhenTheContentChanged)
{
    struct Case {
        const char* name;
        AISnapshotContent after;
        bool snapshot;
    };
    // Code and name stay as they were in the two contents below, so the icon or the capabilities
    // alone have to count as a change.
    AISnapshotContent icon = content("let a = 1");
    icon.iconSymbol = "star";
    AISnapshotContent capabilities = content("let a = 1");
    capabilities.capabilities.enable("camera", "Takes photos");
    const Case cases[] = {
        { "unchanged", content("let a = 1"), false },
        { "code", content("let a = 2"), true },
        { "name", content("let a = 1", "Other"), true },
        { "icon", icon, true },
        { "capabilities", capabilities, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new turn for each case starts again from s3 and "let a = 1". The storage is shared, so
        // message "a" from the case before is overwritten.
        auto turn = makeTurn();
        ASSERT_EQ(turn.handleBatch(m_storage, { { agentMessage("A", AIMessage::Role::assistant, "ok", false), c.after } }), std::nullopt);
        const auto operations = describe(turn.operations());
        EXPECT_EQ(std::count(operations.begin(), operations.end(), "snapshot"), c.snapshot ? 1 : 0);
        // Compares two truth values: the message keeps s3 exactly when no snapshot was expected.
        EXPECT_EQ(storedMessage("a").snapshotID == ProjectSnapshot::ID("s3"), !c.snapshot);
    }
}

TEST_F(MessageSendTurnTest, AMessageWithAnErrorEndsTheBatchThere)
{
    auto turn = makeTurn();
    AIMessage failed = agentMessage("E", AIMessage::Role::assistant, "", false);
    failed.error = AIMessage::Error::noContentReceived();
    // The failing message stands between two good ones, to show that what came before it stays
    // stored, while neither it nor what follows is written.
    const auto error = turn.handleBatch(m_storage,
        { { agentMessage("A", AIMessage::Role::assistant, "ok", false), content("x") }, { failed, content("x") },
            { agentMessage("C", AIMessage::Role::assistant, "after", false), content("x") } });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), AIMessage::Error::Case::noContentReceived);
    EXPECT_TRUE(m_storage.messages().value().contains(MessageID("a")));
    EXPECT_FALSE(m_storage.messages().value().contains(MessageID("e")));
    EXPECT_FALSE(m_storage.messages().value().contains(MessageID("c")));
}

TEST_F(MessageSendTurnTest, AnUnchangedMessageIsNotWrittenAgain)
{
    auto turn = makeTurn();
    const std::vector<Output> batch = { { agentMessage("A", AIMessage::Role::assistant, "same", true), content("let a = 1") } };
    ASSERT_EQ(turn.handleBatch(m_storage, batch), std::nullopt);
    // The counters are created after the first batch, so they see just the repeat. The project is
    // counted too: setting its current commit to the same value again must not be reported as a
    // change.
    ChangeCounter messages(m_storage.messages().changes());
    ChangeCounter commits(m_storage.commits().changes());
    ChangeCounter projects(m_storage.projects().changes());
    ASSERT_EQ(turn.handleBatch(m_storage, batch), std::nullopt);
    EXPECT_EQ(messages.count() + commits.count() + projects.count(), 0u);
}

TEST_F(MessageSendTurnTest, AStateReplacedWithinItsBatchIsWrittenOnlyInItsNewestForm)
{
    auto turn = makeTurn();
    ChangeCounter messages(m_storage.messages().changes());
    ChangeCounter commits(m_storage.commits().changes());
    // Adjacent states of one message can be merged, but not across another message. Written are
    // "Wo", "other" and "Wor", which makes three.
    ASSERT_EQ(turn.handleBatch(m_storage,
                  { { agentMessage("A", AIMessage::Role::assistant, "W", true), content("x") },
                      { agentMessage("A", AIMessage::Role::assistant, "Wo", true), content("x") },
                      { agentMessage("B", AIMessage::Role::assistant, "other", true), content("x") },
                      { agentMessage("A", AIMessage::Role::assistant, "Wor", true), content("x") } }),
        std::nullopt);
    // A's first state gives way to its second; its third follows another message and is written
    // (its commit, unchanged, is not).
    EXPECT_EQ(messages.count(), 3u);
    // One commit for A and one for B, even though A was written twice.
    EXPECT_EQ(commits.count(), 2u);
    EXPECT_EQ(std::get<Message::ContentBlock::Text>(storedMessage("a").contentBlocks.at(0).value).text, "Wor");
    // A keeps the predecessor it had when it first appeared. Coming back after B does not move it
    // behind B.
    EXPECT_EQ(storedMessage("a").previousMessageId, MessageID("m3"));

    // A finished state is never passed over, nor is one carrying an error.
    ASSERT_EQ(turn.handleBatch(m_storage,
                  { { agentMessage("A", AIMessage::Role::assistant, "Word", false), content("x") },
                      { agentMessage("A", AIMessage::Role::assistant, "Words", true), content("x") } }),
        std::nullopt);
    // The finished "Word" is queued although a newer streaming state follows it in the same batch.
    // "Words" adds nothing, and neither does B, which has not finished. The snapshot is there
    // because "x" differs from the starting content.
    EXPECT_EQ(describe(turn.operations()),
        (std::vector<std::string> { "rollback none", "snapshot", "message a", "commit", "current " + storedProject().currentCommitID->base }));
    AIMessage failed = agentMessage("B", AIMessage::Role::assistant, "", false);
    failed.error = AIMessage::Error::noContentReceived();
    // If the two states of B were merged without regard to the error, the caller would never learn
    // that the message failed.
    EXPECT_TRUE(turn.handleBatch(m_storage,
        { { agentMessage("B", AIMessage::Role::assistant, "more", true), content("x") }, { failed, content("x") } }).has_value());
}

TEST_F(MessageSendTurnTest, UndoTakesBackOnlyTheSendsOwnWrites)
{
    struct Case {
        const char* name;
        // What others write to the store while the turn runs.
        std::function<void(Storage&)> meanwhile;
        // The pointers expected after the undo. Each is judged by itself: it goes back to its old
        // value if it still holds what the turn wrote, and is kept if somebody else has moved it.
        std::optional<std::string> current;
        std::optional<std::string> rollback;
    };
    // An empty argument leaves that pointer alone, it does not clear it. The inner function copies
    // both values because it runs after this one has returned.
    const auto setPointers = [](std::optional<std::string> current, std::optional<std::string> rollback) {
        return [current, rollback](Storage& storage) {
            storage.modifyProject(ClassicProject::ID("p1"), [&](ClassicProject& p) {
                if (current)
                    p.currentCommitID = Commit::ID(*current);
                if (rollback)
                    p.rollbackCommitID = Commit::ID(*rollback);
            });
        };
    };
    const Case cases[] = {
        { "nobody else", [](Storage&) {}, "c4", "c3" },
        { "the current commit moved by the service", setPointers("c9", std::nullopt), "c9", "c3" },
        { "a rollback set by the service", setPointers(std::nullopt, "c1"), "c4", "c1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own storage, seeded from the fixture's project, so that pointers
        // moved in one case do not leak into the next.
        Storage storage;
        storage.setProjects(m_storage.projects().value());
        // Stored under the id that the agent's "A" will overwrite. Undo therefore has to put an
        // older message back, not just delete what the turn added.
        storage.setMessages({ { MessageID::verbatim("a"), message("a", "p1", "stored before the send") } });
        auto turn = makeTurn();
        turn.recordUserMessage(storage, turn.userMessage({}), turn.userCommit());
        ASSERT_EQ(turn.handleBatch(storage, { { agentMessage("A", AIMessage::Role::assistant, "overwritten", false), content("x") } }),
            std::nullopt);
        // The edit stream and a refresh write too: a message of another device, the project's name.
        storage.putMessage(message("other", "p1"));
        // Changes the same project record that the turn has changed, so undo cannot simply restore
        // a saved copy of the whole project without losing the new name.
        storage.modifyProject(ClassicProject::ID("p1"), [](ClassicProject& p) { p.name = "Renamed"; });
        c.meanwhile(storage);

        turn.undo(storage);
        // "u1" is gone because the turn added it, "a" is back in its old form, and the message
        // written by others is untouched.
        EXPECT_EQ(sortedKeys(storage.messages().value()), (std::vector<std::string> { "a", "other" }));
        EXPECT_EQ(std::get<Message::ContentBlock::Text>(storage.messages().value().at(MessageID("a")).contentBlocks.at(0).value).text,
            "stored before the send");
        // Both the user's commit and the one for the agent's message are removed.
        EXPECT_TRUE(storage.commits().value().empty());
        const ClassicProject& p = storage.projects().value().at(ClassicProject::ID("p1"));
        EXPECT_EQ(p.name, "Renamed");
        EXPECT_EQ(p.currentCommitID, c.current ? std::optional<Commit::ID>(Commit::ID(*c.current)) : std::nullopt);
        EXPECT_EQ(p.rollbackCommitID, c.rollback ? std::optional<Commit::ID>(Commit::ID(*c.rollback)) : std::nullopt);
    }
}

} // namespace vorlix::messageSendTurnTests
