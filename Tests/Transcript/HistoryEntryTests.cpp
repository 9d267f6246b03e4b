/*
 * Checks how messages and commits are grouped into the entries of a history.
 * makeAgentHistoryEntries groups a plain message list, AgentHistoryEntryCache must give the same
 * grouping while reusing entries whose messages did not change, and makeClassicHistoryEntries
 * groups chains of commits, with rolled-back ones marked obsolete. A limit counts entries from the
 * newest end, yet the result lists the oldest first. groupLines turns a result into short strings,
 * so the tables can state whole histories in a line.
 */
#include "Service/SessionTestsSupport.h"
#include "Service/Session/Session.h"
#include "Transcript/Model/AgentHistoryEntryCache.h"
#include "Transcript/Model/HistoryEntry.h"
#include "TranscriptTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

namespace vorlix {
namespace {

using namespace test;

// Each entry as its base message's id followed by its other messages' ids: "u1 a1 r1".
std::vector<std::string> groupLines(const HistoryEntries& result)
{
    // Adds marks to the identifiers: "obsolete " in front, "edit " for a user edit, and "@" with
    // the base commit if there is one. An obsolete turn of u2 and a3 that starts at commit cu2
    // reads "obsolete u2 a3 @cu2".
    std::vector<std::string> lines;
    for (const auto& entry : result.entries) {
        std::string line = entry.isObsolete ? "obsolete " : "";
        if (const auto* edit = entry.userEdit()) {
            line += "edit " + edit->commit.id.base;
        } else {
            // An entry holds either an edit or messages, so once userEdit is null the messages can
            // be read without another check.
            const auto& turn = *entry.messages();
            line += turn.baseMessage.id.base;
            for (const auto& message : turn.subsequentMessages)
                line += " " + message.id.base;
            if (turn.baseCommit)
                line += " @" + turn.baseCommit->id.base;
        }
        lines.push_back(line);
    }
    return lines;
}

// Gives no role, unlike reply, and its text block is what makes it open a new turn.
JSON prompt(const std::string& id)
{
    return { { "id", id }, { "blocks", { textBlock("please") } } };
}

JSON reply(const std::string& id)
{
    return { { "id", id }, { "role", "assistant" }, { "blocks", { textBlock("done") } } };
}

TEST(AgentHistoryEntries, GroupsMessagesIntoTurnsFromTheNewestEnd)
{
    struct Case {
        std::string name;
        JSON messages;
        // Counts entries, not messages.
        int limit;
        std::vector<std::string> expected;
        bool hasMore;
    };
    // Has no role either, but holds nothing except tool results, so it continues the turn it falls
    // in. The image-only message below does open one.
    const JSON toolResultsOnly = { { "id", "r1" }, { "blocks", { toolResultBlock("t1", "Read") } } };
    const JSON imageOnly = { { "id", "i1" }, { "blocks", { imageBlock() } } };
    // hasMore tells whether messages older than the result remain. With u1 a1 u2 and limit 2 the
    // second entry ends at u1, the oldest message, so it is false; one more reply before u1 makes
    // it true. A limit of zero or less gives no entries, and hasMore is then true only if there
    // are messages. Replies before the first prompt form a turn of their own, based on the first
    // of them.
    const Case cases[] = {
        { "no messages", JSON::array(), 5, {}, false },
        { "no messages, limit 0", JSON::array(), 0, {}, false },
        { "limit 0", { prompt("u1") }, 0, {}, true },
        { "negative limit", { prompt("u1") }, -1, {}, true },
        { "no prompt at all", { reply("a1"), reply("a2") }, 5, { "a1 a2" }, false },
        { "assistant before the first prompt", { reply("a0"), prompt("u1"), reply("a1") }, 5, { "a0", "u1 a1" }, false },
        { "tool results stay inside the turn", { prompt("u1"), reply("a1"), toolResultsOnly, reply("a2") }, 5, { "u1 a1 r1 a2" }, false },
        { "an image alone opens a turn", { prompt("u1"), reply("a1"), imageOnly, reply("a2") }, 5, { "u1 a1", "i1 a2" }, false },
        { "a prompt without a reply", { prompt("u1"), reply("a1"), prompt("u2") }, 5, { "u1 a1", "u2" }, false },
        { "a reply cut short", { prompt("u1"), reply("a1"), prompt("u2"), reply("a2") }, 5, { "u1 a1", "u2 a2" }, false },
        { "limit 1: the newest turn", { prompt("u1"), reply("a1"), prompt("u2"), reply("a2") }, 1, { "u2 a2" }, true },
        { "limit reached at the oldest prompt", { prompt("u1"), reply("a1"), prompt("u2") }, 2, { "u1 a1", "u2" }, false },
        { "limit reached with older messages left", { reply("a0"), prompt("u1"), reply("a1"), prompt("u2") }, 2, { "u1 a1", "u2" }, true },
    };
    for (const auto& c : cases) {
        const auto result = makeAgentHistoryEntries(transcriptMessages(c.messages), c.limit);
        EXPECT_EQ(groupLines(result), c.expected) << c.name;
        EXPECT_EQ(result.hasMore, c.hasMore) << c.name;
        // Turns made from plain messages have no commits behind them and cannot be rolled back.
        for (const auto& entry : result.entries) {
            EXPECT_FALSE(entry.isObsolete) << c.name;
            EXPECT_TRUE(entry.commits.empty()) << c.name;
        }
    }
}

TEST(AgentHistoryEntries, ALargerLimitKeepsTheNewestEntriesAndAddsOlderOnes)
{
    const auto messages = transcriptMessages({ prompt("u1"), reply("a1"), prompt("u2"), reply("a2"), prompt("u3") });
    const auto two = makeAgentHistoryEntries(messages, 2);
    const auto three = makeAgentHistoryEntries(messages, 3);
    ASSERT_EQ(three.entries.size(), 3u);
    // Raising the limit by one only adds an entry in front; the two newer ones come out equal to
    // before.
    EXPECT_EQ(std::vector(three.entries.begin() + 1, three.entries.end()), two.entries);
    EXPECT_TRUE(two.hasMore);
    EXPECT_FALSE(three.hasMore);
}

// Messages as a view is given them: a message that stays keeps its object.
class CachedAgentHistory : public ::testing::Test {
protected:
    using Shared = AgentHistoryEntryCache::Messages;

