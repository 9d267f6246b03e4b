#pragma once

#include "Base/Async/Task.h"
#include "Net/HTTP/HTTPClient.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// The open pull request of a branch of a GitHub repository, from GitHub's REST API: one GET of
// the repository's open pull requests whose head is the branch, one per page.
class PullRequestLookup {
public:
    // Where GitHub's REST API answers; a setting, so tests point it at a local server.
    static QUrl defaultAPIBaseURL() { return QUrl(QStringLiteral("https://api.github.com/")); }

    // The web address of the first pull request of the answer; absent for an empty list, a
    // first pull request without an https "html_url", or a request address that cannot be
    // made. The token goes to the API base's host only: the client follows no redirect. A
    // status outside 200…299 throws TransportError badServerResponse (the body unread); a body
    // that is no list of pull requests throws the DecodingError; a failed send throws as the
    // client does.
    static Task<std::optional<QUrl>> openPullRequestURL(std::shared_ptr<HTTPClient> client, QUrl apiBaseURL, std::string repository,
        std::string branch, std::string token, std::stop_token stop = {});

    // The request address, or absent when none can be made.
    static std::optional<QUrl> requestURL(const QUrl& apiBaseURL, const std::string& repository, const std::string& branch);

    PullRequestLookup() = delete;
};

} // namespace vorlix
