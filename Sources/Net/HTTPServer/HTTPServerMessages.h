#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPointer>

namespace vorlix {

class HTTPServerConnection;

// Header fields in the order they were sent, names as spelled by the sender.
using HTTPServerHeaders = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, the name compared without regard to case.
std::optional<std::string> headerValue(const HTTPServerHeaders& headers, std::string_view name);

// A request's body that went to a file as it arrived instead of to memory (a repository push);
// the file goes with the last request that names it.
class HTTPServerBodyFile {
public:
    explicit HTTPServerBodyFile(std::filesystem::path path) : m_path(std::move(path)) { }
    ~HTTPServerBodyFile();
    HTTPServerBodyFile(const HTTPServerBodyFile&) = delete;
    HTTPServerBodyFile& operator=(const HTTPServerBodyFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::size_t size() const { return m_size; }

private:
    friend class HTTPServerConnection;
    std::filesystem::path m_path;
    std::size_t m_size = 0;
};

struct HTTPServerRequest {
    std::string method;
    std::string target; // as sent: path and query, still percent-encoded
    std::string path; // the target before "?"
    std::string query; // the target after "?", still encoded; empty without one
    std::string version; // "HTTP/1.1"
    HTTPServerHeaders headers;
    std::string body; // the bytes of the body, de-chunked
    std::shared_ptr<const HTTPServerBodyFile> bodyFile; // in place of `body`, when it went to a file

    std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }
    // A query item's decoded value ("+" is left as is, as QUrlQuery reads it).
    std::optional<std::string> queryItem(std::string_view name) const;
};

// One Server-Sent Events message.
struct SSEEvent {
    std::string event; // left out when empty
    std::string data; // one "data:" line per line
    std::string id; // left out when empty
    std::chrono::milliseconds delay { 0 }; // wait before it is sent

    std::string encoded() const;
};

struct HTTPServerResponse {
    enum class Framing { ContentLength, Chunked, UntilClose };
    enum class Connection { KeepAlive, Close };
    // Where the response stops until LoopbackHTTPServer::releaseHeld().
    enum class Hold { None, BeforeHead, BeforeEnd };
    struct Part {
        std::chrono::milliseconds delay { 0 };
        std::string data;
    };

    int status = 200;
    std::string reason; // empty: the usual phrase for the status
    HTTPServerHeaders headers;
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

    static HTTPServerResponse text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
    static HTTPServerResponse json(int status, std::string body);
    static HTTPServerResponse empty(int status);
    static HTTPServerResponse streamed(int status, std::vector<Part> parts, std::string contentType = "application/octet-stream");
    static HTTPServerResponse eventStream(const std::vector<SSEEvent>& events);

    HTTPServerResponse& withHeader(std::string name, std::string value) &;
    HTTPServerResponse&& withHeader(std::string name, std::string value) &&;
};

std::string reasonPhrase(int status);
// False for 1xx, 204 and 304, whose answers never carry a body.
bool statusHasBody(int status);

// Writes one response on its connection, for handlers that produce it bit by bit. Writes after
// the client has gone are dropped; onDisconnected tells the handler so it can stop its work.
// A writer let go unfinished cuts the connection, so a client never waits on a forgotten one.
class HTTPResponseWriter {
public:
    explicit HTTPResponseWriter(HTTPServerConnection* connection, bool headRequest);
    ~HTTPResponseWriter();
    HTTPResponseWriter(const HTTPResponseWriter&) = delete;
    HTTPResponseWriter& operator=(const HTTPResponseWriter&) = delete;

    // ContentLength framing needs a Content-Length among the headers; the other framings
    // must not have one. Bodies of HEAD answers and of 1xx, 204 and 304 are never sent.
    void writeHead(int status, HTTPServerHeaders headers = {}, HTTPServerResponse::Framing framing = HTTPServerResponse::Framing::Chunked,
        HTTPServerResponse::Connection connection = HTTPServerResponse::Connection::KeepAlive, std::string reason = {});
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
    friend class HTTPServerConnection;
    void clientDisconnected();

    QPointer<HTTPServerConnection> m_connection;
    bool m_headRequest;
    bool m_headWritten = false;
    bool m_finished = false;
    bool m_bodyAllowed = true;
    HTTPServerResponse::Framing m_framing = HTTPServerResponse::Framing::Chunked;
    bool m_close = false;
    std::function<void()> m_onDisconnected;
};

} // namespace vorlix
