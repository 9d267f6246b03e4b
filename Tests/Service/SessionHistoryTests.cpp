#include "Service/Session/Session.h"

#include "SessionTestsSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorlix::sessionHistoryTests {

using namespace vorlix;
using namespace vorlix::test;

namespace {

using Session = VorlixClient::Session;

// One commit of a small graph: its id, the commit before it, its message and whether it opens
// a conversation.
struct Link {
    std::string id;
    std::optional<std::string> previous;
    std::optional<std::string> message = std::nullopt;
    bool startsConversation = false;
};

Commit makeCommit(const Link& link, const std::string& projectID = "p1")
{
    Commit c = commit(link.id, projectID);
    if (link.previous)
        c.previousCommitID = Commit::ID(*link.previous);
    if (link.message)
        c.messageID = MessageID::verbatim(*link.message);
    c.startsNewConversation = link.startsConversation;
    return c;
}

Message withUsage(const std::string& id, std::int64_t input, std::int64_t output, std::int64_t cacheCreation, std::int64_t cacheRead)
{
    Message m = message(id, "p1");
    m.usage = AIUsage { input, output, cacheCreation, cacheRead, std::nullopt };
    return m;
}

// c1 <- c2 <- c3, each with its message m1..m3.
std::vector<Link> line()
{
    return { { "c1", std::nullopt, "m1" }, { "c2", "c1", "m2" }, { "c3", "c2", "m3" } };
}

std::vector<std::string> ids(const std::vector<Commit>& commits)
{
    std::vector<std::string> result;
    for (const Commit& c : commits)
        result.push_back(c.id.base);
    return result;
}

class SessionHistory : public ::testing::Test {
protected:
    VorlixClient m_client { VorlixClientEnvironment::local, AnalyticsProduct::vorlix };
    Session m_session { m_client, "token", user("u1") };

    // Stores the graph and project p1 pointing into it; no current commit leaves the project
    // without one.
    void storeGraph(const std::vector<Link>& links, std::optional<std::string> current, std::optional<std::string> rollback = std::nullopt,
        std::vector<Message> messages = {})
    {
        std::vector<Commit> commits;
        for (const Link& link : links)
            commits.push_back(makeCommit(link));
        ClassicProject p = project("p1");
        p.currentCommitID = current ? std::optional<Commit::ID>(Commit::ID(*current)) : std::nullopt;
        p.rollbackCommitID = rollback ? std::optional<Commit::ID>(Commit::ID(*rollback)) : std::nullopt;
        m_session.store(messages, commits, { p });
    }
};

} // namespace

