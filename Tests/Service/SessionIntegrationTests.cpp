#include "Service/Session/Session.h"

#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"

#include "SessionTestsSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vorlix;
using namespace vorlix::test;

namespace {

using Session = VorlixClient::Session;

JSON arrayOf(std::initializer_list<JSON> elements)
{
    JSON array = JSON::array();
    for (const auto& element : elements)
        array.push_back(element);
    return array;
}

std::string projectList(std::initializer_list<JSON> projects)
{
    JSON answer = JSON::object();
    answer["projects"] = arrayOf(projects);
    return answer.dump();
}

std::string projectAnswer(const JSON& project, const JSON& contentProject, std::initializer_list<JSON> messages = {},
    std::initializer_list<JSON> commits = {})
{
    JSON content = JSON::object();
    content["messages"] = arrayOf(messages);
    content["commits"] = arrayOf(commits);
    content["project"] = contentProject;
    JSON answer = JSON::object();
    answer["project"] = project;
    answer["content"] = content;
    return answer.dump();
}

std::optional<ProjectCache::Contents> cached(const Session& session)
{
    return session.projectCache()->load();
}

// A session signed in on the in-process service, without going through sign-in.
class SessionIntegration : public ::testing::Test {
protected:
    HttpTestServer m_server;
    VorlixClient m_client { VorlixClientEnvironment::makeLocal(m_server.port()), AnalyticsProduct::vorlix };
    Session m_session { m_client, "session-token", user("u1") };
};

} // namespace

TEST_F(SessionIntegration, RefreshReplacesTheProjectsAndTellsOnlyOfARealChange)
{
    struct Case {
        const char* name;
        HttpResponse answer;
        std::vector<std::string> projects;
        std::size_t changes;
        bool fails = false;
    };
    const Case cases[] = {
        { "a list with a duplicate: the later wins", HttpResponse::json(200, projectList({ projectJSON("P1", "a"), projectJSON("P2"), projectJSON("P1", "b") })),
            { "P1", "P2" }, 1 },
        { "the same list again tells nobody", HttpResponse::json(200, projectList({ projectJSON("P1", "b"), projectJSON("P2") })), { "P1", "P2" }, 0 },
        { "a failure leaves everything", HttpResponse::json(500, R"({"message":"down","status":"error"})"), { "P1", "P2" }, 0, true },
        { "a project gone from the service goes", HttpResponse::json(200, projectList({ projectJSON("P2") })), { "P2" }, 1 },
        { "an empty list empties the projects", HttpResponse::json(200, projectList({})), {}, 1 },
    };
    m_session.store({ message("M1", "P1") }, {}, {});
    m_session.storage().setAgentProjects({ { AgentProjectID("A1"), agentProject("A1") } });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeCounter changes(m_session.storage().projects().changes());
        m_server.enqueue(c.answer);
        if (c.fails)
            EXPECT_THROW(awaitTask(m_session.refreshProjects()), VorlixClientError);
        else
            awaitTask(m_session.refreshProjects());
        const HttpRequest& request = m_server.requests().back();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/projects");
        EXPECT_EQ(request.header("Authorization"), "Bearer session-token");
        EXPECT_EQ(sortedKeys(m_session.storage().projects().value()), c.projects);
        EXPECT_EQ(changes.count(), c.changes);
        // The cache holds what the store holds, agent projects included.
        const auto file = cached(m_session);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->classicProjects.size(), c.projects.size());
        EXPECT_EQ(file->agentProjects.size(), 1u);
        EXPECT_EQ(m_session.storage().messages().value().size(), 1u);
    }
}

TEST_F(SessionIntegration, FetchAndCreateMergeTheTopLevelProject)
{
    m_server.enqueue(HttpResponse::json(200,
        projectAnswer(projectJSON("P1", "top"), projectJSON("P1", "inner"), { messageJSON("M1", "P1") }, { commitJSON("C1", "P1") })));
    awaitTask(m_session.fetchProject(ClassicProjectID("P/1")));
    EXPECT_EQ(m_server.request(0).target, "/projects/P%2F1");
    EXPECT_EQ(m_session.storage().projects().value().at(ClassicProjectID("P1")).name, "top");
    EXPECT_EQ(sortedKeys(m_session.storage().messages().value()), std::vector<std::string> { "M1" });
    EXPECT_EQ(sortedKeys(m_session.storage().commits().value()), std::vector<std::string> { "C1" });

    m_server.enqueue(HttpResponse::json(200, projectAnswer(projectJSON("P2", "created"), projectJSON("P9", "inner"))));
    EXPECT_EQ(awaitTask(m_session.createProject("My App")), ClassicProjectID("P2"));
    EXPECT_EQ(m_server.request(1).method, "POST");
    EXPECT_EQ(m_server.request(1).target, "/projects");
    EXPECT_EQ(m_server.request(1).body, R"({"name":"My App"})");
    EXPECT_EQ(sortedKeys(m_session.storage().projects().value()), (std::vector<std::string> { "P1", "P2" }));
    // Neither writes the cache.
    EXPECT_FALSE(cached(m_session));

    m_server.enqueue(HttpResponse::json(404, R"({"message":"gone","status":"error"})"));
    EXPECT_THROW(awaitTask(m_session.fetchProject(ClassicProjectID("P3"))), VorlixClientError);
    EXPECT_EQ(sortedKeys(m_session.storage().projects().value()), (std::vector<std::string> { "P1", "P2" }));
    // An identifier that cannot be one path segment sends nothing.
    EXPECT_THROW(awaitTask(m_session.fetchProject(ClassicProjectID(".."))), VorlixClientError);
    EXPECT_EQ(m_server.requestCount(), 3u);
}

TEST_F(SessionIntegration, DeletionRemovesFirstThenAsksTheService)
{
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        HttpResponse answer;
        std::optional<std::string> sent;
        std::vector<std::string> left;
        std::size_t changes;
        bool fails = false;
    };
    const Case cases[] = {
        { "nothing: nothing sent", {}, HttpResponse::json(200, "{}"), std::nullopt, { "P1", "P2", "P3" }, 0 },
        { "one stored and one unknown: both sent", { "P1", "X" }, HttpResponse::json(200, "{}"), R"({"ids":["P1","X"]})", { "P2", "P3" }, 2 },
        { "a failure does not bring them back", { "P2" }, HttpResponse::json(500, R"({"message":"no","status":"error"})"), R"({"ids":["P2"]})",
            { "P3" }, 1, true },
    };
    m_session.store({}, {}, { project("P1"), project("P2"), project("P3") });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = m_server.requestCount();
        ChangeCounter changes(m_session.storage().projects().changes());
        if (c.sent)
            m_server.enqueue(c.answer);
        std::vector<ClassicProjectID> ids;
        for (const auto& id : c.ids)
            ids.emplace_back(id);
        if (c.fails)
            EXPECT_THROW(awaitTask(m_session.deleteProjects(ids)), VorlixClientError);
        else
            awaitTask(m_session.deleteProjects(ids));
        EXPECT_EQ(sortedKeys(m_session.storage().projects().value()), c.left);
        EXPECT_EQ(changes.count(), c.changes);
        if (c.sent) {
            ASSERT_EQ(m_server.requestCount(), before + 1);
            EXPECT_EQ(m_server.request(before).target, "/projects/delete");
            EXPECT_EQ(m_server.request(before).body, *c.sent);
        } else {
            EXPECT_EQ(m_server.requestCount(), before);
        }
    }
}
