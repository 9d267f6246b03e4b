#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPointer>

namespace vorlix::test {

class HttpConnection;

// Header fields in the order they were sent, names as spelled by the sender.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, the name compared without regard to case.
std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
    std::string method;
    std::string target; // as sent: path and query, still percent-encoded
    std::string path; // the target before "?"
    std::string query; // the target after "?", still encoded; empty without one
    std::string version; // "HTTP/1.1"
    HttpHeaders headers;
    std::string body; // the bytes of the body, de-chunked

    std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }
    // A query item's decoded value ("+" is left as is, as QUrlQuery reads it).
    std::optional<std::string> queryItem(std::string_view name) const;
};

// One Server-Sent Events message.
struct SseEvent {
    std::string event; // left out when empty
    std::string data; // one "data:" line per line
    std::string id; // left out when empty
    std::chrono::milliseconds delay { 0 }; // wait before it is sent

    std::string encoded() const;
};

struct HttpResponse {
    enum class Framing { ContentLength, Chunked, UntilClose };
    enum class Connection { KeepAlive, Close };
    // Where the response stops until HttpTestServer::releaseHeld().
    enum class Hold { None, BeforeHead, BeforeEnd };
    struct Part {
        std::chrono::milliseconds delay { 0 };
        std::string data;
    };

    int status = 200;
    std::string reason; // empty: the usual phrase for the status
    HttpHeaders headers;
    // The body is sent right after the head, then each part after its delay. With
    // ContentLength framing the length covers the body and all parts.
    std::string body;
    std::vector<Part> parts;
    Framing framing = Framing::ContentLength;
    Connection connection = Connection::KeepAlive;
    std::chrono::milliseconds delay { 0 }; // before the head
    Hold hold = Hold::None;
    // Also stops before sending this part, until releaseHeld() (parts.size(): before the end).
    std::optional<std::size_t> holdBeforePart;
    // Instead of ending the body properly, the connection is closed after the last part: an
    // answer broken off in the middle.
    bool cutAtEnd = false;

    static HttpResponse text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
    static HttpResponse json(int status, std::string body);
    static HttpResponse empty(int status);
    static HttpResponse streamed(int status, std::vector<Part> parts, std::string contentType = "application/octet-stream");
    static HttpResponse eventStream(const std::vector<SseEvent>& events);

    HttpResponse& withHeader(std::string name, std::string value) &;
    HttpResponse&& withHeader(std::string name, std::string value) &&;
};

std::string reasonPhrase(int status);
// False for 1xx, 204 and 304, whose answers never carry a body.
bool statusHasBody(int status);

// Writes one response on its connection, for handlers that produce it bit by bit. Writes after
// the client has gone are dropped; onDisconnected tells the handler so it can stop its work.
// A writer let go unfinished cuts the connection, so a client never waits on a forgotten one.
class HttpResponseWriter {
public:
    explicit HttpResponseWriter(HttpConnection* connection, bool headRequest);
    ~HttpResponseWriter();
    HttpResponseWriter(const HttpResponseWriter&) = delete;
    HttpResponseWriter& operator=(const HttpResponseWriter&) = delete;

    // ContentLength framing needs a Content-Length among the headers; the other framings
    // must not have one. Bodies of HEAD answers and of 1xx, 204 and 304 are never sent.
    void writeHead(int status, HttpHeaders headers = {}, HttpResponse::Framing framing = HttpResponse::Framing::Chunked,
        HttpResponse::Connection connection = HttpResponse::Connection::KeepAlive, std::string reason = {});
    void write(std::string_view bytes);
    void finish();
    // Ends the connection after what was written, without ending the response properly: a
    // body broken off in the middle.
    void cut();

    bool isConnected() const;
    bool isHeadWritten() const { return m_headWritten; }
    bool isFinished() const { return m_finished; }
    void setOnDisconnected(std::function<void()> callback);

private:
    friend class HttpConnection;
    void clientDisconnected();

    QPointer<HttpConnection> m_connection;
    bool m_headRequest;
    bool m_headWritten = false;
    bool m_finished = false;
    bool m_bodyAllowed = true;
    HttpResponse::Framing m_framing = HttpResponse::Framing::Chunked;
    bool m_close = false;
    std::function<void()> m_onDisconnected;
};

} // namespace vorlix::test
