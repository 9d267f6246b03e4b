/*
 * Runs one socket as a state machine that turns incoming bytes into requests and hands each to the
 * server with a writer for its answer. Bytes gather in m_buffer, and parse() uses them up as far
 * as m_state allows. completeRequest() then enters Responding, where parsing pauses until the
 * writer calls responseFinished(), which returns to Head or closes. A fault in the framing goes to
 * reject(), which writes the answer itself; a well-formed request that is not taken goes to
 * refuse(), which answers through a writer. A websocket upgrade is recognised before its bytes
 * leave the socket, and is handed over from there.
 */
#include "Net/HTTPServer/HTTPServerConnection.h"

#include "Net/HTTPServer/LoopbackHTTPServer.h"

#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace vorlix {

namespace {
// A chunk's size line is a few hex digits; anything longer is not one.
constexpr qsizetype maxChunkSizeLine = 1024;
// What is taken from the socket beyond one head, so that a head and the start of its body come
// in one read; the rest waits in the system's buffers, which slows a sender we do not keep up with.
constexpr qint64 readAhead = 64 * 1024;

// Strips spaces and tabs at both ends only: " a b\t" becomes "a b", and a text of nothing but
// blanks becomes empty.
std::string withoutOuterBlanks(std::string_view text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

// Only the value is lowercased, so the token must be passed in lower case. An absent header counts
// as not holding it.
bool containsToken(const std::optional<std::string>& value, std::string_view token)
{
    if (!value)
        return false;
    std::string lower = *value;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(token) != std::string::npos;
}

// The request line and the headers; the fault when they are not HTTP.
const char* parseRequestHead(const std::string& head, HTTPServerRequest& request)
{
    // The head comes without its closing blank line, so a request with no headers has no line
    // break at all; lineEnd is then npos and the header loop is skipped.
    std::size_t lineEnd = head.find("\r\n");
    const auto requestLine = head.substr(0, lineEnd);
    // The first and the last space delimit the target: "GET /a?b=1 HTTP/1.1" gives "GET", "/a?b=1"
    // and "HTTP/1.1". With a single space both searches meet at the same place and the line is
    // turned down.
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string::npos || lastSpace == firstSpace)
        return "bad request line";
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    request.version = requestLine.substr(lastSpace + 1);
    const auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos)
        request.query = request.target.substr(question + 1);

    // The last header line has no break after it: lineEnd becomes npos, the line is still taken,
    // and the loop ends.
    while (lineEnd != std::string::npos) {
        const auto start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const auto line = std::string_view(head).substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return "bad header line";
        request.headers.emplace_back(std::string(line.substr(0, colon)), withoutOuterBlanks(line.substr(colon + 1)));
    }
    // Null means success. After a fault the request may be partly filled and must not be used.
    return nullptr;
}

bool isWebSocketUpgrade(const HTTPServerRequest& request)
{
    return request.method == "GET" && containsToken(request.header("Upgrade"), "websocket");
}
} // namespace

HTTPServerConnection::HTTPServerConnection(QTcpSocket* socket, LoopbackHTTPServer* server) : QObject(server), m_socket(socket), m_server(server)
{
    ++m_server->m_connectionCount;
    m_socket->setParent(this);
    // The limit must stay above the maxHead + 4 bytes that readAvailable() peeks at, or a head of
    // the largest size could never be seen whole.
    m_socket->setReadBufferSize(static_cast<qint64>(m_server->m_guards.maxHeadBytes) + readAhead);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &HTTPServerConnection::timedOut);
    connect(m_socket, &QTcpSocket::readyRead, this, &HTTPServerConnection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &HTTPServerConnection::disconnected);
    waitForHead();
    // Bytes that came before readyRead was connected raise no signal of their own, so they are
    // fetched here.
    readAvailable();
}

// The socket is a child and is deleted by QObject's destructor, after this part of the object has
// gone. Disconnecting first keeps its last signals from calling into it. After an upgrade m_socket
// is null.
HTTPServerConnection::~HTTPServerConnection()
{
    release();
    if (m_socket)
        m_socket->disconnect(this);
}

// Reached from disconnected(), upgrade() and the destructor, often twice for one connection; the
// exchange lets only the first call lower the count.
void HTTPServerConnection::release()
{
    if (std::exchange(m_counted, false))
        --m_server->m_connectionCount;
}