    // Each call makes a new object, so two calls with the same JSON give messages that are equal
    // but not identical. The cache tests depend on that difference.
    static std::shared_ptr<const Message> shared(const JSON& json) { return std::make_shared<const Message>(transcriptMessage(json)); }

    // Updates the cache and checks it against a fresh grouping of the same messages.
    const AgentHistoryEntryCache::Result& update(const Shared& messages, int limit)
    {
        // This refers to a result kept inside the cache, so it holds only until the next update or
        // until the cache is replaced.
        const auto& result = m_cache.update(messages, limit);
        std::vector<Message> plain;
        for (const auto& message : messages)
            plain.push_back(*message);
        const auto fresh = makeAgentHistoryEntries(plain, limit);
        std::vector<HistoryEntry> cached;
        for (const auto& entry : result.entries)
            cached.push_back(*entry);
        // Compares the entries by value. Whatever a test changes, the cache must not differ from a
        // grouping made from scratch.
        EXPECT_EQ(cached, fresh.entries);
        EXPECT_EQ(result.hasMore, fresh.hasMore);
        return result;
    }

    AgentHistoryEntryCache m_cache;
};

TEST_F(CachedAgentHistory, MakesAnewOnlyTheTurnsWhoseMessagesChanged)
{
    Shared messages { shared(prompt("u1")), shared(reply("a1")), shared(prompt("u2")), shared(reply("a2")), shared(prompt("u3")),
        shared(reply("a3")) };
    // Copies the list of entry pointers. That keeps the old entries alive, so a new entry cannot
    // happen to get an old one's address and pass for it.
    auto before = update(messages, 10).entries;
    EXPECT_EQ(m_cache.entriesMadeLastUpdate(), 3u);

    struct Case {
        std::string name;
        std::function<void(Shared&)> change;
        int limit;
        // Entries kept from the update before, by position in the result, and how many made.
        std::vector<std::pair<std::size_t, std::size_t>> kept;
        std::size_t made;
    };
    // Has the same identifier as the a3 it replaces, so comparing identifiers alone would miss the
    // change.
    const JSON streamed = { { "id", "a3" }, { "role", "assistant" }, { "streaming", true }, { "blocks", { textBlock("done, and more") } } };
    const JSON edited = { { "id", "a1" }, { "role", "assistant" }, { "blocks", { textBlock("done differently") } } };
    const JSON toolResults = { { "id", "r2" }, { "blocks", { toolResultBlock("t1", "Read") } } };
    // In each pair of kept, the first number is the position now and the second the position
    // before. When u2b is inserted before a2, the turn "u2 a2" becomes "u2" and "u2b a2": two
    // entries are made, and the u3 turn moves from position 2 to 3 as the same object, written {
    // 3, 2 }. Removing a turn or lowering the limit makes nothing new. A reload makes all three
    // again, because equal content in new objects does not count as unchanged.
    const Case cases[] = {
        { "nothing changed", [](Shared&) {}, 10, { { 0, 0 }, { 1, 1 }, { 2, 2 } }, 0 },
        { "the newest answer streams", [&](Shared& m) { m[5] = shared(streamed); }, 10, { { 0, 0 }, { 1, 1 } }, 1 },
        { "an older answer is replaced", [&](Shared& m) { m[1] = shared(edited); }, 10, { { 1, 1 }, { 2, 2 } }, 1 },
        { "a tool result joins the middle turn", [&](Shared& m) { m.insert(m.begin() + 4, shared(toolResults)); }, 10, { { 0, 0 }, { 2, 2 } }, 1 },
        { "a prompt splits the middle turn", [&](Shared& m) { m.insert(m.begin() + 3, shared(prompt("u2b"))); }, 10, { { 0, 0 }, { 3, 2 } }, 2 },
        { "the middle turn is removed", [](Shared& m) { m.erase(m.begin() + 2, m.begin() + 4); }, 10, { { 0, 0 }, { 1, 2 } }, 0 },
        { "a smaller limit drops the oldest", [](Shared&) {}, 2, { { 0, 1 }, { 1, 2 } }, 0 },
        { "a prompt is sent", [&](Shared& m) { m.push_back(shared(prompt("u4"))); }, 10, { { 0, 0 }, { 1, 1 }, { 2, 2 } }, 1 },
        { "a tool result joins the newest turn", [&](Shared& m) { m.push_back(shared(toolResults)); }, 10, { { 0, 0 }, { 1, 1 } }, 1 },
        { "the newest turn is removed", [](Shared& m) { m.resize(4); }, 10, { { 0, 0 }, { 1, 1 } }, 0 },
        { "older turns arrive above", [&](Shared& m) { m.insert(m.begin(), { shared(prompt("u0")), shared(reply("a0")) }); }, 10,
            { { 1, 0 }, { 2, 1 }, { 3, 2 } }, 1 },
        { "a reload brings equal messages as new objects", [](Shared& m) {
             for (auto& message : m)
                 message = std::make_shared<const Message>(*message);
         },
            10, {}, 3 },
    };
    for (const auto& c : cases) {
        // Each case starts with an empty cache, so no case depends on the one before it.
        m_cache = AgentHistoryEntryCache();
        // Copies pointers, not messages, so the messages a case leaves alone are still the same
        // objects.
        Shared changed = messages;
        before = update(changed, 10).entries;
        c.change(changed);
        const auto& after = update(changed, c.limit).entries;
        for (const auto& [at, was] : c.kept) {
            // Stops before a position past the end is read below.
            ASSERT_LT(at, after.size()) << c.name;
            // Compares addresses: an equal entry that was built again does not pass.
            EXPECT_EQ(after[at].get(), before[was].get()) << c.name << ": entry " << at;
        }
        // Catches entries rebuilt without need, which the pairs in kept alone would not show.
        EXPECT_EQ(m_cache.entriesMadeLastUpdate(), c.made) << c.name;
    }
}

class ClassicHistory : public ::testing::Test {
protected:
    // Files the message under its own identifier. emplace keeps the first one, so adding the same
    // identifier twice changes nothing.
    void add(const JSON& message) { m_messages.emplace(message.at("id").get<std::string>(), transcriptMessage(message)); }
    static Commit messageCommit(const std::string& id, const std::string& messageID) { return transcriptCommit(id, Commit::Kind::message, messageID); }
    // An edit's commit names no message, so it can only become an entry of its own.
    static Commit edit(const std::string& id) { return transcriptCommit(id, Commit::Kind::userEdit); }

