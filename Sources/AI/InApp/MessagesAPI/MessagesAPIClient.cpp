#include "AI/InApp/MessagesAPI/MessagesAPIClient.h"

#include "AI/InApp/MessagesAPI/MessagesAPIError.h"
#include "Base/Async/PostTo.h"
#include "Base/Core/Error.h"
#include "Net/HTTP/LoopbackHost.h"
#include "Net/HTTP/TransportError.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Net/SSE/ServerSentEventParser.h"

#include <deque>
#include <limits>

namespace vorlix {

namespace {

// The key travels in a header, so it goes only over https, or over plain http to this machine.
QUrl endpointURL(const MessagesAPIClient::Configuration& configuration, const char* path)
{
    const QUrl& base = configuration.baseURL;
    if (!base.isValid() || base.isEmpty() || base.host().isEmpty())
        throw MessagesAPIError::notConfigured("no service address is set");
    const QString scheme = base.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(base.host())))
        throw MessagesAPIError::notConfigured("the service address must use https");
    if (configuration.apiKey.empty())
        throw MessagesAPIError::notConfigured("no key is set");
    if (base.hasQuery() || base.hasFragment())
        throw MessagesAPIError::notConfigured("the service address may not have a query or fragment");
    QUrl url = base;
    QString basePath = base.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + QLatin1String(path));
    return url;
}

// The HTTP client never follows a redirect: one would carry the key to wherever it points.
HTTPRequest makeRequest(const MessagesAPIClient::Configuration& configuration, QUrl url, const std::vector<std::string>& betas,
    const std::string& body, bool streaming)
{
    HTTPRequest request;
    request.url = std::move(url);
    request.method = "POST";
    request.body = Data(body.begin(), body.end());
    request.headerFields = {
        { "Content-Type", "application/json" },
        { "x-api-key", configuration.apiKey },
        { "anthropic-version", configuration.apiVersion },
    };
    if (!betas.empty()) {
        std::string joined;
        for (const std::string& beta : betas)
            joined += (joined.empty() ? "" : ",") + beta;
        request.headerFields.emplace("anthropic-beta", std::move(joined));
    }
    if (streaming)
        request.headerFields.emplace("accept", "text/event-stream");
    return request;
}

URLSessionHTTPClient::Limits transferLimits(const MessagesAPIClient::Configuration& configuration)
{
    // The stall that counts is the one measured on the client's clock; the transport's own
    // limit is the same length, for a clock that does not move. An answer is streamed for as
    // long as the model writes, and a streamed answer's size is bounded by its lines and events.
    return URLSessionHTTPClient::Limits { std::chrono::ceil<std::chrono::milliseconds>(configuration.transferTimeout),
        URLSessionHTTPClient::noDeadline, std::numeric_limits<std::size_t>::max() };
}

// The provider's error object, {"type": "error", "error": {"type", "message"}}, when the body
// holds one.
std::pair<std::string, std::string> errorObject(const std::string& body)
{
    try {
        const JSON json = JSONDecoder::parse(body);
        if (json.is_object()) {
            const auto error = json.find("error");
            if (error != json.end() && error->is_object()) {
                std::string type = error->contains("type") && (*error)["type"].is_string() ? (*error)["type"].get<std::string>() : "";
                std::string message
                    = error->contains("message") && (*error)["message"].is_string() ? (*error)["message"].get<std::string>() : "";
                return { std::move(type), std::move(message) };
            }
        }
    } catch (const Error&) { }
    return {};
}

} // namespace

// One request in flight, read by one coroutine at a time. Lives on the client's thread.
class MessagesAPIClient::StreamState : public std::enable_shared_from_this<StreamState> {
public:
    StreamState(std::shared_ptr<URLSessionHTTPClient> http, std::shared_ptr<const Configuration> configuration, Clock& clock)
        : m_http(std::move(http))
        , m_configuration(std::move(configuration))
        , m_clock(clock)
        , m_parser(m_configuration->maximumLineLength, m_configuration->maximumEventSize)
    { }

    ~StreamState() { m_alarm.reset(); }

    // Sends the request and waits for the answer's head: the status and headers.
    static Task<> open(std::shared_ptr<StreamState> self, HTTPRequest request, std::stop_token stop)
    {
        self->m_lastActivity = self->m_clock.continuousNow();
        auto watch = self->watch(stop);
        std::exception_ptr failure;
        try {
            auto opening = self->m_http->stream(std::move(request), watch->get_token());
            self->m_response.emplace(co_await std::move(opening));
        } catch (...) {
            failure = std::current_exception();
        }
        self->endWatch();
        if (failure)
            std::rethrow_exception(self->translated(failure, stop));
        self->m_lastActivity = self->m_clock.continuousNow();
        self->m_requestID = self->m_response->headerValue("request-id");
        self->m_status = self->m_response->statusCode();
        if (self->m_status == 0)
            throw MessagesAPIError::transport("the answer is not HTTP");
    }

