/*
 * Runs the pull request lookup through a real HTTP client against a local test server, so both the
 * request sent and the handling of the answer are checked. Each test queues its answer before the
 * lookup starts, then compares the returned address or the exception raised, and may read back
 * what the server recorded. The last test sends nothing and checks only how the request address is
 * built from its parts.
 */
#include "AppServer/Repository/PullRequestLookup.h"
#include "Base/JSON/DecodingError.h"
#include "Net/HTTP/TransportError.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"

#include <gtest/gtest.h>

using namespace vorlix;
using test::awaitTask;

namespace {

class PullRequestLookupTest : public ::testing::Test {
protected:
    // Waits for the task to finish, so a failed lookup reaches the test as an ordinary C++
    // exception. The base address has a path of its own, which the request must keep: "/api/"
    // gives "/api/repos/octo/app/pulls".
    std::optional<QUrl> lookUp(const std::string& repository = "octo/app", const std::string& branch = "feature/x")
    {
        return awaitTask(PullRequestLookup::openPullRequestURL(m_client, m_server.url("/api/"), repository, branch, "secret-token"));
    }

    test::HttpTestServer m_server;
    std::shared_ptr<HTTPClient> m_client = std::make_shared<URLSessionHTTPClient>();
};

} // namespace

TEST_F(PullRequestLookupTest, AsksForTheBranchesOpenPullRequestWithTheToken)
{
    m_server.enqueue(test::HttpResponse::json(200, R"([{"html_url":"https://github.com/octo/app/pull/7","number":7}])"));
    EXPECT_EQ(lookUp(), QUrl("https://github.com/octo/app/pull/7"));
    const auto& request = m_server.request(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/repos/octo/app/pulls");
    // The owner is the part of the repository name before the slash: "octo/app" with "feature/x"
    // gives "octo:feature/x".
    EXPECT_EQ(request.queryItem("head"), "octo:feature/x");
    EXPECT_EQ(request.queryItem("state"), "open");
    EXPECT_EQ(request.queryItem("per_page"), "1");
    // Position 0 means the query begins with this parameter, so its order is checked as well as
    // its presence.
    EXPECT_EQ(request.query.find("head="), 0u) << request.query;
    EXPECT_EQ(request.header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(request.header("Accept"), "application/vnd.github+json");
    EXPECT_EQ(request.header("X-GitHub-Api-Version"), "2022-11-28");
}

TEST_F(PullRequestLookupTest, AnswersNothingWithoutAnHttpsAddressOfTheFirstPullRequest)
{
    // The second body has a usable address only in its second entry, which must not be taken in
    // place of the first. The script link needs the j delimiter because its text contains the
    // characters that end a plain raw string.
    const std::vector<std::string> bodies {
        "[]",
        R"([{"number":1},{"html_url":"https://github.com/octo/app/pull/2"}])",
        R"([{"html_url":null}])",
        // A link the user may open is a web address.
        R"j([{"html_url":"javascript:alert(1)"}])j",
        R"([{"html_url":"http://github.com/octo/app/pull/3"}])",
        R"([{"html_url":"file:///etc/passwd"}])",
    };
    for (const auto& body : bodies) {
        m_server.enqueue(test::HttpResponse::json(200, body));
        EXPECT_EQ(lookUp(), std::nullopt) << body;
    }
}

TEST_F(PullRequestLookupTest, RaisesFailedAnswersAndFollowsNoRedirect)
{
    struct Case {
        test::HttpResponse response;
        std::string expected;
    };
    std::vector<Case> cases {
        { test::HttpResponse::json(404, R"({"message":"Not Found"})"), "badServerResponse" },
        { test::HttpResponse::json(401, "{}"), "badServerResponse" },
        { test::HttpResponse::empty(302).withHeader("Location", "http://127.0.0.1:1/elsewhere"), "badServerResponse" },
        { test::HttpResponse::json(200, R"({"html_url":"https://x"})"), "decoding" },
        { test::HttpResponse::json(200, "not json"), "decoding" },
    };
    for (auto& c : cases) {
        m_server.enqueue(std::move(c.response));
        // Stays "none" when the lookup returns normally, which matches no case and so fails the
        // check.
        std::string outcome = "none";
        try {
            lookUp();
        } catch (const TransportError& error) {
            outcome = error.errorCase() == TransportError::Case::badServerResponse ? "badServerResponse" : error.description();
        } catch (const DecodingError&) {
            outcome = "decoding";
        }
        EXPECT_EQ(outcome, c.expected);
    }
    // The redirect was answered, not followed: one request per case.
    EXPECT_EQ(m_server.requestCount(), cases.size());
}

TEST_F(PullRequestLookupTest, KeepsTheRepositoryNameInsideItsPath)
{
    // Unescaped, the & would start another parameter and the # a fragment, cutting the branch name
    // short.
    EXPECT_EQ(PullRequestLookup::requestURL(QUrl("https://api.github.com/"), "octo/app", "a&b#c")->toString(),
        "https://api.github.com/repos/octo/app/pulls?head=octo%3Aa%26b%23c&state=open&per_page=1");
    // Resolved as a path, "/repos/../user/pulls" would become "/user/pulls", outside the
    // repositories.
    EXPECT_EQ(PullRequestLookup::requestURL(QUrl("https://api.github.com/"), "../user", "x"), std::nullopt);
    EXPECT_EQ(PullRequestLookup::requestURL(QUrl("https://api.github.com/"), "octo/a?b", "x")->path(QUrl::FullyEncoded),
        "/repos/octo/a%3Fb/pulls");
    EXPECT_EQ(PullRequestLookup::requestURL(QUrl("https://api.github.com/"), "", "x"), std::nullopt);
    EXPECT_EQ(PullRequestLookup::requestURL(QUrl("relative"), "octo/app", "x"), std::nullopt);
    EXPECT_EQ(m_server.requestCount(), 0u);
}
