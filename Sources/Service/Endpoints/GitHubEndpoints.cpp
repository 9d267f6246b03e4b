/*
 * Turns GitHub calls into requests through the authenticated client and copies or moves each JSON
 * answer into the public record the caller sees. The private structs pair C++ fields with JSON
 * keys, so a renamed key is changed here without touching callers. Linking takes two calls:
 * startGitHubOAuth yields the page and the state, and completeGitHubConnect trades a handoff code
 * for the account. The state is only passed along, so comparing it is up to the caller. Repository
 * listing is the one operation that may send several requests.
 */
#include "Service/Endpoints/GitHubEndpoints.h"

#include "Service/Endpoints/EmptyRecords.h"
#include "Service/Endpoints/PageCollector.h"

namespace vorlix {

namespace {

// More than this many repositories is enough for any picker; the last page may overshoot it.
constexpr std::size_t repositoryLimit = 1000;

// An empty account is a normal answer rather than a failure; gitHubAccount hands it on as nullopt.
struct GitHubAccountResponse {
    std::optional<GitHubAccount> account;
    static constexpr auto codingFields() { return std::tuple { jsonField("account", &GitHubAccountResponse::account) }; }
};

struct GitHubOAuthStartResponse {
    QUrl authorizeURL;
    std::string state;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("authorize_url", &GitHubOAuthStartResponse::authorizeURL),
            jsonField("state", &GitHubOAuthStartResponse::state),
        };
    }
};

struct GitHubConnectCompleteRequest {
    std::string handoffCode;
    static constexpr auto codingFields() { return std::tuple { jsonField("handoff_code", &GitHubConnectCompleteRequest::handoffCode) }; }
};

struct GitHubConnectCompleteResponse {
    GitHubAccount account;
    static constexpr auto codingFields() { return std::tuple { jsonField("account", &GitHubConnectCompleteResponse::account) }; }
};

// Both numbers have the same type and fetchRepositoryPage fills them by position, so swapping the
// fields would still compile but ask for the wrong installation and page.
struct GitHubRepositoriesRequest {
    std::int64_t installationID = 0;
    std::int64_t page = 1;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("installation_id", &GitHubRepositoriesRequest::installationID),
            jsonField("page", &GitHubRepositoriesRequest::page),
        };
    }
};

struct GitHubRepositoriesResponse {
    std::vector<GitHubRepository> repos;
    // Passed unchanged into Page, where an empty value marks the last page.
    std::optional<std::int64_t> nextPage;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("repos", &GitHubRepositoriesResponse::repos),
            jsonField("next_page", &GitHubRepositoriesResponse::nextPage),
        };
    }
};

struct GitHubCloneTokenRequest {
    std::int64_t installationID = 0;
    static constexpr auto codingFields() { return std::tuple { jsonField("installation_id", &GitHubCloneTokenRequest::installationID) }; }
};

struct GitHubCloneTokenResponse {
    std::string token;
    // Required, whereas the user token's expiry may be absent.
    Date expiresAt;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("token", &GitHubCloneTokenResponse::token),
            jsonField("expires_at", &GitHubCloneTokenResponse::expiresAt),
        };
    }
};

struct GitHubUserTokenResponse {
    std::string token;
    std::optional<Date> expiresAt;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("token", &GitHubUserTokenResponse::token),
            jsonField("expires_at", &GitHubUserTokenResponse::expiresAt),
        };
    }
};

// A stop while a page is in flight ends that request as the request layer ends any other.
Task<Page<GitHubRepository>> fetchRepositoryPage(
    AuthenticatedAPIClient client, std::int64_t installationID, std::int64_t page, std::stop_token stop)
{
    const GitHubRepositoriesRequest request { installationID, page };
    // The request lives in the coroutine frame and so stays valid until the answer has arrived.
    auto answer = co_await client.post<GitHubRepositoriesResponse>("github/repos", request, stop);
    co_return Page<GitHubRepository> { std::move(answer.repos), answer.nextPage };
}

} // namespace

Task<std::optional<GitHubAccount>> gitHubAccount(AuthenticatedAPIClient client, std::stop_token stop)
{
    auto answer = co_await client.get<GitHubAccountResponse>("github/account", stop);
    // A member of a local is not moved implicitly on return, so without std::move the account
    // would be copied.
    co_return std::move(answer.account);
}

// Both browser flows answer with the same two fields, which is why one function serves them and
// only the path differs. The path is taken by value so that it survives suspension.
Task<GitHubOAuthStart> startGitHubOAuth(AuthenticatedAPIClient client, std::string path, std::stop_token stop)
{
    const EmptyRequest body;
    auto answer = co_await client.post<GitHubOAuthStartResponse>(path, body, stop);
    co_return GitHubOAuthStart { std::move(answer.authorizeURL), std::move(answer.state) };
}

Task<GitHubAccount> completeGitHubConnect(AuthenticatedAPIClient client, std::string handoffCode, std::stop_token stop)
{
    const GitHubConnectCompleteRequest request { std::move(handoffCode) };
    auto answer = co_await client.post<GitHubConnectCompleteResponse>("github/connect/complete", request, stop);
    co_return std::move(answer.account);
}

Task<std::vector<GitHubRepository>> gitHubRepositories(AuthenticatedAPIClient client, std::int64_t installationID, std::stop_token stop)
{
    // The lambda holds its own copies of the client and the token because it is called again for
    // each page. fetchRepositoryPage takes its arguments by value too, so a running page does not
    // depend on the lambda.
    std::function<Task<Page<GitHubRepository>>(std::int64_t)> fetch
        = [client, installationID, stop](std::int64_t page) { return fetchRepositoryPage(client, installationID, page, stop); };
    // The token works at two levels: the copy in the lambda reaches the request in flight, and
    // this one lets collectPages end between pages. It may be moved only here, after the lambda
    // has taken its copy.
    co_return co_await collectPages<GitHubRepository>(std::move(fetch), repositoryLimit, std::move(stop));
}

Task<GitHubCloneToken> gitHubCloneToken(AuthenticatedAPIClient client, std::int64_t installationID, std::stop_token stop)
{
    const GitHubCloneTokenRequest request { installationID };
    auto answer = co_await client.post<GitHubCloneTokenResponse>("github/clone-token", request, stop);
    co_return GitHubCloneToken { std::move(answer.token), answer.expiresAt };
}

Task<GitHubUserToken> gitHubUserToken(AuthenticatedAPIClient client, std::stop_token stop)
{
    const EmptyRequest body;
    // The call has no parameters, but post takes a body, so an empty record is sent.
    auto answer = co_await client.post<GitHubUserTokenResponse>("github/user-token", body, stop);
    co_return GitHubUserToken { std::move(answer.token), answer.expiresAt };
}

} // namespace vorlix
