#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Data.h"

#include <QUrl>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>

namespace vorlix {

class URLSessionHTTPClient;

// One plain GET of a public address (the MCP registry, an icon) on an HTTP client of the
// calling thread. Whatever the peer sends is bounded: the body by a byte cap, the wait by a
// transfer time-out, and redirects are followed only to http(s) addresses.
namespace MCPDownload {

struct Limits {
    std::size_t maximumBodySize = 0;
    // No byte moving for this long fails with TransportError::Case::timedOut.
    std::chrono::milliseconds transferTimeout = std::chrono::seconds(60);
};

// statusCode is absent when the answer was not HTTP.
struct Response {
    std::optional<int> statusCode;
    Data body;
};

bool isHTTPURL(const QUrl& url);

// A client for downloads within these limits. What goes through it is public and carries no
// credentials, so redirects between http(s) addresses are followed; an address that names a
// local file (a registry of the user's own) is read as one.
std::unique_ptr<URLSessionHTTPClient> makeClient(Limits limits);

// Any status is an answer. No answer at all, a body past the cap or a redirect elsewhere than
// http(s) throws TransportError; a stop, or a client that goes before the answer is in, throws
// CancelledError. `client` is used only to start the request.
Task<Response> get(URLSessionHTTPClient& client, QUrl url, std::stop_token stop = {});

} // namespace MCPDownload

} // namespace vorlix
