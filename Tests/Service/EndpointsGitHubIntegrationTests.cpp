#include "Service/Endpoints/GitHubEndpoints.h"

#include "EndpointsIntegrationHarness.h"

using namespace vorlix;
using namespace vorlix::test;

namespace {

constexpr const char* gitHubAccountJSON = R"({"login":"ada","avatar_url":"https://avatars.example.com/ada.png","installations":[
    {"id":77,"account_login":"ada","account_type":"User","repository_selection":"all"}]})";

std::string repositoryJSON(int id)
{
    return R"({"id":)" + std::to_string(id) + R"(,"owner":"ada","name":"r)" + std::to_string(id) + R"(","full_name":"ada/r)"
        + std::to_string(id) + R"(","default_branch":"main","clone_url":"https://github.com/ada/r.git","is_private":false,)"
        + R"("updated_at":"2025-03-01T10:00:00Z"})";
}

std::string repositoryPageJSON(int first, int count, std::optional<int> nextPage)
{
    std::string repos;
    for (int i = 0; i < count; ++i)
        repos += (i ? "," : "") + repositoryJSON(first + i);
    return R"({"repos":[)" + repos + "]" + (nextPage ? R"(,"next_page":)" + std::to_string(*nextPage) : std::string()) + "}";
}

} // namespace