bool HTTPServerConnection::isOpen() const
{
    return m_socket && m_state != State::Closing && m_socket->state() == QAbstractSocket::ConnectedState;
}

// A timeout of zero or less means no deadline. The same wait limits how long a kept-alive
// connection may sit idle between requests.
void HTTPServerConnection::waitForHead()
{
    if (const auto timeout = m_server->m_guards.headTimeout; timeout.count() > 0)
        m_deadline.start(timeout);
}

// One timer serves both head and body, so the state tells which of them ran late. While a response
// is under way nothing times out.
void HTTPServerConnection::timedOut()
{
    if (!m_socket)
        return;
    // Both places are checked because a head that may be an upgrade stays in the socket while it
    // is incomplete. Half a head there counts as a begun request and gets the 408.
    if (m_state == State::Head) {
        // A connection kept open for a next request that never came goes without a word.
        if (m_buffer.isEmpty() && m_socket->bytesAvailable() == 0) {
            m_state = State::Closing;
            m_socket->disconnectFromHost();
            return;
        }
        return reject(408, "the request head did not arrive in time");
    }
    if (m_state == State::FixedBody || m_state == State::ChunkSize || m_state == State::ChunkData || m_state == State::ChunkEnd
        || m_state == State::Trailers)
        reject(408, "the request body did not arrive in time");
}

void HTTPServerConnection::readAvailable()
{
    if (!m_socket)
        return;
    if (m_state == State::Closing) {
        // Nothing more is answered on this connection: what still comes is dropped, not kept.
        m_socket->readAll();
        return;
    }
    // The cap is one byte above maxHead so that parseHead() can later tell an oversized head from
    // one still arriving. With maxHead 100 and 30 bytes held, at most 71 more are read, giving
    // 101.
    const auto maxHead = static_cast<qsizetype>(m_server->m_guards.maxHeadBytes);
    if (m_state == State::Responding) {
        // A pipelined next request waits while this one is answered, up to one head's worth;
        // the rest stays unread until the answer is done.
        if (m_buffer.size() <= maxHead)
            m_buffer += m_socket->read(maxHead + 1 - m_buffer.size());
        return;
    }
    // A request that begins a connection may be a websocket upgrade, which the websocket
    // server must read from the socket itself: the head is only looked at until it is whole.
    if (m_state == State::Head && m_buffer.isEmpty() && m_server->acceptsWebSockets()) {
        // Four bytes more than maxHead make room for the blank line after a head of exactly that
        // size.
        const QByteArray seen = m_socket->peek(maxHead + 4);
        const auto end = seen.indexOf("\r\n\r\n");
        // Returning leaves the bytes in the socket for the next look. Once more than maxHead bytes
        // show no end, the ordinary path takes over and parseHead() answers 431.
        if (end < 0 && seen.size() <= maxHead)
            return;
        HTTPServerRequest request;
        // A malformed head, a plain request or a host that is not allowed falls through to the
        // ordinary path, which parses the same bytes again and gives the answer.
        if (end >= 0 && !parseRequestHead(seen.left(end).toStdString(), request) && isWebSocketUpgrade(request)
            && m_server->hostAllowed(request)) {
            m_deadline.stop();
            upgrade(std::move(request), end + 4);
            return;
        }
    }
    const QByteArray received = m_socket->readAll();
    if (received.isEmpty())
        return;
    // The body's deadline was set once, when its head was read: what trickles in does not move it.
    m_buffer += received;
    parse();
}

