/*
 * Sends session actions from a signed-in client to a local HTTP server and checks the requests
 * that arrive, the values handed back and the effect on the shared display-name cache. The server
 * answers from a queue, so a test enqueues an answer before it awaits the call that uses it.
 * Deploy actions take a project reference, and its kind decides the route, the method and whether
 * anything is sent. The cache is reached through a shared accessor and not through the session, so
 * the test that looks at it first puts in a known entry.
 */
#include "Client/MCP/MCPServerDisplayNameCache.h"
#include "Client/Session/Session.h"

#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"

#include "SessionTestsSupport.h"

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::test;

namespace {

using Session = VorlixClient::Session;

std::string server(const std::string& slug, const std::string& name)
{
    return JSON({ { "id", "id-" + slug }, { "slug", slug }, { "display_name", name }, { "transport", "http" },
                    { "url", "https://" + slug + ".example" }, { "auth_kind", "none" }, { "added_at", "2025-03-01T10:00:00Z" } })
        .dump();
}

class SessionServiceActions : public ::testing::Test {
protected:
    // The order of these members matters, because they are initialised from top to bottom: the
    // client needs the port of a server that already exists, and the session is built on the
    // client.
    HttpTestServer m_server;
    VorlixClient m_client { VorlixClientEnvironment::makeLocal(m_server.port()), AnalyticsProduct::vorlix };
    Session m_session { m_client, "session-token", user("u1") };
};

// One reference of each kind. In the requests below only "c-1" or "a-7" shows up in the target;
// the "mac-2" identity does not.
const ProjectReference classic { ClassicProjectID("c-1") };
const ProjectReference remote { ProjectReference::Remote { AgentProjectID("a-7"), ServerIdentity::Bonjour { "mac-2" } } };

} // namespace

TEST_F(SessionServiceActions, DeployActionsGoByTheProjectReference)
{
    struct Case {
        const char* name;
        std::function<Task<>(Session&)> call;
        std::optional<std::string> method; // none: nothing may be sent
        std::string target;
        std::string body;
    };
    // One answer serves for each call that sends something, also for those whose result is not
    // looked at.
    const std::string empty = R"({"deploy_app":null,"builds":[]})";
    const Case cases[] = {
        { "classic project fetched with GET",
            [](Session& s) -> Task<> { co_await s.fetchDeployProject(classic); }, "GET", "/deploy/project/c-1", "" },
        { "remote project fetched by its agent project",
            [](Session& s) -> Task<> { co_await s.fetchDeployProject(remote); }, "POST", "/deploy/get-project/a-7", R"({"project_version":2})" },
        { "a classic build report sends nothing",
            [](Session& s) -> Task<> { co_await s.reportBuild(classic, "1.0", 3, "completed", std::nullopt, std::nullopt); }, std::nullopt, "", "" },
        { "a remote build report",
            [](Session& s) -> Task<> { co_await s.reportBuild(remote, "1.0", 3, "failed", "boom", std::nullopt); }, "POST",
            "/deploy/report-build/a-7", R"({"project_version":2,"version":"1.0","build_number":3,"status":"failed","error_description":"boom"})" },
        { "classic deletion is a DELETE", [](Session& s) -> Task<> { co_await s.deleteDeployProject(classic); }, "DELETE", "/deploy/project/c-1",
            "" },
        { "GitHub unlinking", [](Session& s) -> Task<> { co_await s.disconnectGitHub(); }, "DELETE", "/github", "" },
        { "MCP server removal by one segment", [](Session& s) -> Task<> { co_await s.removeMCPServer("a/b"); }, "DELETE", "/mcp/servers/a%2Fb",
            "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests add up over the loop, so the count taken here is also the index of the request
        // this case is about to send.
        const auto before = m_server.requestCount();
        // An answer is queued only if it will be used. One left over from the classic build report
        // would be served to the next case.
        if (c.method)
            m_server.enqueue(HttpResponse::json(200, empty));
        awaitTask(c.call(m_session));
        // The call must still finish normally when it sends nothing: awaitTask above would rethrow
        // an error.
        if (!c.method) {
            EXPECT_EQ(m_server.requestCount(), before);
            continue;
        }
        // An ASSERT, since request(before) below exists only if exactly this one request has
        // arrived.
        ASSERT_EQ(m_server.requestCount(), before + 1);
        const HttpRequest& request = m_server.request(before);
        EXPECT_EQ(request.method, *c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("Authorization"), "Bearer session-token");
    }
    // A slash can be escaped, but ".." as a segment means the parent path: /mcp/servers/.. is
    // /mcp. The call therefore fails without sending anything.
    EXPECT_THROW(awaitTask(m_session.removeMCPServer("..")), VorlixClientError);
    // Seven cases less the classic build report make six; the refused removal adds none.
    EXPECT_EQ(m_server.requestCount(), 6u);
}

TEST_F(SessionServiceActions, MCPServerListReplacesTheDisplayNameCache)
{
    auto& cache = MCPServerDisplayNameCache::shared();
    // This entry is not in the list served next, so its absence afterwards shows that the names
    // are replaced and not merged.
    cache.setDisplayNames({ { "old", "Old" } });
    // The slug "linear" comes twice. The returned list keeps both records, three in all, while the
    // cache holds one name for a slug and the later one wins.
    m_server.enqueue(HttpResponse::json(200, R"({"servers":[)" + server("linear", "Linear") + "," + server("notion", "Notion") + ","
                                                 + server("linear", "Linear 2") + "]}"));
    EXPECT_EQ(awaitTask(m_session.mcpServers()).size(), 3u);
    EXPECT_EQ(cache.displayName("linear"), "Linear 2");
    EXPECT_EQ(cache.displayName("notion"), "Notion");
    EXPECT_EQ(cache.displayName("old"), std::nullopt);

    // A failed fetch leaves the names of the last good one in place.
    m_server.enqueue(HttpResponse::json(500, R"({"message":"down","status":"error"})"));
    EXPECT_THROW(awaitTask(m_session.mcpServers()), VorlixClientError);
    EXPECT_EQ(cache.displayName("notion"), "Notion");

    // An empty list is a good answer, unlike the failure above, and so it clears the cache.
    m_server.enqueue(HttpResponse::json(200, R"({"servers":[]})"));
    EXPECT_TRUE(awaitTask(m_session.mcpServers()).empty());
    EXPECT_EQ(cache.displayName("linear"), std::nullopt);
}

TEST_F(SessionServiceActions, GitHubAnswersAreHandedBackAsSent)
{
    // The spaces around "s-1" must survive: the state is handed back untrimmed.
    m_server.enqueue(HttpResponse::json(200, R"({"authorize_url":"https://github.com/login?x=1","state":" s-1 "})"));
    const auto [url, state] = awaitTask(m_session.startGitHubInstall());
    EXPECT_EQ(url, QUrl("https://github.com/login?x=1"));
    EXPECT_EQ(state, " s-1 ");
    EXPECT_EQ(m_server.request(0).target, "/github/install/start");

    // A null account is a regular answer and reads as no value, not as a decoding error.
    m_server.enqueue(HttpResponse::json(200, R"({"account":null})"));
    EXPECT_EQ(awaitTask(m_session.gitHubAccount()), std::nullopt);
}
