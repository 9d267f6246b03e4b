#pragma once

#include "Base/Core/Date.h"
#include "Service/Records/GitHubAccount.h"
#include "Service/Records/GitHubRepository.h"
#include "Service/Transport/APIClient.h"

#include "Base/Async/Task.h"
#include <QUrl>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// The start of a browser flow that links a GitHub account or installs the service's app: the
// page to open, and the state the callback must bring back unchanged.
struct GitHubOAuthStart {
    QUrl authorizeURL;
    std::string state;

    bool operator==(const GitHubOAuthStart&) const = default;
};

// A short-lived token for git access to one installation's repositories. A credential: handed
// on, never kept or logged here.
struct GitHubCloneToken {
    std::string token;
    Date expiresAt;

    bool operator==(const GitHubCloneToken&) const = default;
};

// The user's own GitHub token, with its expiry when the service knows one.
struct GitHubUserToken {
    std::string token;
    std::optional<Date> expiresAt;

    bool operator==(const GitHubUserToken&) const = default;
};

// The linked account with its installations, or none.
Task<std::optional<GitHubAccount>> gitHubAccount(AuthenticatedAPIClient client, std::stop_token stop = {});
// `path` is "github/connect/start" (link an account) or "github/install/start" (install on
// another account or organisation).
Task<GitHubOAuthStart> startGitHubOAuth(AuthenticatedAPIClient client, std::string path, std::stop_token stop = {});
Task<GitHubAccount> completeGitHubConnect(AuthenticatedAPIClient client, std::string handoffCode, std::stop_token stop = {});
// Every repository of the installation, page after page, in answer order. Stops after more than
// 1000 repositories, at the last page, when `stop` is requested (returning what it has, without
// error), or when the service sends an empty page or names a page already fetched.
Task<std::vector<GitHubRepository>> gitHubRepositories(
    AuthenticatedAPIClient client, std::int64_t installationID, std::stop_token stop = {});
Task<GitHubCloneToken> gitHubCloneToken(AuthenticatedAPIClient client, std::int64_t installationID, std::stop_token stop = {});
Task<GitHubUserToken> gitHubUserToken(AuthenticatedAPIClient client, std::stop_token stop = {});

} // namespace vorlix