// Loops until a state lacks bytes, so one read may complete several steps. Responding stops the
// loop, which keeps answers in request order. If the handler finishes inside dispatch(), the state
// is already Head again and a pipelined request in m_buffer follows at once.
void HTTPServerConnection::parse()
{
    while (true) {
        switch (m_state) {
        case State::Head:
            if (!parseHead())
                return;
            break;
        case State::FixedBody:
            // False means the connection was already rejected; a remainder above zero means
            // waiting for more bytes.
            if (!takeBuffered() || m_remaining > 0)
                return;
            completeRequest();
            break;
        case State::ChunkSize: {
            const auto end = m_buffer.indexOf("\r\n");
            if (end < 0) {
                if (m_buffer.size() > maxChunkSizeLine)
                    return reject(400, "bad chunk size");
                return;
            }
            // Chunk extensions after ";" carry nothing we need.
            auto line = m_buffer.left(end);
            if (const auto semicolon = line.indexOf(';'); semicolon >= 0)
                line.truncate(semicolon);
            bool ok = false;
            // The size is hexadecimal: "1A;x=1" loses its extension and gives 26.
            const auto size = line.trimmed().toULongLong(&ok, 16);
            if (!ok)
                return reject(400, "bad chunk size");
            // Received bytes never exceed the limit, so the subtraction cannot wrap, as adding the
            // size to the count could. With a limit of 100 and 60 received, a chunk of 41 is
            // turned down before its data is taken.
            if (size > m_bodyLimit - m_bodyReceived)
                return reject(413, "request body too large");
            m_buffer.remove(0, end + 2);
            m_remaining = size;
            m_state = size == 0 ? State::Trailers : State::ChunkData;
            break;
        }
        case State::ChunkData:
            if (!takeBuffered() || m_remaining > 0)
                return;
            m_state = State::ChunkEnd;
            break;
        case State::ChunkEnd: {
            // The two bytes may come in separate reads, so nothing is judged until both are there.
            if (m_buffer.size() < 2)
                return;
            if (!m_buffer.startsWith("\r\n"))
                return reject(400, "chunk not followed by CRLF");
            m_buffer.remove(0, 2);
            m_state = State::ChunkSize;
            break;
        }
        case State::Trailers: {
            const auto end = m_buffer.indexOf("\r\n");
            // Trailer lines are counted together, so many short ones meet the same cap as one long
            // line. Their contents are dropped.
            if (end < 0 || m_trailerBytes + static_cast<std::size_t>(end) > m_server->m_guards.maxHeadBytes) {
                if (m_trailerBytes + static_cast<std::size_t>(m_buffer.size()) > m_server->m_guards.maxHeadBytes)
                    return reject(431, "request trailers too large");
                return;
            }
            m_trailerBytes += static_cast<std::size_t>(end) + 2;
            m_buffer.remove(0, end + 2);
            // An empty line ends the trailers; a body without any has just this line after its
            // zero chunk.
            if (end == 0)
                completeRequest();
            break;
        }
        case State::Responding:
        case State::Closing: return;
        }
    }
}

// Returns true once the request has moved on to its body or its handler. False means that the head
// is incomplete or that the request has been answered already, and parse() must stop.
bool HTTPServerConnection::parseHead()
{
    const auto maxHead = static_cast<qsizetype>(m_server->m_guards.maxHeadBytes);
    const auto end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0 || end > maxHead) {
        if (m_buffer.size() > maxHead)
            reject(431, "request head too large");
        return false;
    }
    const auto head = m_buffer.left(end).toStdString();
    // What follows the blank line stays in m_buffer as the start of the body or of the next
    // request.
    m_buffer.remove(0, end + 4);
    m_deadline.stop();

    m_request = HTTPServerRequest();
    if (const char* fault = parseRequestHead(head, m_request)) {
        reject(400, fault);
        return false;
    }

    const auto connection = m_request.header("Connection");
    // HTTP/1.0 closes unless keep-alive is asked for; other versions stay open unless close is
    // asked for.
    m_closeAfterResponse = m_request.version == "HTTP/1.0" ? !containsToken(connection, "keep-alive") : containsToken(connection, "close");

    if (!m_server->hostAllowed(m_request)) {
        refuse(HTTPServerResponse::text(421, "This server answers only 127.0.0.1, localhost and [::1] at its own port.\n"));
        return false;
    }

    // With chunked framing Content-Length is not looked at. With neither header the length stays
    // 0, which means no body.
    const bool chunked = containsToken(m_request.header("Transfer-Encoding"), "chunked");
    std::size_t length = 0;
    if (!chunked) {
        if (const auto value = m_request.header("Content-Length")) {
            bool ok = false;
            length = QByteArray::fromStdString(*value).toULongLong(&ok);
            if (!ok) {
                reject(400, "bad Content-Length");
                return false;
            }
        }
    }
    return beginBody(chunked, length);
}

