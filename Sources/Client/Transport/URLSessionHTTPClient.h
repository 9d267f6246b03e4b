#pragma once

#include "Client/Transport/HTTPClient.h"

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace vorlix {

// The one HTTP client of the application, on one shared network manager of the main thread.
// Redirects are answers like any other status, never followed: a bearer token must not travel
// to whatever host a redirect names. A transfer that makes no progress for the transfer
// timeout fails with TransportError::Case::timedOut.
class URLSessionHTTPClient final : public HTTPClient {
public:
    static constexpr std::chrono::milliseconds defaultTransferTimeout = std::chrono::seconds(60);

    explicit URLSessionHTTPClient(std::chrono::milliseconds transferTimeout = defaultTransferTimeout);
    ~URLSessionHTTPClient() override;
    URLSessionHTTPClient(const URLSessionHTTPClient&) = delete;
    URLSessionHTTPClient& operator=(const URLSessionHTTPClient&) = delete;

    // The environment's API base with the path appended. Each header of the request is added,
    // not set: names that differ only in letter case become one header, values joined by ", ".
    // A header name or value holding a line break or NUL fails before anything is sent.
    Task<HTTPResponse> send(HTTPRequest request, std::stop_token stop = {}) override;

    // Where a request goes: the API base and the path joined by one "/".
    static QUrl requestURL(const HTTPRequest& request);

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::chrono::milliseconds m_transferTimeout;
};

} // namespace vorlix
