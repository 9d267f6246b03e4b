/*
 * Turns a repository name and a branch into one GitHub REST query and reduces the JSON answer to a
 * single web address. openPullRequestURL calls requestURL first and sends nothing when no address
 * can be built, then checks the status, decodes the body and vets the link, in that order. Nothing
 * is kept between calls.
 */
#include "AppServer/Repository/PullRequestLookup.h"

#include "Base/JSON/JSONRecord.h"
#include "Service/Endpoints/PathSegment.h"
#include "Net/HTTP/TransportError.h"

#include <QUrlQuery>

#include <vector>

namespace vorlix {

namespace {

struct PullRequestSummary {
    std::optional<QUrl> htmlURL;

    static constexpr auto codingFields() { return std::tuple { jsonField("html_url", &PullRequestSummary::htmlURL) }; }
};

} // namespace

std::optional<QUrl> PullRequestLookup::requestURL(const QUrl& apiBaseURL, const std::string& repository, const std::string& branch)
{
    // A relative base has no host to send the request to.
    if (!apiBaseURL.isValid() || apiBaseURL.isRelative())
        return std::nullopt;
    // Each piece of "owner/name" is one path segment, so a name from outside cannot climb to
    // another API path with the token.
    // The owner: split once at the first "/", empty pieces dropped, the first piece left.
    std::string owner;
    if (auto slash = repository.find('/'); slash == std::string::npos)
        owner = repository;
    else
        owner = slash > 0 ? repository.substr(0, slash) : repository.substr(slash + 1);
    std::string repositoryPath;
    // Empty pieces are skipped, so "acme//site/" yields "acme/site". With a trailing slash the
    // last round starts at size() and sees an empty piece; start then becomes size() + 1 and ends
    // the loop.
    for (std::size_t start = 0; start <= repository.size();) {
        auto end = repository.find('/', start);
        if (end == std::string::npos)
            end = repository.size();
        auto piece = repository.substr(start, end - start);
        if (!piece.empty()) {
            auto segment = pathSegment(piece);
            // One refused piece fails the whole name; skipping it would address a different
            // repository.
            if (!segment)
                return std::nullopt;
            repositoryPath += (repositoryPath.empty() ? "" : "/") + *segment;
        }
        start = end + 1;
    }
    if (repositoryPath.empty())
        return std::nullopt;
    QUrl url = apiBaseURL;
    // The path is read encoded and written back in strict mode, so escapes already in it stay as
    // they are. A base path "/api" becomes "/api/repos/acme/site/pulls".
    auto path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("repos/") + QString::fromStdString(repositoryPath) + QStringLiteral("/pulls"), QUrl::StrictMode);
    QUrlQuery query;
    // QUrlQuery takes items already encoded. A branch "a&b" of owner "acme" becomes
    // "acme%3Aa%26b"; left raw, its "&" would start another parameter.
    auto component = [](const std::string& text) { return QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(text))); };
    query.addQueryItem(QStringLiteral("head"), component(owner + ":" + branch));
    query.addQueryItem(QStringLiteral("state"), QStringLiteral("open"));
    query.addQueryItem(QStringLiteral("per_page"), QStringLiteral("1"));
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

Task<std::optional<QUrl>> PullRequestLookup::openPullRequestURL(std::shared_ptr<HTTPClient> client, QUrl apiBaseURL,
    std::string repository, std::string branch, std::string token, std::stop_token stop)
{
    auto url = requestURL(apiBaseURL, repository, branch);
    if (!url)
        co_return std::nullopt;
    HTTPRequest request;
    request.method = "GET";
    request.url = *url;
    request.headerFields = {
        { "Authorization", "Bearer " + token },
        { "Accept", "application/vnd.github+json" },
        { "X-GitHub-Api-Version", "2022-11-28" },
    };
    auto response = co_await client->send(std::move(request), std::move(stop));
    // Checked before decoding, so an error answer is reported by its status and not as malformed
    // JSON.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw TransportError(TransportError::Case::badServerResponse, "GitHub answered HTTP " + std::to_string(response.statusCode));
    auto pullRequests = JSONDecoder().decode<std::vector<PullRequestSummary>>(response.body);
    if (pullRequests.empty() || !pullRequests.front().htmlURL)
        co_return std::nullopt;
    // The address is shown as a link: only a web address.
    const auto& address = *pullRequests.front().htmlURL;
    if (address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || address.host().isEmpty())
        co_return std::nullopt;
    co_return address;
}

} // namespace vorlix
