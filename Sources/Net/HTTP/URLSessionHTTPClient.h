#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Net/HTTP/HTTPClient.h"

#include <QUrl>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

class CurlTransfer;
struct CurlTransferSet;

// The one HTTP client of the application, on libcurl driven by the calling thread's event
// loop. Each request is sent exactly once, on a connection of its own: a connection that drops
// after the request went out is a failure for the caller, never a silent second delivery of a
// POST. Redirects are answers like any other status, never followed: a bearer token must not
// travel to whatever host a redirect names. A client made with a Policy that says otherwise
// follows redirects between http(s) addresses, for public downloads that carry no credentials.
class URLSessionHTTPClient final : public HTTPClient {
public:
    static constexpr std::chrono::milliseconds defaultTransferTimeout = std::chrono::seconds(60);
    static constexpr std::chrono::milliseconds defaultRequestDeadline = std::chrono::minutes(10);
    // A request deadline that never passes, for answers streamed for as long as they take.
    static constexpr std::chrono::milliseconds noDeadline = std::chrono::milliseconds::max();
    static constexpr std::size_t defaultMaximumBodySize = std::size_t(256) * 1024 * 1024;
    // How much of a streamed body may wait for its reader before the peer is held back.
    static constexpr std::size_t streamBufferSize = std::size_t(1024) * 1024;
    static constexpr long maximumRedirects = 10;

    struct Limits {
        // No byte moving either way for this long fails with TransportError::Case::timedOut.
        // A streamed answer whose reader has fallen behind is not counted as idle.
        std::chrono::milliseconds transferTimeout = defaultTransferTimeout;
        // However steadily bytes arrive, a request ends with timedOut once this has passed.
        std::chrono::milliseconds requestDeadline = defaultRequestDeadline;
        // An answer whose declared or received body is larger fails with
        // TransportError::Case::dataLengthExceedsMaximum.
        std::size_t maximumBodySize = defaultMaximumBodySize;
    };

    enum class Redirects {
        answered, // a redirect is the answer
        followedOverHTTP, // followed to http(s) addresses only, at most maximumRedirects times
    };
    enum class LocalFiles {
        refused, // only http(s) addresses are sent to
        read, // a file: address is read, and its answer has no status (0)
    };
    struct Policy {
        Redirects redirects = Redirects::answered;
        LocalFiles localFiles = LocalFiles::refused;
    };

    // An answer whose body is read as it arrives. It is one reader's; dropping it, or a stop
    // while reading, ends the transfer and closes its connection.
    class ResponseStream {
    public:
        ResponseStream(ResponseStream&&) noexcept;
        ResponseStream& operator=(ResponseStream&&) noexcept;
        ~ResponseStream();

        // 0 for an answer that is not HTTP.
        std::int64_t statusCode() const;
        // The value of an answer header, names compared without case; several headers of one
        // name come joined by ", ".
        std::optional<std::string> headerValue(std::string_view name) const;
        // The body bytes that arrived since the last call, at least one; nullopt once the body
        // is complete. Bytes that arrived before a failure are handed out before it is thrown:
        // TransportError, or CancelledError when stopped or when the client went.
        Task<std::optional<Data>> next(std::stop_token stop = {});

    private:
        friend class URLSessionHTTPClient;
        explicit ResponseStream(std::shared_ptr<CurlTransfer> transfer);
        std::shared_ptr<CurlTransfer> m_transfer;
    };

    explicit URLSessionHTTPClient(std::chrono::milliseconds transferTimeout = defaultTransferTimeout);
    explicit URLSessionHTTPClient(Limits limits);
    URLSessionHTTPClient(Limits limits, Policy policy);
    ~URLSessionHTTPClient() override;
    URLSessionHTTPClient(const URLSessionHTTPClient&) = delete;
    URLSessionHTTPClient& operator=(const URLSessionHTTPClient&) = delete;

    // The environment's API base with the path appended. Each header of the request is added,
    // not set: names that differ only in letter case become one header, values joined by ", ".
    // A header name or value holding a line break or NUL fails before anything is sent.
    // Requests still running when the client goes end with CancelledError.
    Task<HTTPResponse> send(HTTPRequest request, std::stop_token stop = {}) override;

    // As send(), but returns as soon as the answer's status and headers have arrived; its body
    // is read from the stream.
    Task<ResponseStream> stream(HTTPRequest request, std::stop_token stop = {});

    // As send(), but the body of a successful (2xx) answer goes to `destination` instead of
    // memory: into a new file beside it, moved over it once the whole body is on disk, so the
    // destination holds either what it held before or the complete body. The answer handed
    // back then has an empty body; any other status keeps its body in memory and leaves the
    // destination alone. The folder must exist; a file that cannot be written fails with
    // FileSystemError.
    Task<HTTPResponse> download(HTTPRequest request, std::filesystem::path destination, std::stop_token stop = {});

    // Where a request goes: the API base and the path joined by one "/", or the request's own
    // address when it names one.
    static QUrl requestURL(const HTTPRequest& request);

    // Loads the HTTP library, which a client otherwise loads at its first request, from any
    // thread: a program whose start soon sends (the app's, which checks its stored session)
    // begins this on a thread of its own, meanwhile. A library that cannot be loaded is logged
    // here and reported by the first request.
    static void prepare();

private:
    std::shared_ptr<CurlTransferSet> m_transfers;
    Limits m_limits;
    Policy m_policy;
};

} // namespace vorlix