// The checks run before any body byte is taken: the server's decision first, then the declared
// length, then a place to store the body. Only after that may "100 Continue" go out.
bool HTTPServerConnection::beginBody(bool chunked, std::size_t length)
{
    LoopbackHTTPServer::HeadDecision decision = m_server->decide(m_request);
    if (decision.refusal) {
        refuse(std::move(*decision.refusal));
        return false;
    }
    const bool hasBody = chunked || length > 0;
    // This settles the size of a fixed body for good. A chunked one has length 0 here and is
    // measured chunk by chunk in parse().
    if (length > decision.bodyLimit) {
        refuse(HTTPServerResponse::text(413, "The request body is larger than this server takes.\n"));
        return false;
    }
    m_bodyLimit = decision.bodyLimit;
    m_bodyReceived = 0;
    m_trailerBytes = 0;
    m_bodyFile.reset();
    m_bodyFileDescriptor.reset();
    if (hasBody && decision.toFile) {
        const auto& folder = m_server->m_guards.bodyFolder;
        std::string name = (folder / "body-XXXXXX").string();
        // mkostemp() writes the chosen name over the X's, so the string must be writable and holds
        // the real path afterwards. An empty folder setting takes the same way out as a failed
        // creation.
        m_bodyFileDescriptor.reset(folder.empty() ? -1 : ::mkostemp(name.data(), O_CLOEXEC));
        if (!m_bodyFileDescriptor) {
            refuse(HTTPServerResponse::text(500, "The request body has nowhere to go.\n"));
            return false;
        }
        // From here the file belongs to an object whose destructor deletes it, so giving up on the
        // body only needs a reset.
        m_bodyFile = std::make_shared<HTTPServerBodyFile>(name);
    }
    // curl waits for this before sending a large body; git's HTTP client relies on it. It goes
    // only once the request is known to be taken, so a refused body is never sent at all.
    if (hasBody && containsToken(m_request.header("Expect"), "100-continue"))
        send("HTTP/1.1 100 Continue\r\n\r\n");
    // The request's own timeout wins over the guards' one, even when it is zero, which then means
    // no deadline.
    if (const auto timeout = decision.bodyTimeout.value_or(m_server->m_guards.bodyTimeout); hasBody && timeout.count() > 0)
        m_deadline.start(timeout);
    if (chunked) {
        m_state = State::ChunkSize;
    } else if (length > 0) {
        m_remaining = length;
        m_state = State::FixedBody;
    } else {
        completeRequest();
    }
    return true;
}

// Never takes more than the current stretch: with 10 bytes remaining and 14 buffered, 10 are taken
// and 4 stay for whatever follows.
bool HTTPServerConnection::takeBuffered()
{
    const auto take = std::min<std::size_t>(m_remaining, static_cast<std::size_t>(m_buffer.size()));
    if (take == 0)
        return true;
    if (!takeBody(m_buffer.constData(), take))
        return false;
    m_buffer.remove(0, static_cast<qsizetype>(take));
    m_remaining -= take;
    return true;
}