    bool succeeded() const { return m_status >= 200 && m_status < 300; }

    // The body of a finished answer, up to `limit` bytes (the rest is dropped). A transfer that
    // breaks off ends the body; the failure is kept for throwIfTransportFailed().
    static Task<std::string> readBody(std::shared_ptr<StreamState> self, std::size_t limit, std::stop_token stop)
    {
        std::string body;
        for (;;) {
            std::optional<Data> piece;
            try {
                piece = co_await nextPiece(self, stop);
            } catch (const MessagesAPIError& error) {
                if (error.errorCase() != MessagesAPIError::Case::transport)
                    throw;
                self->m_transportFailure = std::current_exception();
            }
            if (!piece)
                co_return body;
            if (body.size() < limit)
                body.append(reinterpret_cast<const char*>(piece->data()), std::min(piece->size(), limit - body.size()));
        }
    }

    // The failure of a transfer that ended before its body was complete.
    void throwIfTransportFailed() const
    {
        if (m_transportFailure)
            std::rethrow_exception(m_transportFailure);
    }

    MessagesAPIError statusFailure(const std::string& body) const
    {
        auto [type, message] = errorObject(body);
        return MessagesAPIError::status(static_cast<int>(m_status), std::move(type), std::move(message), m_requestID);
    }

    static Task<std::optional<Event>> nextEvent(std::shared_ptr<StreamState> self, std::stop_token stop)
    {
        for (;;) {
            if (!self->m_ready.empty()) {
                Event event = std::move(self->m_ready.front());
                self->m_ready.pop_front();
                co_return event;
            }
            if (self->m_failure)
                std::rethrow_exception(self->m_failure);
            std::optional<Data> piece;
            try {
                piece = co_await nextPiece(self, stop);
            } catch (...) {
                self->m_failure = std::current_exception();
                throw;
            }
            if (!piece)
                co_return std::nullopt;
            self->parse(*piece);
        }
    }

    const std::optional<std::string>& requestID() const { return m_requestID; }

private:
    // The next bytes of the body, with the stall watched on the client's clock.
    static Task<std::optional<Data>> nextPiece(std::shared_ptr<StreamState> self, std::stop_token stop)
    {
        if (!self->m_response)
            co_return std::nullopt;
        auto watch = self->watch(stop);
        std::optional<Data> piece;
        std::exception_ptr failure;
        try {
            auto reading = self->m_response->next(watch->get_token());
            piece = co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
        }
        self->endWatch();
        if (failure) {
            // Dropping the answer ends its transfer.
            self->m_response.reset();
            std::rethrow_exception(self->translated(failure, stop));
        }
        if (!piece)
            self->m_response.reset();
        else
            self->m_lastActivity = self->m_clock.continuousNow();
        co_return piece;
    }

    // A stop of the wait about to begin: the caller's stop, or a stall seen on the clock.
    std::shared_ptr<std::stop_source> watch(const std::stop_token& stop)
    {
        m_watch = std::make_shared<std::stop_source>();
        m_stalled = false;
        m_forward.emplace(stop, [watch = m_watch] { watch->request_stop(); });
        checkStall();
        return m_watch;
    }

    void endWatch()
    {
        m_forward.reset();
        m_watch.reset();
    }

    std::exception_ptr translated(std::exception_ptr failure, const std::stop_token& stop) const
    {
        if (stop.stop_requested())
            return std::make_exception_ptr(CancelledError());
        if (m_stalled)
            return std::make_exception_ptr(MessagesAPIError::timedOut());
        try {
            std::rethrow_exception(failure);
        } catch (const TransportError& error) {
            if (error.errorCase() == TransportError::Case::timedOut)
                return std::make_exception_ptr(MessagesAPIError::timedOut());
            return std::make_exception_ptr(MessagesAPIError::transport(error.description()));
        } catch (...) {
            return std::current_exception();
        }
    }

