#include "AI/InApp/MessagesAPI/MessagesAPIClient.h"

#include "AI/InApp/MessagesAPI/MessagesAPIError.h"
#include "Net/SSE/ServerSentEventParser.h"
#include "Base/Async/PostTo.h"
#include "Base/Async/Wakeup.h"
#include "Base/Core/Error.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <deque>

namespace vorlix {

namespace {

// Qt's own buffer of a reply is bounded too: past this it stops reading from the socket until
// the stream is read, so a reader that falls behind holds the peer back instead of memory.
constexpr qint64 replyBufferSize = 1024 * 1024;
constexpr qint64 readChunkSize = 256 * 1024;

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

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

QNetworkRequest makeRequest(const MessagesAPIClient::Configuration& configuration, QUrl url, const std::vector<std::string>& betas, bool streaming)
{
    QNetworkRequest request(std::move(url));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("x-api-key", QByteArray::fromStdString(configuration.apiKey));
    request.setRawHeader("anthropic-version", QByteArray::fromStdString(configuration.apiVersion));
    if (!betas.empty()) {
        std::string joined;
        for (const std::string& beta : betas)
            joined += (joined.empty() ? "" : ",") + beta;
        request.setRawHeader("anthropic-beta", QByteArray::fromStdString(joined));
    }
    if (streaming)
        request.setRawHeader("accept", QByteArrayLiteral("text/event-stream"));
    // A redirect would carry the key to wherever it points: none is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

std::optional<std::string> headerText(QNetworkReply& reply, const char* name)
{
    if (!reply.hasRawHeader(name))
        return std::nullopt;
    return reply.rawHeader(name).toStdString();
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
    StreamState(std::shared_ptr<QNetworkAccessManager> network, std::shared_ptr<const Configuration> configuration, Clock& clock)
        : m_network(std::move(network))
        , m_configuration(std::move(configuration))
        , m_clock(clock)
        , m_parser(m_configuration->maximumLineLength, m_configuration->maximumEventSize)
    { }

    ~StreamState()
    {
        m_alarm.reset();
        if (m_reply) {
            QObject::disconnect(m_reply, nullptr, m_reply, nullptr);
            if (m_reply->isRunning())
                m_reply->abort();
            m_reply->deleteLater();
        }
    }

    void start(const QNetworkRequest& request, QByteArray body)
    {
        m_reply = m_network->post(request, body);
        m_reply->setReadBufferSize(replyBufferSize);
        std::weak_ptr<StreamState> weak = weak_from_this();
        auto onActivity = [weak] {
            if (auto self = weak.lock())
                self->activity();
        };
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, onActivity);
        QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, onActivity);
        QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [weak] {
            if (auto self = weak.lock())
                self->transferFinished();
        });
        m_lastActivity = m_clock.continuousNow();
        scheduleAlarm(m_lastActivity + m_configuration->transferTimeout);
    }

    // Waits for the answer's head: the status and headers.
    Task<> awaitHead(std::stop_token stop)
    {
        auto self = shared_from_this();
        while (!headArrived()) {
            throwIfFailed();
            if (m_finished)
                break;
            co_await waitForChange(self, stop);
        }
        throwIfFailed();
        m_requestID = headerText(*m_reply, "request-id");
        m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (m_status == 0)
            throw transportFailure();
    }

    bool succeeded() const { return m_status >= 200 && m_status < 300; }

    // The body of a finished answer, up to `limit` bytes (the rest is dropped).
    Task<std::string> readBody(std::size_t limit, std::stop_token stop)
    {
        auto self = shared_from_this();
        std::string body;
        for (;;) {
            drainInto(body, limit);
            throwIfFailed();
            if (m_finished) {
                drainInto(body, limit);
                co_return body;
            }
            co_await waitForChange(self, stop);
        }
    }

    // The failure of a transfer that ended before its body was complete.
    void throwIfTransportFailed()
    {
        throwIfFailed();
        if (m_finished && m_reply->error() != QNetworkReply::NoError)
            throw transportFailure();
    }

    MessagesAPIError statusFailure(const std::string& body) const
    {
        auto [type, message] = errorObject(body);
        return MessagesAPIError::status(m_status, std::move(type), std::move(message), m_requestID);
    }

    Task<std::optional<Event>> nextEvent(std::stop_token stop)
    {
        auto self = shared_from_this();
        for (;;) {
            if (!m_ready.empty()) {
                Event event = std::move(m_ready.front());
                m_ready.pop_front();
                co_return event;
            }
            throwIfFailed();
            if (m_reply->bytesAvailable() > 0) {
                parseAvailable();
                continue;
            }
            if (m_finished) {
                throwIfTransportFailed();
                co_return std::nullopt;
            }
            co_await waitForChange(self, stop);
        }
    }

