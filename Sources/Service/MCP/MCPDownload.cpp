#include "Service/MCP/MCPDownload.h"

#include "Net/HTTP/URLSessionHTTPClient.h"

namespace vorlix::MCPDownload {

namespace {

Task<Response> response(Task<HTTPResponse> sending)
{
    HTTPResponse answer = co_await std::move(sending);
    // A local file's answer has no status to judge.
    if (answer.statusCode == 0)
        co_return Response { std::nullopt, std::move(answer.body) };
    co_return Response { static_cast<int>(answer.statusCode), std::move(answer.body) };
}

} // namespace

bool isHTTPURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

std::unique_ptr<URLSessionHTTPClient> makeClient(Limits limits)
{
    // No deadline besides the time-out: a large registry page on a slow line takes as long as
    // it takes while bytes keep moving.
    return std::make_unique<URLSessionHTTPClient>(
        URLSessionHTTPClient::Limits { limits.transferTimeout, URLSessionHTTPClient::noDeadline, limits.maximumBodySize },
        URLSessionHTTPClient::Policy { URLSessionHTTPClient::Redirects::followedOverHTTP, URLSessionHTTPClient::LocalFiles::read });
}

Task<Response> get(URLSessionHTTPClient& client, QUrl url, std::stop_token stop)
{
    HTTPRequest request;
    request.method = "GET";
    request.url = std::move(url);
    // The task starts at once and reads the client only before its first suspension; the
    // transfer it starts holds everything else.
    return response(client.send(std::move(request), std::move(stop)));
}

} // namespace vorlix::MCPDownload
