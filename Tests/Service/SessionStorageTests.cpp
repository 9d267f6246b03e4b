/*
 * Sessions are created over a per-user project cache, and their store is then read and written
 * directly. The tests cover what a new session loads, how store() merges records, which setters
 * notify observers, and how the project reads include pending operations. A cache file must be in
 * place before makeSession runs, and both sides must use the same user identifier, u1. Counters
 * are attached after the initial filling, so they see only the writes under test.
 */
#include "Service/Session/Session.h"

#include "Support/TemporaryHome.h"

#include "SessionTestsSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vorlix::sessionStorageTests {

using namespace vorlix;
using namespace vorlix::test;

namespace {

using Session = VorlixClient::Session;

class SessionStorage : public ::testing::Test {
protected:
    VorlixClient m_client { VorlixClientEnvironment::local, AnalyticsProduct::vorlix };

    // Sessions are made on demand rather than held as a fixture member, so that a test can prepare
    // the cache first. Each one uses m_client and must be destroyed before the fixture is.
    std::unique_ptr<Session> makeSession(const std::string& userID = "u1")
    {
        return std::make_unique<Session>(m_client, "token", user(userID));
    }
};

} // namespace

TEST_F(SessionStorage, NewSessionFillsItsStoreFromTheProjectCache)
{
    struct Case {
        const char* name;
        // Writes the cache file before the session is made, or not.
        std::function<void()> prepare;
        // Listed in sorted order, because it is compared with the output of sortedKeys.
        std::vector<std::string> projects;
        // Only the first name is read, and it is matched against P1; an empty list skips that
        // check.
        std::vector<std::string> projectNames;
        std::vector<std::string> agentProjects;
    };
    const Case cases[] = {
        { "no file", [] {}, {}, {}, {} },
        { "two projects under one id: the later wins",
            [] {
                // Waiting for the background save matters: the session made next must find the
                // finished file. P1 is saved as "first" and then "second", so two keys and the
                // name "second" are expected.
                QCoro::waitFor(ProjectCache::make("u1")->saveInBackground({ project("P1", "first"), project("P2"), project("P1", "second") }, { agentProject("A1") }));
            },
            { "P1", "P2" }, { "second" }, { "A1" } },
        { "a file that does not decode",
            [] {
                // The directory may not exist yet, and opening the stream would not create it. The
                // stream is a temporary, so the text is flushed and closed by the end of its
                // statement, before the session reads it.
                const auto path = ProjectCache::make("u1")->fileURL();
                std::filesystem::create_directories(path.parent_path());
                std::ofstream(path) << "{\"classicProjects\":7}";
            },
            {}, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what an earlier case left for u1; otherwise the outcome would depend on the order
        // of the cases.
        ProjectCache::make("u1")->clear();
        c.prepare();
        const auto session = makeSession();
        EXPECT_EQ(sortedKeys(session->storage().projects().value()), c.projects);
        EXPECT_EQ(sortedKeys(session->agentProjects()), c.agentProjects);
        if (!c.projectNames.empty()) {
            EXPECT_EQ(session->storage().projects().value().at(ClassicProjectID("P1")).name, c.projectNames[0]);
        }
        // The cache brings in projects only, so these stay empty even in the case where projects
        // were loaded.
        EXPECT_TRUE(session->storage().messages().value().empty());
        EXPECT_TRUE(session->storage().commits().value().empty());
        EXPECT_FALSE(session->storage().messageUsageCache().value());
    }
}

TEST_F(SessionStorage, StoreMergesByIdentifierAndKeepsTheStoredEndOfTurn)
{
    // The expected flag is the stored one in each case, whatever arrives.
    struct Case {
        const char* name;
        bool storedEndTurn;
        bool incomingEndTurn;
    };
    const Case cases[] = {
        { "stored ended, arriving open", true, false },
        { "stored open, arriving ended", false, true },
        { "both ended", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = makeSession();
        Message stored = message("M1", "P1", "old");
        stored.endTurn = c.storedEndTurn;
        session->store({ stored, message("M2", "P1") }, { commit("C1", "P1") }, { project("P1", "old") });

        ChangeCounter messageChanges(session->storage().messages().changes());
        ChangeCounter commitChanges(session->storage().commits().changes());
        ChangeCounter projectChanges(session->storage().projects().changes());
        Message incoming = message("M1", "P1", "new");
        incoming.endTurn = c.incomingEndTurn;
        incoming.requestID = "r1";
        session->store({ incoming, message("M3", "P1") }, { commit("C2", "P1") }, { project("P1", "new") });

        const auto& messages = session->storage().messages().value();
        EXPECT_EQ(sortedKeys(messages), (std::vector<std::string> { "M1", "M2", "M3" }));
        // The new text and request identifier come from the arriving message, the flag from the
        // stored one: stored true with arriving false gives true, and stored false with arriving
        // true gives false.
        Message expected = incoming;
        expected.endTurn = c.storedEndTurn;
        EXPECT_EQ(messages.at(MessageID::verbatim("M1")), expected);
        EXPECT_EQ(sortedKeys(session->storage().commits().value()), (std::vector<std::string> { "C1", "C2" }));
        EXPECT_EQ(session->storage().projects().value().at(ClassicProjectID("P1")).name, "new");
        // One change per element written.
        EXPECT_EQ(messageChanges.count(), 2u);
        EXPECT_EQ(commitChanges.count(), 1u);
        EXPECT_EQ(projectChanges.count(), 1u);

        // Storing nothing must notify nobody, so the sum stays at 2 + 1 + 1 = 4.
        session->store({}, {}, {});
        EXPECT_EQ(messageChanges.count() + commitChanges.count() + projectChanges.count(), 4u);
    }
}

TEST_F(SessionStorage, AssigningAnEqualValueTellsNobodyExceptForAgentProjects)
{
    const auto session = makeSession();
    auto& store = session->storage();
    store.setProjects({ { ClassicProjectID("P1"), project("P1") } });
    store.setAgentProjects({ { AgentProjectID("A1"), agentProject("A1") } });
    ChangeCounter projects(store.projects().changes());
    ChangeCounter agentProjects(store.agentProjects().changes());
    ChangeCounter storage(session->storageChanges());

    // Equal content in a freshly built map: the projects setter stays silent, while the agent
    // projects setter reports a change even so.
    store.setProjects({ { ClassicProjectID("P1"), project("P1") } });
    store.setAgentProjects({ { AgentProjectID("A1"), agentProject("A1") } });
    EXPECT_EQ(projects.count(), 0u);
    EXPECT_EQ(agentProjects.count(), 1u);

    // A copy put back is another store: readers of the storage are told, and it holds the values.
    const auto copy = store.copy();
    // Emptied after the copy was taken, so finding P1 again below shows that the copy does not
    // share its values with the original.
    store.setProjects({});
    session->setStorage(copy);
    EXPECT_EQ(storage.count(), 1u);
    EXPECT_EQ(sortedKeys(session->storage().projects().value()), std::vector<std::string> { "P1" });
    // The same storage assigned twice is not a change, so the count stays at 1.
    session->setStorage(copy);
    EXPECT_EQ(storage.count(), 1u);
}

TEST_F(SessionStorage, SortedProjectsAndNonLearnProjectsReadThePendingView)
{
    const auto session = makeSession();
    EXPECT_FALSE(session->hasNonLearnProject());
    // Stored with the older update time first, while the expected order is the most recently
    // updated first: 11:00 before 10:00. The creation times are equal and cannot decide it.
    session->store({}, {}, { project("early", "a", "2025-03-02T10:00:00Z", "learn"), project("late", "b", "2025-03-02T11:00:00Z", "learn") });
    EXPECT_FALSE(session->hasNonLearnProject());
    std::vector<std::string> order;
    for (const auto& p : session->sortedProjects())
        order.push_back(p.id.base);
    EXPECT_EQ(order, (std::vector<std::string> { "late", "early" }));

    session->addSpeculativeChanges(ClassicProjectID("early"), { ProjectOperation::setCurrentCommit(CommitID("C7")) });
    // "early" is still last, so a pending commit shows in the sorted list without moving its
    // project.
    EXPECT_EQ(session->sortedProjects().back().currentCommitID, CommitID("C7"));
    // One project of another kind is enough to turn the answer, even with two learn projects
    // beside it.
    session->store({}, {}, { project("gift", "c", "2025-03-02T09:00:00Z", "gift_card") });
    EXPECT_TRUE(session->hasNonLearnProject());
}

} // namespace vorlix::sessionStorageTests
