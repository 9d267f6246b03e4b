#include "Service/Endpoints/AgentProjectEndpoints.h"
#include "Service/Endpoints/ClassicProjectEndpoints.h"
#include "Service/Endpoints/DeployEndpoints.h"
#include "Service/Endpoints/LoginRequestEndpoints.h"
#include "Service/Endpoints/MCPServerEndpoints.h"

#include "EndpointsIntegrationHarness.h"

using namespace vorlix;
using namespace vorlix::test;

namespace {

// One call that puts an identifier from outside into its path, between `prefix` and `suffix`.
struct PathCase {
    const char* name;
    std::function<Task<>(const Clients&, std::string)> call;
    std::string prefix;
    std::string suffix;
};

ProjectReference classic(std::string id)
{
    return ProjectReference(ClassicProjectID(std::move(id)));
}

ProjectReference agent(std::string id)
{
    return ProjectReference(AgentProjectID(std::move(id)));
}

const std::vector<PathCase>& pathCases()
{
    static const std::vector<PathCase> cases {
        { "agent project update",
            [](const Clients& c, std::string id) -> Task<> { co_await updateAgentProject(c.authenticated(), AgentProjectID(id), "n"); },
            "projects/v2/", "" },
        { "agent project deletion",
            [](const Clients& c, std::string id) -> Task<> { co_await deleteAgentProject(c.authenticated(), AgentProjectID(id)); },
            "projects/v2/", "" },
        { "agent project icon",
            [](const Clients& c, std::string id) -> Task<> {
                const AppIcon icon { AppIcon::MediaType::png, "AA==" };
                co_await setAgentProjectAppIcon(c.authenticated(), AgentProjectID(id), icon);
            },
            "projects/v2/", "/app-icon" },
        { "agent project share link",
            [](const Clients& c, std::string id) -> Task<> { co_await shareAgentProject(c.authenticated(), AgentProjectID(id)); },
            "projects/v2/", "/share" },
        { "agent project first-run approval",
            [](const Clients& c, std::string id) -> Task<> { co_await approveAgentProjectFirstRun(c.authenticated(), AgentProjectID(id)); },
            "projects/v2/", "/approve-first-run" },
        { "agent share remix", [](const Clients& c, std::string id) -> Task<> { co_await remixAgentProject(c.authenticated(), id, true); },
            "share/", "/remix" },
        { "agent share look-up", [](const Clients& c, std::string id) -> Task<> { co_await agentProjectShare(c.authenticated(), id); },
            "share/", "" },
        { "classic remix",
            [](const Clients& c, std::string id) -> Task<> { co_await remixProject(c.authenticated(), ClassicProjectID(id)); }, "projects/",
            "/remix" },
        { "classic shared-link remix",
            [](const Clients& c, std::string id) -> Task<> { co_await remixSharedProject(c.authenticated(), id); }, "go/", "/remix" },
        { "classic duplicate",
            [](const Clients& c, std::string id) -> Task<> { co_await duplicateProject(c.authenticated(), ClassicProjectID(id)); },
            "projects/", "/duplicate" },
        { "classic learn",
            [](const Clients& c, std::string id) -> Task<> { co_await learnProject(c.authenticated(), ClassicProjectID(id)); }, "projects/",
            "/learn" },
        { "classic share link",
            [](const Clients& c, std::string id) -> Task<> { co_await shareURL(c.authenticated(), ClassicProjectID(id)); }, "projects/",
            "/share" },
        { "classic icon removal",
            [](const Clients& c, std::string id) -> Task<> { co_await deleteAppIcon(c.authenticated(), ClassicProjectID(id)); },
            "projects/", "/app-icon" },
        { "login request",
            [](const Clients& c, std::string id) -> Task<> { co_await loginRequest(c.authenticated(), LoginRequest::ID(id)); },
            "users/login-requests/", "" },
        { "login request approval",
            [](const Clients& c, std::string id) -> Task<> { co_await verifyLoginRequest(c.authenticated(), LoginRequest::ID(id)); },
            "users/login-requests/", "/verify" },
        { "classic deploy record",
            [](const Clients& c, std::string id) -> Task<> { co_await fetchDeployProject(c.authenticated(), classic(id)); },
            "deploy/project/", "" },
        { "agent deploy record",
            [](const Clients& c, std::string id) -> Task<> { co_await fetchDeployProject(c.authenticated(), agent(id)); },
            "deploy/get-project/", "" },
        { "deploy app creation",
            [](const Clients& c, std::string id) -> Task<> { co_await createDeployApp(c.authenticated(), agent(id), "b"); },
            "deploy/project/", "" },
        { "deploy connection",
            [](const Clients& c, std::string id) -> Task<> { co_await connectDeployProject(c.authenticated(), classic(id)); },
            "deploy/connect-project/", "" },
        { "deploy connection to an existing app",
            [](const Clients& c, std::string id) -> Task<> { co_await connectExistingApp(c.authenticated(), agent(id), "a", "b", "n"); },
            "deploy/connect-project-existing/", "" },
        { "TestFlight request",
            [](const Clients& c, std::string id) -> Task<> { co_await requestTestFlight(c.authenticated(), classic(id)); },
            "deploy/request-testflight/", "" },
        { "classic deploy record deletion",
            [](const Clients& c, std::string id) -> Task<> { co_await deleteDeployProject(c.authenticated(), classic(id)); },
            "deploy/project/", "" },
        { "agent deploy record deletion",
            [](const Clients& c, std::string id) -> Task<> { co_await deleteDeployProject(c.authenticated(), agent(id)); },
            "deploy/delete-project/", "" },
        { "distribution signing",
            [](const Clients& c, std::string id) -> Task<> { co_await fetchDistributionSigning(c.authenticated(), agent(id)); },
            "deploy/distribution-signing/", "" },
        { "build report",
            [](const Clients& c, std::string id) -> Task<> {
                co_await reportBuild(c.authenticated(), agent(id), "1.0", std::nullopt, "failed", std::nullopt, std::nullopt);
            },
            "deploy/report-build/", "" },
        { "MCP server re-authorisation",
            [](const Clients& c, std::string id) -> Task<> { co_await reauthenticateMCPServer(c.authenticated(), id); }, "mcp/servers/",
            "/reauth" },
    };
    return cases;
}

} // namespace

