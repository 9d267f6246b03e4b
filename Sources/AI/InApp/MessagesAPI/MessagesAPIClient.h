#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/JSON/JSONCodec.h"

#include <QUrl>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>


namespace vorlix {

class URLSessionHTTPClient;

// A small client of a model provider's messages API over the HTTP client: a streamed
// "POST /v1/messages" read as Server-Sent Events, and "POST /v1/messages/count_tokens".
// Lives on the thread that made it (the main thread). Request bodies come ready-encoded from
// MessagesRequest; this layer adds the headers, reads the answer and turns failures into
// MessagesAPIError. Nothing it logs carries the key, a header value or a body.
class MessagesAPIClient {
public:
    struct Configuration {
        QUrl baseURL;
        std::string apiKey;
        std::string apiVersion = "2023-06-01";
        // A transfer that receives nothing for this long fails (a stalled stream included).
        Clock::Duration transferTimeout = std::chrono::seconds(120);
        // The stream is the peer's: one line and one event may not grow past these.
        std::size_t maximumLineLength = 4 * 1024 * 1024;
        std::size_t maximumEventSize = 8 * 1024 * 1024;
        // What is read of a failed answer's body (for its error message).
        std::size_t maximumErrorBodySize = 64 * 1024;
    };

    // One event of a streamed answer: its "type" and the whole JSON object it came as.
    struct Event {
        std::string type;
        JSON payload;
    };

    class StreamState;

    // An answer being streamed. Reading it is one consumer's; dropping it aborts the transfer.
    class Stream {
    public:
        Stream(Stream&&) noexcept;
        Stream& operator=(Stream&&) noexcept;
        ~Stream();

        // The provider's identifier of this request ("request-id"), when it sent one.
        const std::optional<std::string>& requestID() const;
        // The next event; nullopt at the end of the answer. Throws MessagesAPIError when the
        // transfer fails, stalls or the stream breaks its bounds, CancelledError when stopped
        // (which aborts the transfer).
        Task<std::optional<Event>> next(std::stop_token stop = {});

    private:
        friend class MessagesAPIClient;
        explicit Stream(std::shared_ptr<StreamState> state);
        std::shared_ptr<StreamState> m_state;
    };

    explicit MessagesAPIClient(Configuration configuration, Clock& clock = Clock::current());
    ~MessagesAPIClient();
    MessagesAPIClient(const MessagesAPIClient&) = delete;
    MessagesAPIClient& operator=(const MessagesAPIClient&) = delete;

    const Configuration& configuration() const { return *m_configuration; }

    // Starts a streamed request (`body` must ask for "stream": true) with the given beta
    // features in "anthropic-beta". Returns once the answer's head has arrived with a success
    // status; a failure status, a transport failure or a stall before that throws
    // MessagesAPIError.
    Task<Stream> stream(std::string body, std::vector<std::string> betas = {}, std::stop_token stop = {});

    // The input-token count of a count_tokens request.
    Task<std::int64_t> countTokens(std::string body, std::stop_token stop = {});

private:
    std::shared_ptr<const Configuration> m_configuration;
    Clock* m_clock;
    std::shared_ptr<URLSessionHTTPClient> m_http;
};

} // namespace vorlix
