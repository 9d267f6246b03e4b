/*
 * Builds HTTP responses, reads headers and query items, encodes server-sent events and writes
 * responses onto a connection. The writer keeps one order: writeHead() once, then write() as often
 * as needed, then finish(), or cut() to break off; writing outside that order throws
 * std::logic_error. The framing chosen in the head decides how later bytes are wrapped and whether
 * the connection closes afterwards. A writer without a connection still keeps its state but sends
 * nothing.
 */
#include "Support/HttpMessages.h"

#include "Support/HttpConnection.h"

#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vorlix::test {

namespace {
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The casts matter because tolower() is undefined for negative values, which a plain char
    // above 127 may have.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}
} // namespace

// Header names ignore case, and the first match wins when a name occurs more than once.
std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name)
{
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

// Tells an absent item from an empty one: "a=" gives an empty string for `a` and nullopt for `b`.
// Percent escapes are decoded, while QUrlQuery leaves a "+" as it is.
std::optional<std::string> HttpRequest::queryItem(std::string_view name) const
{
    const QUrlQuery items(QString::fromStdString(query));
    const auto key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (!items.hasQueryItem(key))
        return std::nullopt;
    return items.queryItemValue(key, QUrl::FullyDecoded).toStdString();
}

std::string SseEvent::encoded() const
{
    std::string out;
    if (!event.empty())
        out += "event: " + event + "\n";
    if (!id.empty())
        out += "id: " + id + "\n";
    // Each line of the data needs a "data: " prefix of its own, or a reader would take the rest
    // for another field: "a\nb" becomes "data: a\ndata: b\n". Empty data still gives one "data: "
    // line.
    std::size_t start = 0;
    while (true) {
        const auto end = data.find('\n', start);
        out += "data: " + data.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The blank line is what makes the reader deliver the event.
    out += "\n";
    return out;
}

HttpResponse HttpResponse::text(int status, std::string body, std::string contentType)
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", std::move(contentType));
    return response;
}

HttpResponse HttpResponse::json(int status, std::string body)
{
    return text(status, std::move(body), "application/json");
}

HttpResponse HttpResponse::empty(int status)
{
    HttpResponse response;
    response.status = status;
    return response;
}

// Chunked, since the parts go out over time and carry no total length.
HttpResponse HttpResponse::streamed(int status, std::vector<Part> parts, std::string contentType)
{
    HttpResponse response;
    response.status = status;
    response.parts = std::move(parts);
    response.framing = Framing::Chunked;
    response.headers.emplace_back("Content-Type", std::move(contentType));
    return response;
}

HttpResponse HttpResponse::eventStream(const std::vector<SseEvent>& events)
{
    std::vector<Part> parts;
    parts.reserve(events.size());
    for (const auto& event : events)
        parts.push_back({ event.delay, event.encoded() });
    auto response = streamed(200, std::move(parts), "text/event-stream");
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

// Adds a header without replacing one of the same name. The overload for temporaries below returns
// an rvalue, so a chained response can be moved on instead of copied.
HttpResponse& HttpResponse::withHeader(std::string name, std::string value) &
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

HttpResponse&& HttpResponse::withHeader(std::string name, std::string value) &&
{
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

// HTTP allows no body for 1xx, 204 and 304, whatever the headers say.
bool statusHasBody(int status)
{
    return status >= 200 && status != 204 && status != 304;
}

std::string reasonPhrase(int status)
{
    static const std::pair<int, const char*> phrases[] = {
        { 100, "Continue" },
        { 200, "OK" },
        { 201, "Created" },
        { 202, "Accepted" },
        { 204, "No Content" },
        { 206, "Partial Content" },
        { 301, "Moved Permanently" },
        { 302, "Found" },
        { 303, "See Other" },
        { 304, "Not Modified" },
        { 307, "Temporary Redirect" },
        { 308, "Permanent Redirect" },
        { 400, "Bad Request" },
        { 401, "Unauthorized" },
        { 403, "Forbidden" },
        { 404, "Not Found" },
        { 405, "Method Not Allowed" },
        { 408, "Request Timeout" },
        { 409, "Conflict" },
        { 410, "Gone" },
        { 413, "Content Too Large" },
        { 422, "Unprocessable Content" },
        { 429, "Too Many Requests" },
        { 431, "Request Header Fields Too Large" },
        { 500, "Internal Server Error" },
        { 501, "Not Implemented" },
        { 502, "Bad Gateway" },
        { 503, "Service Unavailable" },
        { 504, "Gateway Timeout" },
    };
    for (const auto& [code, phrase] : phrases) {
        if (code == status)
            return phrase;
    }
    return "Status";
}

HttpResponseWriter::HttpResponseWriter(HttpConnection* connection, bool headRequest) : m_connection(connection), m_headRequest(headRequest)
{ }

void HttpResponseWriter::cut()
{
    if (m_finished)
        return;
    // Marked before the connection is told, so that neither the destructor nor
    // clientDisconnected() acts on this response again.
    m_finished = true;
    if (m_connection)
        m_connection->cut();
}

// Letting go of a writer before finish() or cut() aborts the connection, so the client is not left
// waiting for the rest.
HttpResponseWriter::~HttpResponseWriter()
{
    if (!m_finished && m_connection)
        m_connection->abort();
}

void HttpResponseWriter::writeHead(
    int status, HttpHeaders headers, HttpResponse::Framing framing, HttpResponse::Connection connection, std::string reason)
{
    if (m_headWritten)
        throw std::logic_error("HttpResponseWriter: the head was already written");
    const bool hasLength = headerValue(headers, "Content-Length").has_value();
    // Without a length the client could not tell where the body ends on a connection that stays
    // open. Both framing checks come before anything is sent or any state changes.
    if (framing == HttpResponse::Framing::ContentLength && !hasLength && statusHasBody(status))
        throw std::logic_error("HttpResponseWriter: Content-Length framing without a Content-Length header");
    if (framing != HttpResponse::Framing::ContentLength && hasLength)
        throw std::logic_error("HttpResponseWriter: a Content-Length header on a chunked or close-delimited body");
    m_headWritten = true;
    m_framing = framing;
    // Closing can be asked for by the response, forced by a body that only the close delimits, or
    // already decided by the connection.
    m_close = connection == HttpResponse::Connection::Close || framing == HttpResponse::Framing::UntilClose
        || (m_connection && m_connection->m_closeAfterResponse);
    // A HEAD request gets the headers a GET would get, and write() then drops the body.
    m_bodyAllowed = statusHasBody(status) && !m_headRequest;

    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + (reason.empty() ? reasonPhrase(status) : reason) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    if (framing == HttpResponse::Framing::Chunked && statusHasBody(status))
        head += "Transfer-Encoding: chunked\r\n";
    if (m_close)
        head += "Connection: close\r\n";
    head += "\r\n";
    if (m_connection)
        m_connection->send(QByteArray::fromStdString(head));
}

void HttpResponseWriter::write(std::string_view bytes)
{
    if (!m_headWritten || m_finished)
        throw std::logic_error("HttpResponseWriter: write outside the body");
    // An empty write must send nothing: as a chunk it would have size 0, which ends a chunked
    // body.
    if (!m_bodyAllowed || bytes.empty() || !m_connection)
        return;
    QByteArray out;
    // Chunk sizes are hexadecimal, so 26 bytes are announced as "1a".
    if (m_framing == HttpResponse::Framing::Chunked)
        out += QByteArray::number(static_cast<qulonglong>(bytes.size()), 16) + "\r\n";
    out += QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (m_framing == HttpResponse::Framing::Chunked)
        out += "\r\n";
    m_connection->send(out);
}

void HttpResponseWriter::finish()
{
    if (!m_headWritten)
        throw std::logic_error("HttpResponseWriter: finish before the head");
    if (m_finished)
        return;
    m_finished = true;
    if (!m_connection)
        return;
    // The zero-size chunk ends the body; without it the client would keep waiting for more.
    if (m_framing == HttpResponse::Framing::Chunked && m_bodyAllowed)
        m_connection->send("0\r\n\r\n");
    m_connection->responseFinished(m_close);
}

bool HttpResponseWriter::isConnected() const
{
    return m_connection && m_connection->isOpen();
}

void HttpResponseWriter::setOnDisconnected(std::function<void()> callback)
{
    m_onDisconnected = std::move(callback);
}

void HttpResponseWriter::clientDisconnected()
{
    if (m_finished)
        return;
    // Moved into a local first, so the callback stays alive while it runs even if it releases this
    // writer. A finished response does not report a disconnect.
    if (auto callback = std::move(m_onDisconnected))
        callback();
}

} // namespace vorlix::test