    const std::optional<std::string>& requestID() const { return m_requestID; }

private:
    bool headArrived() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }

    MessagesAPIError transportFailure() const
    {
        return MessagesAPIError::transport(m_reply->errorString().toStdString());
    }

    void throwIfFailed() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    void fail(std::exception_ptr failure)
    {
        if (m_failure)
            return;
        m_failure = std::move(failure);
        m_alarm.reset();
        if (m_reply && m_reply->isRunning())
            m_reply->abort();
        wake();
    }

    void drainInto(std::string& body, std::size_t limit)
    {
        while (m_reply->bytesAvailable() > 0) {
            const QByteArray chunk = m_reply->read(readChunkSize);
            if (body.size() < limit)
                body.append(chunk.constData(), std::min<std::size_t>(static_cast<std::size_t>(chunk.size()), limit - body.size()));
        }
    }

    void parseAvailable()
    {
        const QByteArray chunk = m_reply->read(readChunkSize);
        m_scratch.clear();
        // The events completed before a broken bound are still delivered, then the failure.
        const bool withinBounds = m_parser.append(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())), m_scratch);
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

    static Task<> waitForChange(std::shared_ptr<StreamState> self, std::stop_token stop)
    {
        auto wakeup = std::make_shared<detail::Wakeup>();
        self->m_waiter = wakeup;
        {
            std::stop_callback onStop(stop, [wakeup] { wakeup->fire(); });
            co_await detail::resumption(wakeup);
        }
        if (self->m_waiter == wakeup)
            self->m_waiter.reset();
        if (stop.stop_requested()) {
            self->fail(std::make_exception_ptr(CancelledError()));
            throw CancelledError();
        }
    }

    void wake()
    {
        if (auto waiter = std::exchange(m_waiter, nullptr))
            waiter->fire();
    }

    void activity()
    {
        m_lastActivity = m_clock.continuousNow();
        wake();
    }

    void transferFinished()
    {
        m_finished = true;
        m_alarm.reset();
        wake();
    }

    void scheduleAlarm(Clock::Duration deadline)
    {
        QObject* context = currentThreadContext();
        std::weak_ptr<StreamState> weak = weak_from_this();
        m_alarm = m_clock.scheduleAlarm(deadline, [context, weak] {
            postTo(context, [weak] {
                if (auto self = weak.lock())
                    self->alarmDue();
            });
        });
    }

    void alarmDue()
    {
        if (m_finished || m_failure)
            return;
        const Clock::Duration now = m_clock.continuousNow();
        // A full buffer means the reader is behind, not that the peer went quiet.
        if (m_reply->bytesAvailable() >= replyBufferSize)
            m_lastActivity = now;
        const Clock::Duration deadline = m_lastActivity + m_configuration->transferTimeout;
        if (now >= deadline) {
            fail(std::make_exception_ptr(MessagesAPIError::timedOut()));
            return;
        }
        scheduleAlarm(deadline);
    }

    std::shared_ptr<QNetworkAccessManager> m_network;
    std::shared_ptr<const Configuration> m_configuration;
    Clock& m_clock;
    QNetworkReply* m_reply = nullptr;
    ServerSentEventParser m_parser;
    std::vector<ServerSentEventParser::Event> m_scratch;
    std::deque<Event> m_ready;
    std::optional<std::string> m_requestID;
    int m_status = 0;
    bool m_finished = false;
    std::exception_ptr m_failure;
    std::shared_ptr<detail::Wakeup> m_waiter;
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
    auto state = m_state;
    co_return co_await state->nextEvent(std::move(stop));
}

MessagesAPIClient::MessagesAPIClient(Configuration configuration, Clock& clock)
    : m_configuration(std::make_shared<const Configuration>(std::move(configuration)))
    , m_clock(&clock)
    , m_network(std::make_shared<QNetworkAccessManager>())
{ }

MessagesAPIClient::~MessagesAPIClient() = default;

Task<MessagesAPIClient::Stream> MessagesAPIClient::stream(std::string body, std::vector<std::string> betas, std::stop_token stop)
{
    auto configuration = m_configuration;
    auto state = std::make_shared<StreamState>(m_network, configuration, *m_clock);
    state->start(makeRequest(*configuration, endpointURL(*configuration, "/v1/messages"), betas, true), QByteArray::fromStdString(body));
    co_await state->awaitHead(stop);
    if (!state->succeeded()) {
        const std::string answer = co_await state->readBody(configuration->maximumErrorBodySize, stop);
        throw state->statusFailure(answer);
    }
    co_return Stream(std::move(state));
}

Task<std::int64_t> MessagesAPIClient::countTokens(std::string body, std::stop_token stop)
{
    auto configuration = m_configuration;
    auto state = std::make_shared<StreamState>(m_network, configuration, *m_clock);
    state->start(makeRequest(*configuration, endpointURL(*configuration, "/v1/messages/count_tokens"), {}, false),
        QByteArray::fromStdString(body));
    co_await state->awaitHead(stop);
    const std::string answer = co_await state->readBody(configuration->maximumErrorBodySize, stop);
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
