#pragma once

#include "Base/Async/Task.h"
#include "Net/HTTP/HTTPClient.h"

#include <QUrl>

#include <chrono>
#include <cstddef>
#include <memory>

namespace vorlix {

class CurlMulti;

// The one HTTP client of the application, on libcurl driven by the calling thread's event
// loop. Each request is sent exactly once, on a connection of its own: a connection that drops
// after the request went out is a failure for the caller, never a silent second delivery of a
// POST. Redirects are answers like any other status, never followed: a bearer token must not
// travel to whatever host a redirect names.
class URLSessionHTTPClient final : public HTTPClient {
public:
    static constexpr std::chrono::milliseconds defaultTransferTimeout = std::chrono::seconds(60);
    static constexpr std::chrono::milliseconds defaultRequestDeadline = std::chrono::minutes(10);
    static constexpr std::size_t defaultMaximumBodySize = std::size_t(256) * 1024 * 1024;

    struct Limits {
        // No byte moving either way for this long fails with TransportError::Case::timedOut.
        std::chrono::milliseconds transferTimeout = defaultTransferTimeout;
        // However steadily bytes arrive, a request ends with timedOut once this has passed.
        std::chrono::milliseconds requestDeadline = defaultRequestDeadline;
        // An answer whose declared or received body is larger fails with
        // TransportError::Case::dataLengthExceedsMaximum.
        std::size_t maximumBodySize = defaultMaximumBodySize;
    };

    explicit URLSessionHTTPClient(std::chrono::milliseconds transferTimeout = defaultTransferTimeout);
    explicit URLSessionHTTPClient(Limits limits);
    ~URLSessionHTTPClient() override;
    URLSessionHTTPClient(const URLSessionHTTPClient&) = delete;
    URLSessionHTTPClient& operator=(const URLSessionHTTPClient&) = delete;

    // The environment's API base with the path appended. Each header of the request is added,
    // not set: names that differ only in letter case become one header, values joined by ", ".
    // A header name or value holding a line break or NUL fails before anything is sent.
    // Requests still running when the client goes end with CancelledError.
    Task<HTTPResponse> send(HTTPRequest request, std::stop_token stop = {}) override;

    // Where a request goes: the API base and the path joined by one "/", or the request's own
    // address when it names one.
    static QUrl requestURL(const HTTPRequest& request);

private:
    struct Transfers;
    static Task<HTTPResponse> run(std::shared_ptr<Transfers> transfers, Limits limits, HTTPRequest request, std::stop_token stop);

    std::shared_ptr<Transfers> m_transfers;
    Limits m_limits;
};

} // namespace vorlix
