#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Data.h"

#include <QUrl>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace vorlix {

// One plain GET of a public address (the MCP registry, an icon) on a network manager of the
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

// Any status is an answer. No answer at all, a body past the cap or a redirect elsewhere than
// http(s) throws TransportError; a stop throws CancelledError. `network` is used only to start
// the request.
Task<Response> get(QNetworkAccessManager* network, QUrl url, Limits limits, std::stop_token stop = {});

} // namespace MCPDownload

} // namespace vorlix
