#include "Service/Endpoints/MCPServerEndpoints.h"

#include "EndpointsIntegrationHarness.h"

using namespace vorlix;
using namespace vorlix::test;

namespace {

std::string serverJSON(const std::string& transport, const std::string& authKind, const std::string& extra = "")
{
    return R"({"id":"srv-1","slug":"linear","display_name":"Linear","transport":")" + transport
        + R"(","url":"https://mcp.linear.app/sse","auth_kind":")" + authKind + R"(","added_at":"2025-03-01T10:00:00Z")" + extra + "}";
}

MCPInstallInput linearInput()
{
    return MCPInstallInput { "linear", "Linear", UserMCPServer::Transport::sse, QUrl("https://mcp.linear.app/sse"), std::nullopt,
        std::nullopt, std::nullopt, std::nullopt };
}

constexpr const char* linearInputJSON
    = R"("slug":"linear","display_name":"Linear","transport":"sse","url":"https:\/\/mcp.linear.app\/sse")";

} // namespace

TEST_F(EndpointsIntegration, MCPServerCallsSendAndReadTheirRecords)
{
    run({
        { "list with lenient words",
            [](const Clients& c) -> Task<> {
                const auto servers = co_await mcpServers(c.authenticated());
                CO_ASSERT_EQ(servers.size(), 4u);
                EXPECT_EQ(servers[0].transport, UserMCPServer::Transport::sse);
                EXPECT_EQ(servers[0].authKind, MCPServer::AuthKind::oauth);
                EXPECT_EQ(servers[0].registryName, "app.linear/linear");
                EXPECT_FALSE(servers[0].iconURL);
                EXPECT_EQ(servers[1].transport, UserMCPServer::Transport::http); // "SSE" is not "sse"
                EXPECT_EQ(servers[1].authKind, MCPServer::AuthKind::static_);
                EXPECT_EQ(servers[2].authKind, MCPServer::AuthKind::none); // "bearer" is no kind it knows
                EXPECT_FALSE(servers[2].registryName);
                EXPECT_EQ(servers[3].transport, UserMCPServer::Transport::http);
                const UserMCPServer user = servers[0].userMCPServer();
                EXPECT_EQ(user.slug, "linear");
                EXPECT_EQ(user.addedAt, servers[0].addedAt);
            },
            "GET", "mcp/servers", std::nullopt,
            HttpResponse::json(200,
                R"({"servers":[)" + serverJSON("sse", "oauth", R"(,"registry_name":"app.linear/linear")") + ","
                    + serverJSON("SSE", "static") + "," + serverJSON("sse", "bearer", R"(,"registry_name":null)") + ","
                    + serverJSON("websocket", "none") + "]}") },
        { "resolved list without unknown transports",
            [](const Clients& c) -> Task<> {
                const auto servers = co_await resolvedMCPServers(c.authenticated());
                CO_ASSERT_EQ(servers.size(), 2u);
                EXPECT_EQ(servers[0].slug, "a");
                EXPECT_EQ(servers[0].headers.at("Authorization"), "Bearer mcp-secret");
                EXPECT_EQ(servers[1].slug, "c");
                EXPECT_EQ(servers[1].transport, UserMCPServer::Transport::http);
            },
            "GET", "mcp/servers/resolved", std::nullopt, HttpResponse::json(200, R"({"servers":[
              {"slug":"a","transport":"sse","url":"https://a.example/sse","headers":{"Authorization":"Bearer mcp-secret"}},
              {"slug":"b","transport":"SSE","url":"https://b.example/sse","headers":{}},
              {"slug":"c","transport":"http","url":"https://c.example/mcp","headers":{}}]})") },
        { "install begin, installed",
            [](const Clients& c) -> Task<> {
                const auto result = co_await beginMCPInstall(c.authenticated(), linearInput());
                const auto* installed = std::get_if<MCPInstallBeginResult::Installed>(&result.value);
                CO_ASSERT_TRUE(installed);
                EXPECT_EQ(installed->server.id, "srv-1");
            },
            "POST", "mcp/install/begin", std::string("{") + linearInputJSON + "}",
            HttpResponse::json(200, R"({"kind":"installed","server":)" + serverJSON("sse", "none") + "}") },
        { "install begin with every optional value, oauth",
            [](const Clients& c) -> Task<> {
                MCPInstallInput input = linearInput();
                input.registryName = "app.linear/linear";
                input.iconURL = QUrl("https://linear.app/icon.png");
                input.websiteURL = QUrl("https://linear.app");
                input.repositoryURL = QUrl("https://github.com/linear/mcp");
                const auto result = co_await beginMCPInstall(c.authenticated(), input);
                EXPECT_EQ(result, (MCPInstallBeginResult { MCPInstallBeginResult::OAuth { QUrl("https://linear.app/oauth?x=1") } }));
            },
            "POST", "mcp/install/begin",
            std::string("{") + linearInputJSON
                + R"(,"registry_name":"app.linear\/linear","icon_url":"https:\/\/linear.app\/icon.png","website_url":"https:\/\/linear.app","repository_url":"https:\/\/github.com\/linear\/mcp"})",
            HttpResponse::json(200, R"({"kind":"oauth","authorization_url":"https://linear.app/oauth?x=1"})") },
        { "install begin, header values needed",
            [](const Clients& c) -> Task<> {
                const auto result = co_await beginMCPInstall(c.authenticated(), linearInput());
                EXPECT_EQ(result, (MCPInstallBeginResult { MCPInstallBeginResult::StaticAuthRequired {} }));
            },
            "POST", "mcp/install/begin", std::string("{") + linearInputJSON + "}",
            HttpResponse::json(200, R"({"kind":"static_auth_required","server":)" + serverJSON("sse", "none") + "}") },
        { "static-auth install without headers",
            [](const Clients& c) -> Task<> {
                const std::map<std::string, std::string> none;
                const MCPServer server = co_await installMCPServerWithStaticAuth(c.authenticated(), linearInput(), none);
                EXPECT_EQ(server.authKind, MCPServer::AuthKind::static_);
            },
            "POST", "mcp/install/static-auth", std::string("{") + linearInputJSON + R"(,"headers":{}})",
            HttpResponse::json(200, R"({"server":)" + serverJSON("sse", "static") + "}") },
        { "static-auth install with a header",
            [](const Clients& c) -> Task<> {
                const std::map<std::string, std::string> headers { { "X-API-Key", "k-1" } };
                co_await installMCPServerWithStaticAuth(c.authenticated(), linearInput(), headers);
            },
            "POST", "mcp/install/static-auth", std::string("{") + linearInputJSON + R"(,"headers":{"X-API-Key":"k-1"}})",
            HttpResponse::json(200, R"({"server":)" + serverJSON("sse", "static") + "}") },
        { "re-authorisation of a server whose id needs escaping",
            [](const Clients& c) -> Task<> {
                EXPECT_EQ(co_await reauthenticateMCPServer(c.authenticated(), "srv/1"), QUrl("https://linear.app/oauth"));
            },
            "POST", "mcp/servers/srv%2F1/reauth", "{}", HttpResponse::json(200, R"({"authorization_url":"https://linear.app/oauth"})") },
    });
}

TEST_F(EndpointsIntegration, MCPAnswersThatDoNotFitFail)
{
    const struct {
        const char* name;
        EndpointCall call;
        HttpResponse answer;
        VorlixClientError::Case expected;
    } cases[] = {
        { "list without servers", [](const Clients& c) -> Task<> { co_await mcpServers(c.authenticated()); }, HttpResponse::json(200, "{}"),
            VorlixClientError::Case::decoding },
        { "server without added date", [](const Clients& c) -> Task<> { co_await mcpServers(c.authenticated()); },
            HttpResponse::json(200,
                R"({"servers":[{"id":"s","slug":"s","display_name":"S","transport":"http","url":"https://s.example","auth_kind":"none"}]})"),
            VorlixClientError::Case::decoding },
        { "installed without server", [](const Clients& c) -> Task<> { co_await beginMCPInstall(c.authenticated(), linearInput()); },
            HttpResponse::json(200, R"({"kind":"installed"})"), VorlixClientError::Case::unexpectedResponseType },
        { "oauth without URL", [](const Clients& c) -> Task<> { co_await beginMCPInstall(c.authenticated(), linearInput()); },
            HttpResponse::json(200, R"({"kind":"oauth"})"), VorlixClientError::Case::unexpectedResponseType },
        { "unknown kind", [](const Clients& c) -> Task<> { co_await beginMCPInstall(c.authenticated(), linearInput()); },
            HttpResponse::json(200, R"({"kind":"pending"})"), VorlixClientError::Case::decoding },
        { "re-authorisation without URL", [](const Clients& c) -> Task<> { co_await reauthenticateMCPServer(c.authenticated(), "srv-1"); },
            HttpResponse::json(200, "{}"), VorlixClientError::Case::decoding },
        { "re-authorisation of \"..\"", [](const Clients& c) -> Task<> { co_await reauthenticateMCPServer(c.authenticated(), ".."); },
            HttpResponse::json(200, R"({"authorization_url":"https://x.example"})"), VorlixClientError::Case::encoding },
    };
    for (const auto& c : cases) {
        const auto [error, requests] = failureOf(c.call, c.answer);
        EXPECT_EQ(error.errorCase(), c.expected) << c.name << ": " << error.description();
        if (c.expected == VorlixClientError::Case::encoding) {
            EXPECT_EQ(requests, 0u) << c.name;
        }
    }
    EXPECT_EQ(VorlixClientError::unexpectedResponseType().description(), "Unexpected response type");
}