// Identifiers come from links, from the service and from other hosts: each must stay one path
// segment of the resource it names, whatever characters it holds.
TEST_F(EndpointsIntegration, EveryIdentifierInAPathIsSentAsOneSegment)
{
    for (const PathCase& c : pathCases()) {
        SCOPED_TRACE(c.name);
        HttpTestServer server;
        Clients clients(server);
        server.enqueue(HttpResponse::json(404, R"({"message":"No such thing","status":"not_found"})"));
        try {
            awaitTask(c.call(clients, "a/b?c#d e%"));
            ADD_FAILURE() << "the call succeeded";
        } catch (const VorlixClientError& error) {
            EXPECT_EQ(error, VorlixClientError::notFound("No such thing"));
        }
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(server.request(0).target, "/" + c.prefix + "a%2Fb%3Fc%23d%20e%25" + c.suffix);
    }
}

TEST_F(EndpointsIntegration, IdentifiersThatNameAnotherResourceAreRefusedBeforeAnythingIsSent)
{
    for (const PathCase& c : pathCases()) {
        for (const char* id : { "", ".", ".." }) {
            SCOPED_TRACE(std::string(c.name) + " with \"" + id + "\"");
            HttpTestServer server;
            Clients clients(server);
            server.enqueue(HttpResponse::json(404, R"({"message":"No such thing","status":"not_found"})"));
            try {
                awaitTask(c.call(clients, id));
                ADD_FAILURE() << "the call succeeded";
            } catch (const VorlixClientError& error) {
                EXPECT_EQ(error.errorCase(), VorlixClientError::Case::encoding) << error.description();
            }
            EXPECT_EQ(server.requestCount(), 0u);
        }
    }
}