bool HTTPServerConnection::takeBody(const char* bytes, std::size_t size)
{
    m_bodyReceived += size;
    if (!m_bodyFileDescriptor) {
        m_request.body.append(bytes, size);
        return true;
    }
    while (size > 0) {
        // write() may take only part of the bytes, so the loop goes on from where it stopped; an
        // interrupting signal just means another try.
        const ssize_t written = ::write(m_bodyFileDescriptor.get(), bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_bodyFileDescriptor.reset();
            m_bodyFile.reset();
            reject(500, "the request body could not be kept");
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// On entry the head is still unread in the socket. The request is recorded here because an upgrade
// does not pass through completeRequest().
void HTTPServerConnection::upgrade(HTTPServerRequest request, qsizetype headLength)
{
    if (m_server->m_recording == LoopbackHTTPServer::Recording::kept)
        m_server->m_requests.push_back(request);
    if (auto refusal = m_server->m_webSocketRoute.check(request)) {
        // A refusal is an ordinary answer, so the head is taken off the socket. The state and the
        // close flag are set before respond(), since the writer reads the flag for its head and
        // may finish within the call.
        m_socket->read(headLength);
        m_request = std::move(request);
        m_closeAfterResponse = true;
        m_state = State::Responding;
        auto writer = std::make_shared<HTTPResponseWriter>(this, false);
        m_writer = writer;
        m_server->respond(std::move(*refusal), std::move(writer));
        return;
    }
    m_state = State::Closing;
    release();
    // The socket must outlive this object: its signals are cut and its parent cleared before it is
    // handed on, or deleting the connection would delete it too.
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->setParent(nullptr);
    // The websocket server reads the rest of the stream itself.
    socket->setReadBufferSize(0);
    m_server->openWebSocket(socket, std::move(request));
    // Deletion is put off because this runs inside one of the object's own calls.
    deleteLater();
}

void HTTPServerConnection::completeRequest()
{
    m_deadline.stop();
    if (m_bodyFile) {
        m_bodyFile->m_size = m_bodyReceived;
        // Closed before the handler gets the file, with the size already noted.
        m_bodyFileDescriptor.reset();
        m_request.bodyFile = std::move(m_bodyFile);
    }
    // Set before dispatch(), as a handler may answer within that call and responseFinished() then
    // chooses the next state.
    m_state = State::Responding;
    // Handed over whole: a body is held once, and one in a file goes when the handler is done
    // with its request.
    HTTPServerRequest request = std::exchange(m_request, HTTPServerRequest());
    m_request.method = request.method;
    auto writer = std::make_shared<HTTPResponseWriter>(this, request.method == "HEAD");
    // Only a weak reference is kept: the handler owns the writer, and dropping it unfinished
    // aborts the connection.
    m_writer = writer;
    if (m_server->m_recording == LoopbackHTTPServer::Recording::kept)
        m_server->m_requests.push_back(request);
    m_server->dispatch(std::move(request), std::move(writer));
}

// The connection has to close afterwards, since an unread body would otherwise be parsed as the
// next request's head.
void HTTPServerConnection::refuse(HTTPServerResponse response)
{
    m_deadline.stop();
    m_closeAfterResponse = true;
    m_state = State::Responding;
    auto writer = std::make_shared<HTTPResponseWriter>(this, m_request.method == "HEAD");
    m_writer = writer;
    m_server->respond(std::move(response), std::move(writer));
}

// Drops any partly stored body and writes the answer without a writer, as no handler is involved.
// disconnectFromHost() still sends what was written before it closes.
void HTTPServerConnection::reject(int status, const char* why)
{
    m_deadline.stop();
    m_bodyFileDescriptor.reset();
    m_bodyFile.reset();
    send("HTTP/1.1 " + QByteArray::number(status) + " " + QByteArray::fromStdString(reasonPhrase(status))
        + "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " + QByteArray::number(static_cast<int>(qstrlen(why)))
        + "\r\n\r\n" + why);
    m_state = State::Closing;
    m_socket->disconnectFromHost();
}

void HTTPServerConnection::send(const QByteArray& bytes)
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(bytes);
}

void HTTPServerConnection::responseFinished(bool close)
{
    m_writer.reset();
    if (close || m_closeAfterResponse) {
        // Changed before disconnecting, which may raise disconnected() at once; in Responding that
        // would count a finished answer as abandoned.
        m_state = State::Closing;
        m_socket->disconnectFromHost();
        return;
    }
    m_state = State::Head;
    waitForHead();
    // Not parsed right here: the writer may be finishing from inside this connection's parse
    // loop. What came meanwhile is read then, the part already taken and the part left waiting.
    QTimer::singleShot(0, this, [this] {
        // The buffer goes first because its bytes are older than those in the socket. The read is
        // needed too: bytes left there during the response may raise no further signal.
        parse();
        readAvailable();
    });
}

void HTTPServerConnection::cut()
{
    m_writer.reset();
    m_state = State::Closing;
    m_socket->disconnectFromHost();
}

// Unlike cut(), this throws away bytes not yet sent. Closing is set first so that the disconnect
// is not counted as an abandoned response.
void HTTPServerConnection::abort()
{
    m_state = State::Closing;
    m_socket->abort();
}

void HTTPServerConnection::disconnected()
{
    release();
    // Read before the state is overwritten: only a peer that leaves during a response is counted
    // and reported to the writer, if the handler still holds one.
    const bool abandoned = m_state == State::Responding;
    m_state = State::Closing;
    m_deadline.stop();
    if (abandoned) {
        ++m_server->m_abandonedResponses;
        if (auto writer = m_writer.lock())
            writer->clientDisconnected();
    }
    // Called from a signal of the socket, which is a child of this object, so neither may be
    // deleted before the signal returns.
    deleteLater();
}

} // namespace vorlix
