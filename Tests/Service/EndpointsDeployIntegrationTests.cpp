#include "Service/Endpoints/DeployEndpoints.h"

#include "EndpointsIntegrationHarness.h"

using namespace vorlix;
using namespace vorlix::test;

namespace {

constexpr const char* deployAppJSON = R"({"id":"app-1","bundle_id":"com.example.app","asc_id":null})";
constexpr const char* deployBuildJSON
    = R"({"id":"b-1","deploy_app_id":"app-1","version":"1.0","build_number":3,"status":"completed","created_at":"2025-03-01T10:00:00.5Z"})";
constexpr const char* signingJSON = R"({"certificate":{"p12_base64":"AAAA","password":"pw","identity_name":"Apple Development"},
    "profile":{"mobileprovision_base64":"BBBB","uuid":"u-1","team_id":"T1"},"bundle_id":"com.example.app"})";
constexpr const char* appStoreAccountJSON = R"({"id":"acc-1","username":"ada","first_name":"Ada","last_name":"L"})";

} // namespace

TEST_F(EndpointsIntegration, DeployCallsTakeTheFormOfTheProject)
{
    const ProjectReference classic = ProjectReference(ClassicProjectID("c-1"));
    const ProjectReference agent = ProjectReference(AgentProjectID("a-1"));
    const ProjectReference remote
        = ProjectReference(ProjectReference::Remote { AgentProjectID("a-2"), ServerIdentity(ServerIdentity::Bonjour { "mac-2" }) });
    const std::string deployAnswer = std::string(R"({"deploy_app":)") + deployAppJSON + R"(,"builds":[)" + deployBuildJSON + "]}";
    auto expectApp = [](const DeployApp& app) { EXPECT_EQ(app.bundleID, "com.example.app"); };
    run({
        { "classic deploy record",
            [=](const Clients& c) -> Task<> {
                const auto project = co_await fetchDeployProject(c.authenticated(), classic);
                CO_ASSERT_TRUE(project.deployApp);
                CO_ASSERT_EQ(project.builds.size(), 1u);
                EXPECT_EQ(project.builds[0].buildNumber, 3);
            },
            "GET", "deploy/project/c-1", std::nullopt, HttpResponse::json(200, deployAnswer) },
        { "agent deploy record without an app",
            [=](const Clients& c) -> Task<> {
                const auto project = co_await fetchDeployProject(c.authenticated(), agent);
                EXPECT_FALSE(project.deployApp);
                EXPECT_TRUE(project.builds.empty());
            },
            "POST", "deploy/get-project/a-1", R"({"project_version":2})", HttpResponse::json(200, R"({"deploy_app":null,"builds":[]})") },
        { "classic app creation",
            [=](const Clients& c) -> Task<> { expectApp(co_await createDeployApp(c.authenticated(), classic, "com.example.app")); }, "POST",
            "deploy/project/c-1", R"({"bundle_id":"com.example.app"})", HttpResponse::json(200, deployAnswer) },
        { "remote app creation",
            [=](const Clients& c) -> Task<> { expectApp(co_await createDeployApp(c.authenticated(), remote, "com.example.app")); }, "POST",
            "deploy/project/a-2", R"({"bundle_id":"com.example.app","project_version":2})", HttpResponse::json(200, deployAnswer) },
        { "classic connect", [=](const Clients& c) -> Task<> { expectApp(co_await connectDeployProject(c.authenticated(), classic)); },
            "POST", "deploy/connect-project/c-1", "{}", HttpResponse::json(200, deployAnswer) },
        { "agent connect", [=](const Clients& c) -> Task<> { expectApp(co_await connectDeployProject(c.authenticated(), agent)); }, "POST",
            "deploy/connect-project/a-1", R"({"project_version":2})", HttpResponse::json(200, deployAnswer) },
        { "classic connect to an existing app",
            [=](const Clients& c) -> Task<> {
                expectApp(co_await connectExistingApp(c.authenticated(), classic, "asc-9", "com.example.app", "App"));
            },
            "POST", "deploy/connect-project-existing/c-1", R"({"id":"asc-9","bundle_id":"com.example.app","name":"App"})",
            HttpResponse::json(200, deployAnswer) },
        { "agent connect to an existing app",
            [=](const Clients& c) -> Task<> {
                expectApp(co_await connectExistingApp(c.authenticated(), agent, "asc-9", "com.example.app", "App"));
            },
            "POST", "deploy/connect-project-existing/a-1",
            R"({"id":"asc-9","bundle_id":"com.example.app","name":"App","project_version":2})", HttpResponse::json(200, deployAnswer) },
        { "classic TestFlight request", [=](const Clients& c) -> Task<> { co_await requestTestFlight(c.authenticated(), classic); }, "POST",
            "deploy/request-testflight/c-1", "{}", HttpResponse::empty(200) },
        { "agent TestFlight request", [=](const Clients& c) -> Task<> { co_await requestTestFlight(c.authenticated(), agent); }, "POST",
            "deploy/request-testflight/a-1", R"({"project_version":2})", HttpResponse::empty(200) },
        { "classic deploy record deletion", [=](const Clients& c) -> Task<> { co_await deleteDeployProject(c.authenticated(), classic); },
            "DELETE", "deploy/project/c-1", std::nullopt, HttpResponse::empty(200) },
        { "agent deploy record deletion", [=](const Clients& c) -> Task<> { co_await deleteDeployProject(c.authenticated(), agent); },
            "POST", "deploy/delete-project/a-1", R"({"project_version":2})", HttpResponse::json(200, "true") },
        { "classic distribution signing",
            [=](const Clients& c) -> Task<> {
                const auto credentials = co_await fetchDistributionSigning(c.authenticated(), classic);
                EXPECT_EQ(credentials.profile.teamID, "T1");
            },
            "POST", "deploy/distribution-signing/c-1", "{}", HttpResponse::json(200, signingJSON) },
        { "agent distribution signing", [=](const Clients& c) -> Task<> { co_await fetchDistributionSigning(c.authenticated(), agent); },
            "POST", "deploy/distribution-signing/a-1", R"({"project_version":2})", HttpResponse::json(200, signingJSON) },
        { "development signing",
            [](const Clients& c) -> Task<> {
                const auto credentials = co_await fetchDevelopmentSigning(c.authenticated(), "UDID-1", "Ada's iPhone");
                EXPECT_EQ(credentials.certificate.identityName, "Apple Development");
            },
            "POST", "deploy/development-signing", R"({"device_udid":"UDID-1","device_name":"Ada's iPhone"})",
            HttpResponse::json(200, signingJSON) },
        { "build report with only the required values",
            [=](const Clients& c) -> Task<> {
                co_await reportBuild(c.authenticated(), agent, "1.0", std::nullopt, "failed", std::nullopt, std::nullopt);
            },
            "POST", "deploy/report-build/a-1", R"({"project_version":2,"version":"1.0","status":"failed"})" },
        { "build report with every value",
            [=](const Clients& c) -> Task<> {
                co_await reportBuild(c.authenticated(), remote, "1.0", 7, "failed", "Signing failed", "2025-03-01T10:00:00Z");
            },
            "POST", "deploy/report-build/a-2",
            R"({"project_version":2,"version":"1.0","build_number":7,"status":"failed","error_description":"Signing failed","started_at":"2025-03-01T10:00:00Z"})" },
        { "linked App Store account",
            [](const Clients& c) -> Task<> {
                const auto account = co_await appStoreAccount(c.authenticated());
                CO_ASSERT_TRUE(account);
                EXPECT_EQ(account->firstName, "Ada");
            },
            "GET", "deploy/me", std::nullopt,
            HttpResponse::json(200, std::string(R"({"app_store_account":)") + appStoreAccountJSON + "}") },
        { "no linked App Store account", [](const Clients& c) -> Task<> { EXPECT_FALSE(co_await appStoreAccount(c.authenticated())); },
            "GET", "deploy/me", std::nullopt, HttpResponse::empty(200) },
        { "App Store account connection",
            [](const Clients& c) -> Task<> {
                const auto account = co_await connectAppStoreAccount(c.authenticated(), "KEY", "ISSUER", "-----BEGIN PRIVATE KEY-----");
                EXPECT_EQ(account.username, "ada");
            },
            "POST", "deploy/connect", R"({"key_id":"KEY","issuer_id":"ISSUER","key_data":"-----BEGIN PRIVATE KEY-----"})",
            HttpResponse::json(200, std::string(R"({"app_store_account":)") + appStoreAccountJSON + "}") },
        { "App Store account disconnection", [](const Clients& c) -> Task<> { co_await disconnectAppStoreAccount(c.authenticated()); },
            "DELETE", "deploy/me", std::nullopt },
        { "deployable apps from a top-level array",
            [](const Clients& c) -> Task<> {
                const auto apps = co_await deployableApps(c.authenticated());
                CO_ASSERT_EQ(apps.size(), 1u);
                EXPECT_EQ(apps[0].bundleId, "com.example.app");
                EXPECT_TRUE(apps[0].hasDeployApp);
            },
            "GET", "deploy/apps", std::nullopt,
            HttpResponse::json(200, R"([{"has_deploy_app":true,"id":"asc-9","bundleId":"com.example.app","name":"App"}])") },
    });
}

