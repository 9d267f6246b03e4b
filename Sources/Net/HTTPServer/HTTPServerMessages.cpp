/*
 * Holds the values that requests and responses are made of, and the writer that puts a response on
 * a connection. The response builders only fill in a status, headers and a body or timed parts;
 * nothing is sent until a writer is used. A writer takes writeHead() once, then write() as often
 * as needed, then finish() or cut(). Calls out of that order throw std::logic_error, while output
 * for a connection that has gone is quietly dropped. finish() also tells the connection whether to
 * close or to wait for another request.
 */
#include "Net/HTTPServer/HTTPServerMessages.h"

#include "Net/HTTPServer/HTTPServerConnection.h"

#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vorlix {

namespace {
bool sameHeaderName(std::string_view a, std::string_view b)
{
    // The sizes must be compared first, because std::equal is given no end for b and would read
    // past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}
} // namespace

// The first header of that name wins; later ones with the same name are not seen.
std::optional<std::string> headerValue(const HTTPServerHeaders& headers, std::string_view name)
{
    for (const auto& [key, value] : headers) {
        if (sameHeaderName(key, name))
            return value;
    }
    return std::nullopt;
}

HTTPServerBodyFile::~HTTPServerBodyFile()
{
    // The error_code overload keeps the destructor from throwing, and a file already gone is no
    // problem.
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

// "a=" gives an empty string while a missing "a" gives nullopt. Percent escapes are decoded, so
// "a=b%20c" gives "b c"; of several items with one name the first is returned.
std::optional<std::string> HTTPServerRequest::queryItem(std::string_view name) const
{
    const QUrlQuery items(QString::fromStdString(query));
    const auto key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (!items.hasQueryItem(key))
        return std::nullopt;
    return items.queryItemValue(key, QUrl::FullyDecoded).toStdString();
}

// Each line of the data needs a "data: " of its own, or the reader would take the rest for other
// fields: "a\nb" becomes "data: a\ndata: b\n". Empty data still gives one such line.
std::string SSEEvent::encoded() const
{
    std::string out;
    if (!event.empty())
        out += "event: " + event + "\n";
    if (!id.empty())
        out += "id: " + id + "\n";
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

// No Content-Length is set here, though writeHead() demands one for Content-Length framing, so it
// has to be added before the head is written.
HTTPServerResponse HTTPServerResponse::text(int status, std::string body, std::string contentType)
{
    HTTPServerResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", std::move(contentType));
    return response;
}

HTTPServerResponse HTTPServerResponse::json(int status, std::string body)
{
    return text(status, std::move(body), "application/json");
}

HTTPServerResponse HTTPServerResponse::empty(int status)
{
    HTTPServerResponse response;
    response.status = status;
    return response;
}

HTTPServerResponse HTTPServerResponse::streamed(int status, std::vector<Part> parts, std::string contentType)
{
    HTTPServerResponse response;
    response.status = status;
    response.parts = std::move(parts);
    // Chunked framing lets parts go out one by one without a total known beforehand. A
    // Content-Length header must not be added to such a response, as writeHead() would throw.
    response.framing = Framing::Chunked;
    response.headers.emplace_back("Content-Type", std::move(contentType));
    return response;
}

// Events are encoded now, and each one's delay is carried over to its part.
HTTPServerResponse HTTPServerResponse::eventStream(const std::vector<SSEEvent>& events)
{
    std::vector<Part> parts;
    parts.reserve(events.size());
    for (const auto& event : events)
        parts.push_back({ event.delay, event.encoded() });
    auto response = streamed(200, std::move(parts), "text/event-stream");
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

// Appends without replacing, so a name given twice is sent twice. This overload serves named
// responses; the one below lets a chain on a temporary be moved onward without a copy.
HTTPServerResponse& HTTPServerResponse::withHeader(std::string name, std::string value) &
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

HTTPServerResponse&& HTTPServerResponse::withHeader(std::string name, std::string value) &&
{
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

// HTTP gives no body to 1xx, 204 and 304 answers. The writer uses this both to demand a
// Content-Length and to suppress body bytes.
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
        { 421, "Misdirected Request" },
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
    // A code outside the table, such as 418, still gets a phrase, so the status line keeps its
    // usual form.
    return "Status";
}

HTTPResponseWriter::HTTPResponseWriter(HTTPServerConnection* connection, bool headRequest) : m_connection(connection), m_headRequest(headRequest)
{ }

void HTTPResponseWriter::cut()
{
    if (m_finished)
        return;
    // Marked first so that the destructor does not abort as well, which would discard what cut()
    // still lets go out.
    m_finished = true;
    if (m_connection)
        m_connection->cut();
}

// A writer dropped unfinished, also when an exception unwinds a handler, ends in an abort, so the
// client does not take a partial answer for a whole one.
HTTPResponseWriter::~HTTPResponseWriter()
{
    if (!m_finished && m_connection)
        m_connection->abort();
}

// The checks come before any member changes, so after a throw for wrong framing the head can still
// be written correctly.
void HTTPResponseWriter::writeHead(
    int status, HTTPServerHeaders headers, HTTPServerResponse::Framing framing, HTTPServerResponse::Connection connection, std::string reason)
{
    if (m_headWritten)
        throw std::logic_error("HTTPResponseWriter: the head was already written");
    const bool hasLength = headerValue(headers, "Content-Length").has_value();
    if (framing == HTTPServerResponse::Framing::ContentLength && !hasLength && statusHasBody(status))
        throw std::logic_error("HTTPResponseWriter: Content-Length framing without a Content-Length header");
    if (framing != HTTPServerResponse::Framing::ContentLength && hasLength)
        throw std::logic_error("HTTPResponseWriter: a Content-Length header on a chunked or close-delimited body");
    m_headWritten = true;
    m_framing = framing;
    // Any one reason is enough to close. A body framed by UntilClose has no other end mark, and
    // m_closeAfterResponse carries what the request asked for or a refusal demands.
    m_close = connection == HTTPServerResponse::Connection::Close || framing == HTTPServerResponse::Framing::UntilClose
        || (m_connection && m_connection->m_closeAfterResponse);
    m_bodyAllowed = statusHasBody(status) && !m_headRequest;

    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + (reason.empty() ? reasonPhrase(status) : reason) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    // Tests the status and not m_bodyAllowed, so the answer to a HEAD request still names the
    // framing, though no chunks follow.
    if (framing == HTTPServerResponse::Framing::Chunked && statusHasBody(status))
        head += "Transfer-Encoding: chunked\r\n";
    if (m_close)
        head += "Connection: close\r\n";
    head += "\r\n";
    if (m_connection)
        m_connection->send(QByteArray::fromStdString(head));
}

void HTTPResponseWriter::write(std::string_view bytes)
{
    if (!m_headWritten || m_finished)
        throw std::logic_error("HTTPResponseWriter: write outside the body");
    // Empty input must be skipped: as a chunk its size would be 0, which marks the end of the
    // body.
    if (!m_bodyAllowed || bytes.empty() || !m_connection)
        return;
    QByteArray out;
    // The size is written in hexadecimal: 26 bytes go out as "1a", a line break, the bytes and
    // another line break.
    if (m_framing == HTTPServerResponse::Framing::Chunked)
        out += QByteArray::number(static_cast<qulonglong>(bytes.size()), 16) + "\r\n";
    out += QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (m_framing == HTTPServerResponse::Framing::Chunked)
        out += "\r\n";
    m_connection->send(out);
}

// A second call, or one after cut(), does nothing; a call before the head throws.
void HTTPResponseWriter::finish()
{
    if (!m_headWritten)
        throw std::logic_error("HTTPResponseWriter: finish before the head");
    if (m_finished)
        return;
    m_finished = true;
    if (!m_connection)
        return;
    // The zero chunk ends the body. It is left out where no body was allowed, since the client
    // would read it as the start of the next answer.
    if (m_framing == HTTPServerResponse::Framing::Chunked && m_bodyAllowed)
        m_connection->send("0\r\n\r\n");
    // Passes on the choice made in writeHead(), so the connection does what its header announced.
    m_connection->responseFinished(m_close);
}

bool HTTPResponseWriter::isConnected() const
{
    return m_connection && m_connection->isOpen();
}

void HTTPResponseWriter::setOnDisconnected(std::function<void()> callback)
{
    m_onDisconnected = std::move(callback);
}

// A response already finished or cut has nothing left to stop, so the callback is skipped. It runs
// from a local, so it may call setOnDisconnected() without destroying itself.
void HTTPResponseWriter::clientDisconnected()
{
    if (m_finished)
        return;
    if (auto callback = std::move(m_onDisconnected))
        callback();
}

} // namespace vorlix