TEST_F(EndpointsIntegration, GitHubCallsSendAndReadTheirRecords)
{
    run({
        { "linked account",
            [](const Clients& c) -> Task<> {
                const auto account = co_await gitHubAccount(c.authenticated());
                CO_ASSERT_TRUE(account);
                EXPECT_EQ(account->login, "ada");
                CO_ASSERT_EQ(account->installations.size(), 1u);
                EXPECT_EQ(account->installations[0].id, 77);
            },
            "GET", "github/account", std::nullopt, HttpResponse::json(200, std::string(R"({"account":)") + gitHubAccountJSON + "}") },
        { "no linked account", [](const Clients& c) -> Task<> { EXPECT_FALSE(co_await gitHubAccount(c.authenticated())); }, "GET",
            "github/account", std::nullopt, HttpResponse::json(200, R"({"account":null})") },
        { "no linked account, empty answer", [](const Clients& c) -> Task<> { EXPECT_FALSE(co_await gitHubAccount(c.authenticated())); },
            "GET", "github/account", std::nullopt, HttpResponse::empty(200) },
        { "link start",
            [](const Clients& c) -> Task<> {
                const auto start = co_await startGitHubOAuth(c.authenticated(), "github/connect/start");
                EXPECT_EQ(start.authorizeURL, QUrl("https://github.com/login/oauth/authorize?client_id=x&state=s-1"));
                EXPECT_EQ(start.state, "s-1");
            },
            "POST", "github/connect/start", "{}",
            HttpResponse::json(
                200, R"({"authorize_url":"https://github.com/login/oauth/authorize?client_id=x&state=s-1","state":"s-1"})") },
        { "install start", [](const Clients& c) -> Task<> { co_await startGitHubOAuth(c.authenticated(), "github/install/start"); }, "POST",
            "github/install/start", "{}",
            HttpResponse::json(200, R"({"authorize_url":"https://github.com/apps/vorlix/installations/new","state":"s-2"})") },
        { "connect completion",
            [](const Clients& c) -> Task<> {
                const auto account = co_await completeGitHubConnect(c.authenticated(), "handoff-1");
                EXPECT_EQ(account.login, "ada");
            },
            "POST", "github/connect/complete", R"({"handoff_code":"handoff-1"})",
            HttpResponse::json(200, std::string(R"({"account":)") + gitHubAccountJSON + "}") },
        { "single page of repositories",
            [](const Clients& c) -> Task<> {
                const auto repositories = co_await gitHubRepositories(c.authenticated(), 77);
                CO_ASSERT_EQ(repositories.size(), 2u);
                EXPECT_EQ(repositories[1].fullName, "ada/r2");
            },
            "POST", "github/repos", R"({"installation_id":77,"page":1})", HttpResponse::json(200, repositoryPageJSON(1, 2, std::nullopt)) },
        { "clone token",
            [](const Clients& c) -> Task<> {
                const auto token = co_await gitHubCloneToken(c.authenticated(), 77);
                EXPECT_EQ(token.token, "ghs_clone");
                EXPECT_EQ(token.expiresAt, *Date::parseISO8601("2025-03-01T11:00:00.250Z", Date::FractionalSeconds::With));
            },
            "POST", "github/clone-token", R"({"installation_id":77})",
            HttpResponse::json(200, R"({"token":"ghs_clone","expires_at":"2025-03-01T11:00:00.250Z"})") },
        { "user token without expiry",
            [](const Clients& c) -> Task<> {
                const auto token = co_await gitHubUserToken(c.authenticated());
                EXPECT_EQ(token.token, "ghu_user");
                EXPECT_FALSE(token.expiresAt);
            },
            "POST", "github/user-token", "{}", HttpResponse::json(200, R"({"token":"ghu_user","expires_at":null})") },
        { "user token with expiry",
            [](const Clients& c) -> Task<> {
                const auto token = co_await gitHubUserToken(c.authenticated());
                EXPECT_EQ(token.expiresAt, *Date::parseISO8601("2025-03-01T11:00:00Z", Date::FractionalSeconds::Without));
            },
            "POST", "github/user-token", "{}", HttpResponse::json(200, R"({"token":"ghu_user","expires_at":"2025-03-01T11:00:00Z"})") },
    });
}

TEST_F(EndpointsIntegration, GitHubAnswersMissingWhatTheCallNeedsFailToDecode)
{
    runFailures({
        { "connect completion without account", [](const Clients& c) -> Task<> { co_await completeGitHubConnect(c.authenticated(), "h"); },
            HttpResponse::json(200, R"({"account":null})") },
        { "start whose authorize URL is no URL",
            [](const Clients& c) -> Task<> { co_await startGitHubOAuth(c.authenticated(), "github/connect/start"); },
            HttpResponse::json(200, R"({"authorize_url":"https://exa mple.com/[x","state":"s"})") },
        { "start without state", [](const Clients& c) -> Task<> { co_await startGitHubOAuth(c.authenticated(), "github/install/start"); },
            HttpResponse::json(200, R"({"authorize_url":"https://github.com/apps/x"})") },
        { "clone token without expiry", [](const Clients& c) -> Task<> { co_await gitHubCloneToken(c.authenticated(), 77); },
            HttpResponse::json(200, R"({"token":"ghs_clone"})") },
        { "user token without token", [](const Clients& c) -> Task<> { co_await gitHubUserToken(c.authenticated()); },
            HttpResponse::json(200, R"({"expires_at":"2025-03-01T11:00:00Z"})") },
        { "repository page without repositories", [](const Clients& c) -> Task<> { co_await gitHubRepositories(c.authenticated(), 77); },
            HttpResponse::json(200, R"({"next_page":2})") },
    });
}

TEST_F(EndpointsIntegration, RepositoryListingInAStoppedTaskSendsNothing)
{
    HttpTestServer server;
    Clients clients(server);
    server.enqueue(HttpResponse::json(200, repositoryPageJSON(1, 2, std::nullopt)));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(awaitTask(gitHubRepositories(clients.authenticated(), 77, stop.get_token())).empty());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(EndpointsIntegration, RepositoryListingFollowsTheServicesPages)
{
    const struct {
        const char* name;
        std::vector<std::string> answers;
        std::vector<std::string> pagesAsked;
        std::size_t repositories;
    } cases[] = {
        { "jumps to the page the answer names", { repositoryPageJSON(1, 2, 5), repositoryPageJSON(3, 1, std::nullopt) }, { "1", "5" }, 3 },
        { "stops at an empty page", { repositoryPageJSON(1, 2, 2), repositoryPageJSON(3, 0, 3) }, { "1", "2" }, 2 },
        { "stops when a page comes round again", { repositoryPageJSON(1, 2, 2), repositoryPageJSON(3, 2, 1) }, { "1", "2" }, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server;
        Clients clients(server);
        for (const auto& answer : c.answers)
            server.enqueue(HttpResponse::json(200, answer));
        const auto repositories = awaitTask(gitHubRepositories(clients.authenticated(), 77));
        EXPECT_EQ(repositories.size(), c.repositories);
        ASSERT_EQ(server.requestCount(), c.pagesAsked.size());
        for (std::size_t i = 0; i < c.pagesAsked.size(); ++i)
            EXPECT_EQ(server.request(i).body, R"({"installation_id":77,"page":)" + c.pagesAsked[i] + "}");
    }
}

TEST_F(EndpointsIntegration, RepositoryListingFailsWithTheFailingPage)
{
    HttpTestServer server;
    Clients clients(server);
    server.enqueue(HttpResponse::json(200, repositoryPageJSON(1, 2, 2)));
    server.enqueue(HttpResponse::json(502, R"({"message":"GitHub is down","status":"bad_gateway"})"));
    try {
        awaitTask(gitHubRepositories(clients.authenticated(), 77));
        ADD_FAILURE() << "the listing succeeded";
    } catch (const VorlixClientError& error) {
        EXPECT_EQ(error.description(), "Server error: GitHub is down");
    }
}