    void parse(const Data& piece)
    {
        m_scratch.clear();
        // The events completed before a broken bound are still delivered, then the failure.
        const bool withinBounds = m_parser.append(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()), m_scratch);
        for (ServerSentEventParser::Event& sse : m_scratch) {
            JSON payload;
            try {
                payload = JSONDecoder::parse(sse.data);
            } catch (const Error&) {
                fail(std::make_exception_ptr(MessagesAPIError::invalidResponse("an event's data is not JSON")));
                return;
            }
            std::string type;
            if (payload.is_object() && payload.contains("type") && payload["type"].is_string())
                type = payload["type"].get<std::string>();
            else
                type = std::move(sse.type);
            m_ready.push_back(Event { std::move(type), std::move(payload) });
        }
        if (!withinBounds)
            fail(std::make_exception_ptr(MessagesAPIError::invalidResponse("a line or event of the stream is too long")));
    }

    void fail(std::exception_ptr failure)
    {
        if (m_failure)
            return;
        m_failure = std::move(failure);
        m_alarm.reset();
        m_response.reset();
    }

    // Only a wait can stall: while the reader is busy elsewhere, bytes wait for it in the
    // transport, which holds the peer back once its buffer is full.
    void checkStall()
    {
        if (!m_watch)
            return;
        const Clock::Duration now = m_clock.continuousNow();
        const Clock::Duration deadline = m_lastActivity + m_configuration->transferTimeout;
        if (now >= deadline) {
            m_stalled = true;
            m_watch->request_stop();
            return;
        }
        scheduleAlarm(deadline);
    }

    void scheduleAlarm(Clock::Duration deadline)
    {
        QObject* context = currentThreadContext();
        std::weak_ptr<StreamState> weak = weak_from_this();
        m_alarm = m_clock.scheduleAlarm(deadline, [context, weak] {
            postTo(context, [weak] {
                if (auto self = weak.lock())
                    self->checkStall();
            });
        });
    }

    std::shared_ptr<URLSessionHTTPClient> m_http;
    std::shared_ptr<const Configuration> m_configuration;
    Clock& m_clock;
    std::optional<URLSessionHTTPClient::ResponseStream> m_response;
    ServerSentEventParser m_parser;
    std::vector<ServerSentEventParser::Event> m_scratch;
    std::deque<Event> m_ready;
    std::optional<std::string> m_requestID;
    std::int64_t m_status = 0;
    std::exception_ptr m_failure;
    std::exception_ptr m_transportFailure;
    std::shared_ptr<std::stop_source> m_watch;
    std::optional<std::stop_callback<std::function<void()>>> m_forward;
    bool m_stalled = false;
    Clock::Duration m_lastActivity {};
    std::unique_ptr<Clock::Alarm> m_alarm;
};

MessagesAPIClient::Stream::Stream(std::shared_ptr<StreamState> state) : m_state(std::move(state))
{ }
MessagesAPIClient::Stream::Stream(Stream&&) noexcept = default;
MessagesAPIClient::Stream& MessagesAPIClient::Stream::operator=(Stream&&) noexcept = default;
MessagesAPIClient::Stream::~Stream() = default;

const std::optional<std::string>& MessagesAPIClient::Stream::requestID() const
{
    return m_state->requestID();
}

Task<std::optional<MessagesAPIClient::Event>> MessagesAPIClient::Stream::next(std::stop_token stop)
{
    return StreamState::nextEvent(m_state, std::move(stop));
}

MessagesAPIClient::MessagesAPIClient(Configuration configuration, Clock& clock)
    : m_configuration(std::make_shared<const Configuration>(std::move(configuration)))
    , m_clock(&clock)
    , m_http(std::make_shared<URLSessionHTTPClient>(transferLimits(*m_configuration)))
{ }

MessagesAPIClient::~MessagesAPIClient() = default;

Task<MessagesAPIClient::Stream> MessagesAPIClient::stream(std::string body, std::vector<std::string> betas, std::stop_token stop)
{
    auto configuration = m_configuration;
    auto state = std::make_shared<StreamState>(m_http, configuration, *m_clock);
    auto request = makeRequest(*configuration, endpointURL(*configuration, "/v1/messages"), betas, body, true);
    co_await StreamState::open(state, std::move(request), stop);
    if (!state->succeeded()) {
        const std::string answer = co_await StreamState::readBody(state, configuration->maximumErrorBodySize, stop);
        throw state->statusFailure(answer);
    }
    co_return Stream(std::move(state));
}

Task<std::int64_t> MessagesAPIClient::countTokens(std::string body, std::stop_token stop)
{
    auto configuration = m_configuration;
    auto state = std::make_shared<StreamState>(m_http, configuration, *m_clock);
    auto request = makeRequest(*configuration, endpointURL(*configuration, "/v1/messages/count_tokens"), {}, body, false);
    co_await StreamState::open(state, std::move(request), stop);
    const std::string answer = co_await StreamState::readBody(state, configuration->maximumErrorBodySize, stop);
    if (!state->succeeded())
        throw state->statusFailure(answer);
    state->throwIfTransportFailed();
    try {
        const JSON json = JSONDecoder::parse(answer);
        if (json.is_object() && json.contains("input_tokens") && json["input_tokens"].is_number_integer())
            co_return json["input_tokens"].get<std::int64_t>();
    } catch (const Error&) { }
    throw MessagesAPIError::invalidResponse("the token count is missing");
}

} // namespace vorlix
