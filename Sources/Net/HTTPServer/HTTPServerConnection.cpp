#include "Net/HTTPServer/HTTPServerConnection.h"

#include "Net/HTTPServer/LoopbackHTTPServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace vorlix {

namespace {
// No client of ours sends more; a runaway client must not eat the machine.
constexpr qsizetype maxHeadSize = 256 * 1024;

std::string withoutOuterBlanks(std::string_view text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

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
    std::size_t lineEnd = head.find("\r\n");
    const auto requestLine = head.substr(0, lineEnd);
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

    while (lineEnd != std::string::npos) {
        const auto start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const auto line = std::string_view(head).substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return "bad header line";
        request.headers.emplace_back(std::string(line.substr(0, colon)), withoutOuterBlanks(line.substr(colon + 1)));
    }
    return nullptr;
}

bool isWebSocketUpgrade(const HTTPServerRequest& request)
{
    return request.method == "GET" && containsToken(request.header("Upgrade"), "websocket");
}
} // namespace

HTTPServerConnection::HTTPServerConnection(QTcpSocket* socket, LoopbackHTTPServer* server) : QObject(server), m_socket(socket), m_server(server)
{
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &HTTPServerConnection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &HTTPServerConnection::disconnected);
    readAvailable();
}

HTTPServerConnection::~HTTPServerConnection()
{
    if (m_socket)
        m_socket->disconnect(this);
}

bool HTTPServerConnection::isOpen() const
{
    return m_socket && m_state != State::Closing && m_socket->state() == QAbstractSocket::ConnectedState;
}

void HTTPServerConnection::readAvailable()
{
    if (!m_socket)
        return;
    // A request that begins a connection may be a websocket upgrade, which the websocket
    // server must read from the socket itself: the head is only looked at until it is whole.
    if (m_state == State::Head && m_buffer.isEmpty() && m_server->acceptsWebSockets()) {
        const QByteArray seen = m_socket->peek(maxHeadSize + 4);
        const auto end = seen.indexOf("\r\n\r\n");
        if (end < 0 && seen.size() <= maxHeadSize)
            return;
        HTTPServerRequest request;
        if (end >= 0 && !parseRequestHead(seen.left(end).toStdString(), request) && isWebSocketUpgrade(request)) {
            upgrade(std::move(request), end + 4);
            return;
        }
    }
    m_buffer += m_socket->readAll();
    parse();
}

void HTTPServerConnection::parse()
{
    while (true) {
        switch (m_state) {
        case State::Head:
            if (!parseHead())
                return;
            break;
        case State::FixedBody: {
            const auto take = std::min<std::size_t>(m_remaining, static_cast<std::size_t>(m_buffer.size()));
            m_request.body.append(m_buffer.constData(), take);
            m_buffer.remove(0, static_cast<qsizetype>(take));
            m_remaining -= take;
            if (m_remaining > 0)
                return;
            completeRequest();
            break;
        }
        case State::ChunkSize: {
            const auto end = m_buffer.indexOf("\r\n");
            if (end < 0)
                return;
            // Chunk extensions after ";" carry nothing we need.
            auto line = m_buffer.left(end);
            if (const auto semicolon = line.indexOf(';'); semicolon >= 0)
                line.truncate(semicolon);
            bool ok = false;
            const auto size = line.trimmed().toULongLong(&ok, 16);
            if (!ok)
                return reject(400, "bad chunk size");
            m_buffer.remove(0, end + 2);
            m_remaining = size;
            m_state = size == 0 ? State::Trailers : State::ChunkData;
            break;
        }
        case State::ChunkData: {
            if (static_cast<std::size_t>(m_buffer.size()) < m_remaining + 2)
                return;
            if (m_buffer.mid(static_cast<qsizetype>(m_remaining), 2) != "\r\n")
                return reject(400, "chunk not followed by CRLF");
            m_request.body.append(m_buffer.constData(), m_remaining);
            m_buffer.remove(0, static_cast<qsizetype>(m_remaining + 2));
            m_state = State::ChunkSize;
            break;
        }
        case State::Trailers: {
            const auto end = m_buffer.indexOf("\r\n");
            if (end < 0)
                return;
            m_buffer.remove(0, end + 2);
            if (end == 0)
                completeRequest();
            break;
        }
        case State::Responding:
        case State::Closing: return;
        }
    }
}

bool HTTPServerConnection::parseHead()
{
    const auto end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > maxHeadSize)
            reject(431, "request head too large");
        return false;
    }
    const auto head = m_buffer.left(end).toStdString();
    m_buffer.remove(0, end + 4);

    m_request = HTTPServerRequest();
    if (const char* fault = parseRequestHead(head, m_request)) {
        reject(400, fault);
        return false;
    }

    const auto connection = m_request.header("Connection");
    m_closeAfterResponse = m_request.version == "HTTP/1.0" ? !containsToken(connection, "keep-alive") : containsToken(connection, "close");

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
    const bool hasBody = chunked || length > 0;
    // curl waits for this before sending a large body; git's HTTP client relies on it.
    if (hasBody && containsToken(m_request.header("Expect"), "100-continue"))
        send("HTTP/1.1 100 Continue\r\n\r\n");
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

void HTTPServerConnection::upgrade(HTTPServerRequest request, qsizetype headLength)
{
    if (m_server->m_recording == LoopbackHTTPServer::Recording::kept)
        m_server->m_requests.push_back(request);
    if (auto refusal = m_server->m_webSocketRoute.check(request)) {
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
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->setParent(nullptr);
    m_server->openWebSocket(socket, std::move(request));
    deleteLater();
}

void HTTPServerConnection::completeRequest()
{
    m_state = State::Responding;
    auto writer = std::make_shared<HTTPResponseWriter>(this, m_request.method == "HEAD");
    m_writer = writer;
    if (m_server->m_recording == LoopbackHTTPServer::Recording::kept)
        m_server->m_requests.push_back(m_request);
    m_server->dispatch(m_request, std::move(writer));
}

void HTTPServerConnection::reject(int status, const char* why)
{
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
        m_state = State::Closing;
        m_socket->disconnectFromHost();
        return;
    }
    m_state = State::Head;
    // Not parsed right here: the writer may be finishing from inside this connection's parse loop.
    QTimer::singleShot(0, this, &HTTPServerConnection::parse);
}

void HTTPServerConnection::cut()
{
    m_writer.reset();
    m_state = State::Closing;
    m_socket->disconnectFromHost();
}

void HTTPServerConnection::abort()
{
    m_state = State::Closing;
    m_socket->abort();
}

void HTTPServerConnection::disconnected()
{
    const bool abandoned = m_state == State::Responding;
    m_state = State::Closing;
    if (abandoned) {
        ++m_server->m_abandonedResponses;
        if (auto writer = m_writer.lock())
            writer->clientDisconnected();
    }
    deleteLater();
}

} // namespace vorlix