TEST_F(SessionHistory, SplitsTheLineAtTheRollbackCommit)
{
    struct Case {
        const char* name;
        std::vector<Link> links;
        std::optional<std::string> current;
        std::optional<std::string> rollback;
        std::vector<std::string> history;
        std::vector<std::string> undone;
    };
    const Case cases[] = {
        { "no current commit", line(), std::nullopt, std::nullopt, {}, {} },
        { "no rollback", line(), "c3", std::nullopt, { "c1", "c2", "c3" }, {} },
        { "rolled back to the first", line(), "c3", "c1", { "c1" }, { "c2", "c3" } },
        { "rolled back to the middle", line(), "c3", "c2", { "c1", "c2" }, { "c3" } },
        { "rolled back to the current commit", line(), "c3", "c3", { "c1", "c2", "c3" }, {} },
        { "a marker off the line", line(), "c3", "elsewhere", { "c1", "c2", "c3" }, {} },
        { "a missing previous commit ends the history", { { "c2", "c1" }, { "c3", "c2" } }, "c3", std::nullopt, { "c2", "c3" }, {} },
        { "a missing current commit", line(), "c9", std::nullopt, {}, {} },
        { "a cycle stops at the first repeated commit", { { "c1", "c3" }, { "c2", "c1" }, { "c3", "c2" } }, "c3", std::nullopt,
            { "c1", "c2", "c3" }, {} },
        { "a cycle behind a rollback", { { "c1", "c3" }, { "c2", "c1" }, { "c3", "c2" } }, "c3", "c2", { "c1", "c2" }, { "c3" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_session.setStorage(std::make_shared<Session::Storage>());
        storeGraph(c.links, c.current, c.rollback);
        const auto history = m_session.commitHistory(ClassicProject::ID("p1"));
        EXPECT_EQ(ids(history.current), c.history);
        EXPECT_EQ(ids(history.undone), c.undone);
    }
    const auto absent = m_session.commitHistory(ClassicProject::ID("unknown"));
    EXPECT_TRUE(absent.current.empty() && absent.undone.empty());
}

TEST_F(SessionHistory, DescendsFromAnEarlierCommitOnlyNeverFromItself)
{
    const std::vector<Link> cycle = { { "c1", "c3" }, { "c2", "c1" }, { "c3", "c2" } };
    const std::vector<Link> cycleAboveRoot = { { "c0", std::nullopt }, { "c1", "c3" }, { "c2", "c1" }, { "c3", "c2" } };
    struct Case {
        const char* name;
        std::vector<Link> links;
        std::optional<std::string> later;
        std::optional<std::string> ancestor;
        bool descends;
    };
    const Case cases[] = {
        { "the current commit from the first", line(), "c3", "c1", true },
        { "from the one just before", line(), "c3", "c2", true },
        { "not from itself", line(), "c2", "c2", false },
        { "not backwards", line(), "c1", "c3", false },
        { "no later commit", line(), std::nullopt, "c1", false },
        { "no ancestor", line(), "c3", std::nullopt, false },
        { "a later commit missing from the store", line(), "c9", "c1", false },
        { "an ancestor off the line", line(), "c3", "c9", false },
        { "a missing commit on the way", { { "c2", "c1" }, { "c3", "c2" } }, "c3", "c0", false },
        { "a cycle holding the ancestor", cycle, "c3", "c1", true },
        { "a cycle without the ancestor ends", cycleAboveRoot, "c3", "c0", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_session.setStorage(std::make_shared<Session::Storage>());
        storeGraph(c.links, "c3");
        const auto id = [](const std::optional<std::string>& text) { return text ? std::optional<Commit::ID>(Commit::ID(*text)) : std::nullopt; };
        EXPECT_EQ(m_session.commit(id(c.later), id(c.ancestor)), c.descends);
    }
}

TEST_F(SessionHistory, ContextFillIsTheNewestExchangeOfTheCurrentConversation)
{
    // Input 30,000 + cache creation 10,000 + cache read 20,000 = 60,000: output does not count.
    const Message sixTenths = withUsage("m3", 30000, 5000, 10000, 20000);
    struct Case {
        const char* name;
        std::vector<Link> links;
        std::optional<std::string> current;
        std::optional<std::string> rollback;
        std::vector<Message> messages;
        std::optional<double> fill;
    };
    const Case cases[] = {
        { "the newest message with usage", line(), "c3", std::nullopt, { sixTenths }, 0.6 },
        { "an older message when the newest has none", line(), "c3", std::nullopt, { message("m3", "p1"), withUsage("m2", 5000, 0, 0, 0) },
            0.05 },
        { "no message with usage", line(), "c3", std::nullopt, { message("m3", "p1") }, std::nullopt },
        { "absent at a new conversation without usage",
            { { "c1", std::nullopt, "m1" }, { "c2", "c1", "m2", true }, { "c3", "c2", "m3" } }, "c3", std::nullopt,
            { withUsage("m1", 90000, 0, 0, 0) }, std::nullopt },
        { "the first exchange of a conversation counts",
            { { "c1", std::nullopt, "m1" }, { "c2", "c1", "m2", true }, { "c3", "c2", "m3" } }, "c3", std::nullopt,
            { withUsage("m2", 20000, 0, 0, 0), withUsage("m1", 90000, 0, 0, 0) }, 0.2 },
        { "past the whole context is not clamped", line(), "c3", std::nullopt, { withUsage("m3", 150000, 0, 0, 0) }, 1.5 },
        { "undone commits are skipped", line(), "c3", "c1", { sixTenths, withUsage("m1", 1000, 0, 0, 0) }, 0.01 },
        { "a cycle without usage", { { "c1", "c3", "m1" }, { "c2", "c1", "m2" }, { "c3", "c2", "m3" } }, "c3", std::nullopt, {},
            std::nullopt },
        { "a missing commit", { { "c2", "c1", "m2" }, { "c3", "c2", "m3" } }, "c3", std::nullopt, {}, std::nullopt },
        { "no current commit", line(), std::nullopt, std::nullopt, { sixTenths }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_session.setStorage(std::make_shared<Session::Storage>());
        storeGraph(c.links, c.current, c.rollback, c.messages);
        const auto fill = m_session.contextFill(ClassicProject::ID("p1"));
        ASSERT_EQ(fill.has_value(), c.fill.has_value());
        if (fill) {
            EXPECT_DOUBLE_EQ(*fill, *c.fill);
        }
    }
    EXPECT_EQ(m_session.contextFill(ClassicProject::ID("unknown")), std::nullopt);
}

TEST_F(SessionHistory, TotalUsageSumsTheWholeLineThroughThePendingChanges)
{
    // The rollback leaves c2 and c3 undone; their usage still counts.
    storeGraph(line(), "c3", "c1", { withUsage("m1", 1, 2, 3, 4), withUsage("m2", 10, 20, 30, 40), message("m3", "p1") });
    AIUsage pending { 100, 200, 300, 400, "sonnet_4_6" };
    const auto editing = m_session.addSpeculativeChanges(ClassicProject::ID("p1"),
        { ProjectOperation::createOrUpdateMessage(MessageID::verbatim("m3"), {}, Message::Role::assistant, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, pending) });
    // A pending edit of a stored message keeps the stored usage; only a new message brings its own.
    const AIUsage total = m_session.totalUsage(ClassicProject::ID("p1"));
    EXPECT_EQ(total, (AIUsage { 11, 22, 33, 44, std::nullopt }));

    m_session.removeSpeculativeChanges(editing);
    m_session.setStorage(std::make_shared<Session::Storage>());
    storeGraph(line(), "c3", std::nullopt, { withUsage("m1", 1, 2, 3, 4) });
    m_session.addSpeculativeChanges(ClassicProject::ID("p1"),
        { ProjectOperation::createOrUpdateMessage(MessageID::verbatim("m2"), {}, Message::Role::assistant, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, pending) });
    EXPECT_EQ(m_session.totalUsage(ClassicProject::ID("p1")), (AIUsage { 101, 202, 303, 404, std::nullopt }));
    EXPECT_EQ(m_session.totalUsage(ClassicProject::ID("unknown")), AIUsage {});
}

TEST_F(SessionHistory, MessagesOfAProjectAreThoseOfTheSameReference)
{
    Message agentMessage = message("a1", "p1");
    agentMessage.projectID = ProjectReference(AgentProject::ID("p1"));
    m_session.store({ message("m1", "p1"), message("m2", "p2"), agentMessage }, {}, {});
    m_session.addSpeculativeChanges(ClassicProject::ID("p1"),
        { ProjectOperation::createOrUpdateMessage(MessageID::verbatim("m9"), {}, Message::Role::assistant, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt) });
    std::vector<std::string> found;
    for (const Message& m : m_session.messages(ProjectReference(ClassicProject::ID("p1"))))
        found.push_back(m.id.base);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string> { "m1", "m9" }));
}

} // namespace vorlix::sessionHistoryTests
