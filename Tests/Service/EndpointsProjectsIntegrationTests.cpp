#include "Service/Endpoints/AgentProjectEndpoints.h"

#include "EndpointsIntegrationHarness.h"

namespace vorlix::endpointsProjectsIntegrationTests {

using namespace vorlix;
using namespace vorlix::test;

namespace {

constexpr const char* agentProjectJSON
    = R"({"id":"a-1","name":"Weather","created_at":"2025-03-01T10:00:00Z","updated_at":"2025-03-02T10:00:00.125Z"})";

std::string projectAnswer()
{
    return std::string(R"({"project":)") + agentProjectJSON + "}";
}

void expectProject(const AgentProject& project)
{
    EXPECT_EQ(project.id.base, "a-1");
    EXPECT_EQ(project.name, "Weather");
}

} // namespace

TEST_F(EndpointsIntegration, AgentProjectCallsSendAndReadTheirRecords)
{
    const AgentProjectID id("a-1");
    run({
        { "list",
            [](const Clients& c) -> Task<> {
                const auto projects = co_await agentProjects(c.authenticated());
                CO_ASSERT_EQ(projects.size(), 2u);
                EXPECT_EQ(projects[1].name, "Weather");
            },
            "GET", "projects/v2", std::nullopt,
            HttpResponse::json(200, std::string(R"({"projects":[)") + agentProjectJSON + "," + agentProjectJSON + "]}") },
        { "empty list", [](const Clients& c) -> Task<> { EXPECT_TRUE((co_await agentProjects(c.authenticated())).empty()); }, "GET",
            "projects/v2", std::nullopt, HttpResponse::json(200, R"({"projects":[]})") },
        { "creation with a name only",
            [](const Clients& c) -> Task<> { expectProject(co_await createAgentProject(c.authenticated(), std::nullopt, "Weather")); },
            "POST", "projects/v2", R"({"name":"Weather"})", HttpResponse::json(200, projectAnswer()) },
        { "creation as a GitHub import",
            [](const Clients& c) -> Task<> {
                const GitHubImport::CreateRequest source { "ada/weather", 77, std::nullopt, "main" };
                expectProject(co_await createAgentProject(c.authenticated(), AgentProjectID("a-1"), "Weather", source));
            },
            "POST", "projects/v2",
            R"({"id":"a-1","name":"Weather","github_import":{"repo_slug":"ada\/weather","installation_id":77,"default_branch":"main"}})",
            HttpResponse::json(200, projectAnswer()) },
        { "update with nothing to change",
            [=](const Clients& c) -> Task<> { expectProject(co_await updateAgentProject(c.authenticated(), id, std::nullopt)); }, "PATCH",
            "projects/v2/a-1", "{}", HttpResponse::json(200, projectAnswer()) },
        { "update of the name only", [=](const Clients& c) -> Task<> { co_await updateAgentProject(c.authenticated(), id, "Rain"); },
            "PATCH", "projects/v2/a-1", R"({"name":"Rain"})", HttpResponse::json(200, projectAnswer()) },
        { "update of the branches",
            [=](const Clients& c) -> Task<> { co_await updateAgentProject(c.authenticated(), id, std::nullopt, "feature", "main"); },
            "PATCH", "projects/v2/a-1", R"({"github_branch":"feature","github_default_branch":"main"})",
            HttpResponse::json(200, projectAnswer()) },
        { "deletion", [=](const Clients& c) -> Task<> { co_await deleteAgentProject(c.authenticated(), id); }, "DELETE", "projects/v2/a-1",
            std::nullopt, HttpResponse::empty(200) },
        { "app icon at the top level of the body",
            [=](const Clients& c) -> Task<> {
                const AppIcon icon { AppIcon::MediaType::png, "iVBORw0KGgo=" };
                expectProject(co_await setAgentProjectAppIcon(c.authenticated(), id, icon));
            },
            "PUT", "projects/v2/a-1/app-icon", R"({"media_type":"image\/png","data":"iVBORw0KGgo="})",
            HttpResponse::json(200, projectAnswer()) },
        { "share link",
            [=](const Clients& c) -> Task<> {
                const QUrl url = co_await shareAgentProject(c.authenticated(), id);
                EXPECT_EQ(url, QUrl("https://elsewhere.example/s/abc"));
            },
            "POST", "projects/v2/a-1/share", "{}",
            HttpResponse::json(200, R"({"identifier":"abc","url":"https://elsewhere.example/s/abc","created_at":"yesterday"})") },
        { "remix without forcing a copy",
            [](const Clients& c) -> Task<> { expectProject(co_await remixAgentProject(c.authenticated(), "abc", false)); }, "POST",
            "share/abc/remix", R"({"force_copy":false})", HttpResponse::json(200, projectAnswer()) },
        { "first-run approval",
            [=](const Clients& c) -> Task<> { expectProject(co_await approveAgentProjectFirstRun(c.authenticated(), id)); }, "POST",
            "projects/v2/a-1/approve-first-run", "{}", HttpResponse::json(200, projectAnswer()) },
        { "share look-up of an identifier from a link",
            [](const Clients& c) -> Task<> {
                const auto share = co_await agentProjectShare(c.authenticated(), "abc/../x");
                EXPECT_EQ(share.projectName, "Weather");
                EXPECT_FALSE(share.appIcon);
            },
            "GET", "share/abc%2F..%2Fx", std::nullopt,
            HttpResponse::json(200, R"({"identifier":"abc","project_name":"Weather","created_at":"2025-03-01T10:00:00Z"})") },
    });
}

TEST_F(EndpointsIntegration, AgentProjectAnswersThatDoNotFitFail)
{
    const AgentProjectID id("a-1");
    runFailures({
        { "list without projects", [](const Clients& c) -> Task<> { co_await agentProjects(c.authenticated()); },
            HttpResponse::json(200, "{}"), std::nullopt },
        { "share answer with a numeric date", [=](const Clients& c) -> Task<> { co_await shareAgentProject(c.authenticated(), id); },
            HttpResponse::json(200, R"({"identifier":"abc","url":"https://x.example/s","created_at":5})"), std::nullopt },
        { "share answer with a link that is no URL", [=](const Clients& c) -> Task<> { co_await shareAgentProject(c.authenticated(), id); },
            HttpResponse::json(200, R"({"identifier":"abc","url":"http://exa mple.com/[x","created_at":"now"})"),
            VorlixClientError::serverError("Invalid URL returned from server") },
        { "share answer with an empty link", [=](const Clients& c) -> Task<> { co_await shareAgentProject(c.authenticated(), id); },
            HttpResponse::json(200, R"({"identifier":"abc","url":"","created_at":"now"})"),
            VorlixClientError::serverError("Invalid URL returned from server") },
        { "share look-up of a missing share", [](const Clients& c) -> Task<> { co_await agentProjectShare(c.authenticated(), "abc"); },
            HttpResponse::json(404, R"({"message":"No such share","status":"not_found"})"), VorlixClientError::notFound("No such share") },
    });
}

} // namespace vorlix::endpointsProjectsIntegrationTests