TEST_F(EndpointsIntegration, ReportingAClassicBuildSendsNothing)
{
    HttpTestServer server;
    Clients clients(server);
    awaitTask(
        reportBuild(clients.authenticated(), ProjectReference(ClassicProjectID("c-1")), "1.0", 1, "completed", std::nullopt, std::nullopt));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(EndpointsIntegration, DeployAnswersMissingWhatTheCallNeedsFailToDecode)
{
    runFailures({
        { "app creation without builds",
            [](const Clients& c) -> Task<> {
                const ProjectReference project(ClassicProjectID("c"));
                co_await createDeployApp(c.authenticated(), project, "b");
            },
            HttpResponse::json(200, std::string(R"({"deploy_app":)") + deployAppJSON + "}") },
        { "connection with a null app",
            [](const Clients& c) -> Task<> {
                const ProjectReference project(AgentProjectID("a"));
                co_await connectDeployProject(c.authenticated(), project);
            },
            HttpResponse::json(200, R"({"deploy_app":null,"builds":[]})") },
        { "deploy record without builds",
            [](const Clients& c) -> Task<> {
                const ProjectReference project(ClassicProjectID("c"));
                co_await fetchDeployProject(c.authenticated(), project);
            },
            HttpResponse::json(200, R"({"deploy_app":null})") },
        { "build of an unknown status",
            [](const Clients& c) -> Task<> {
                const ProjectReference project(ClassicProjectID("c"));
                co_await fetchDeployProject(c.authenticated(), project);
            },
            HttpResponse::json(200,
                R"({"builds":[{"id":"b","deploy_app_id":"a","version":"1","build_number":1,"status":"queued","created_at":"2025-03-01T10:00:00Z"}]})") },
        { "account connection without account",
            [](const Clients& c) -> Task<> { co_await connectAppStoreAccount(c.authenticated(), "k", "i", "d"); },
            HttpResponse::json(200, "{}") },
    });
}