    HistoryEntries entries(const std::vector<Commit>& live, const std::vector<Commit>& obsolete, int limit) const
    {
        // Looks messages up in this fixture's map and answers with nothing for an identifier that
        // was not added, which is how a commit with an unknown message is tested.
        return makeClassicHistoryEntries(live, obsolete, limit, [this](const MessageID& id) -> std::optional<Message> {
            const auto found = m_messages.find(id.base);
            return found == m_messages.end() ? std::nullopt : std::optional(found->second);
        });
    }

    std::map<std::string, Message> m_messages;
};

TEST_F(ClassicHistory, GroupsCommitChainsWithUserEditsAndRollbacks)
{
    for (const auto& id : { "u1", "u2", "u3" })
        add(prompt(id));
    for (const auto& id : { "a1", "a2", "a3", "a4" })
        add(reply(id));
    // The commits are named after their message: cu1 carries u1, ca1 carries a1. ce1 is the edit.
    const Commit cu1 = messageCommit("cu1", "u1"), ca1 = messageCommit("ca1", "a1"), ce1 = edit("ce1"), ca2 = messageCommit("ca2", "a2");
    const Commit cu2 = messageCommit("cu2", "u2"), ca3 = messageCommit("ca3", "a3"), cu3 = messageCommit("cu3", "u3");
    // One commit names a message that was not added, the other names none. Neither may show up or
    // split the turn around it.
    const Commit unknown = messageCommit("cx", "nobody"), bare = transcriptCommit("cb");

    struct Case {
        std::string name;
        // Both chains are given oldest first, and the obsolete one is newer than the live one.
        std::vector<Commit> live, obsolete;
        int limit;
        std::vector<std::string> expected;
        bool hasMore;
    };
    // An edit ends the turn before it, so a2 after ce1 starts a turn with itself as the base. The
    // limit is used up on obsolete entries first. When it is reached exactly at the oldest
    // obsolete commit, the live chain decides hasMore: with cu1 and ca1 left it is true, without a
    // live chain it is false.
    const Case cases[] = {
        { "prompt, reply, user edit, reply", { cu1, ca1, ce1, ca2 }, {}, 10, { "u1 a1 @cu1", "edit ce1", "a2 @ca2" }, false },
        { "the edit would reach the limit", { cu1, ca1, ce1, ca2 }, {}, 1, { "a2 @ca2" }, true },
        { "the edit is the limit", { cu1, ca1, ce1 }, {}, 1, { "edit ce1" }, true },
        { "the edit at the oldest commit is the limit", { ce1, cu1, ca1 }, {}, 2, { "edit ce1", "u1 a1 @cu1" }, false },
        { "unknown and bare message commits are left out", { cu1, unknown, ca1, bare }, {}, 10, { "u1 a1 @cu1" }, false },
        { "obsolete turns follow the live ones", { cu1, ca1, cu2 }, { ca3, cu3 }, 10, { "u1 a1 @cu1", "u2 @cu2", "obsolete a3 @ca3", "obsolete u3 @cu3" },
            false },
        { "limit inside the obsolete chain", { cu1, ca1 }, { cu2, ca3, cu3 }, 1, { "obsolete u3 @cu3" }, true },
        { "limit exactly at the oldest obsolete commit", { cu1, ca1 }, { cu2, ca3 }, 1, { "obsolete u2 a3 @cu2" }, true },
        { "limit exactly at the oldest obsolete commit, no live chain", {}, { cu2, ca3 }, 1, { "obsolete u2 a3 @cu2" }, false },
        { "nothing", {}, {}, 3, {}, false },
    };
    for (const auto& c : cases) {
        const auto result = entries(c.live, c.obsolete, c.limit);
        EXPECT_EQ(groupLines(result), c.expected) << c.name;
        EXPECT_EQ(result.hasMore, c.hasMore) << c.name;
    }

    // A turn's commits are those of its messages, and an edit's is the edit alone.
    const auto result = entries({ cu1, unknown, ca1, ce1 }, {}, 10);
    ASSERT_EQ(result.entries.size(), 2u);
    // The commit whose message was not found is missing here as well, not only from the messages.
    EXPECT_EQ(result.entries[0].commits, (std::vector<Commit> { cu1, ca1 }));
    EXPECT_EQ(result.entries[1].commits, std::vector<Commit> { ce1 });
}

TEST(HistoryEntryID, AnEditAndATurnNeverShareAnIdentifier)
{
    const Message message = transcriptMessage(prompt("same"));
    // The turn's message and the edit's commit below share the identifier "same", so only the kind
    // of entry can keep the two apart.
    const HistoryEntry turn { false, {}, HistoryEntry::Messages { message, std::nullopt, {} } };
    const Commit commit = transcriptCommit("same", Commit::Kind::userEdit);
    const HistoryEntry edit { false, { commit }, HistoryEntry::UserEdit { commit } };
    EXPECT_NE(turn.id(), edit.id());
    // The obsolete flag is not part of the identifier, so a turn keeps it when it is rolled back.
    EXPECT_EQ(turn.id(), (HistoryEntry { true, {}, HistoryEntry::Messages { message, std::nullopt, {} } }.id()));
    // The set uses the identifiers' hash as well as their equality.
    std::unordered_set<HistoryEntry::ID> ids { turn.id(), edit.id() };
    EXPECT_EQ(ids.size(), 2u);
}

TEST(ClassicSessionHistory, ReadsTheProjectsLineAndMessagesFromTheSession)
{
    VorlixClient client { VorlixClientEnvironment::local, AnalyticsProduct::vorlix };
    VorlixClient::Session session(client, "token", test::user("u1"));
    ClassicProject project = test::project("P1");
    project.currentCommitID = CommitID("c4");
    // The current commit is c4 and the rollback points to c2, so c1 and c2 are live while c3 and
    // c4, which come after it, are obsolete.
    project.rollbackCommitID = CommitID("c2");
    // Links each commit to the one before it; c1 gets no predecessor and so begins the line.
    auto chained = [](const std::string& id, std::optional<std::string> previous, Commit::Kind kind, std::optional<std::string> messageID) {
        Commit commit = transcriptCommit(id, kind, std::move(messageID));
        commit.projectID = ClassicProjectID("P1");
        if (previous)
            commit.previousCommitID = CommitID(*previous);
        return commit;
    };
    std::vector<Message> messages = transcriptMessages({ prompt("u1"), reply("a1"), prompt("u2") });
    for (auto& message : messages)
        message.projectID = ClassicProjectID("P1");
    session.store(messages,
        { chained("c1", std::nullopt, Commit::Kind::message, "u1"), chained("c2", "c1", Commit::Kind::message, "a1"),
            chained("c3", "c2", Commit::Kind::userEdit, std::nullopt), chained("c4", "c3", Commit::Kind::message, "u2") },
        { project });

    const auto result = makeClassicHistoryEntries(session, ClassicProjectID("P1"), 10);
    // The turn of u1 and a1 covers c1 and c2 and shows the earlier as its base. The commit rolled
    // back to still belongs to the live part.
    EXPECT_EQ(groupLines(result), (std::vector<std::string> { "u1 a1 @c1", "obsolete edit c3", "obsolete u2 @c4" }));
    EXPECT_FALSE(result.hasMore);
    // A limit of 1 is used up by the obsolete u2, which leaves c1 to c3 unread.
    EXPECT_EQ(makeClassicHistoryEntries(session, ClassicProjectID("P1"), 1).hasMore, true);
    // A project the session does not hold gives an empty history, not a failure.
    EXPECT_TRUE(makeClassicHistoryEntries(session, ClassicProjectID("unknown"), 10).entries.empty());
}

} // namespace
} // namespace vorlix
