/*
 * Takes connections on the loopback listeners, turns away those the guards forbid, and gives each
 * remaining one an HTTPServerConnection. A request that reaches dispatch() is answered by a
 * handler or from the script; whole responses, including those given to respond(), run through
 * play() and then playParts(). Timers and holds split that run into continuations, which share the
 * response and its writer and so keep both alive between steps. Held continuations wait in m_held
 * until releaseHeld(). Websocket upgrades leave this path: their request is parked in m_upgrades
 * until the handshake is done. The state has no locks, so everything belongs on the server's own
 * thread.
 */
#include "Net/HTTPServer/LoopbackHTTPServer.h"

#include "Net/HTTPServer/HTTPServerConnection.h"

#include "Base/Logging/Logger.h"
#include "Net/HTTPServer/LoopbackPeer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <unistd.h>

namespace vorlix {

namespace {
const Logger& serverLogger()
{
    static const Logger shared("Net", "LoopbackHTTPServer");
    return shared;
}

// Listens on ::1 at the port, for a server that holds it on both loopback addresses. None when
// the system has no ::1; throws when someone else holds the port there.
QTcpServer* listenOnIPv6(QObject* parent, quint16 port)
{
    auto* server = new QTcpServer(parent);
    if (server->listen(QHostAddress::LocalHostIPv6, port))
        return server;
    const auto error = server->serverError();
    const std::string reason = server->errorString().toStdString();
    delete server;
    if (error == QAbstractSocket::AddressInUseError)
        throw std::runtime_error("LoopbackHTTPServer: cannot listen on [::1]:" + std::to_string(port) + ": " + reason);
    return nullptr;
}

// Called before a response is queued or played, so a contradictory one throws at the call that
// supplied it. When that call is inside a handler, dispatch() turns the exception into a 500.
void validate(const HTTPServerResponse& response)
{
    const bool hasLength = headerValue(response.headers, "Content-Length").has_value();
    if (response.framing != HTTPServerResponse::Framing::ContentLength && hasLength)
        throw std::logic_error("HTTPServerResponse: a Content-Length header on a chunked or close-delimited body");
}
} // namespace

LoopbackHTTPServer::LoopbackHTTPServer() : LoopbackHTTPServer(0) { }

LoopbackHTTPServer::LoopbackHTTPServer(quint16 port, Addresses addresses) : m_server(new QTcpServer(this))
{
    // A port the system chooses is free on 127.0.0.1, not necessarily on ::1: another is tried.
    for (int attempt = 0;; ++attempt) {
        if (!m_server->listen(QHostAddress::LocalHost, port))
            throw std::runtime_error(
                "LoopbackHTTPServer: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + m_server->errorString().toStdString());
        if (addresses == Addresses::ipv4)
            break;
        try {
            m_server6 = listenOnIPv6(this, m_server->serverPort());
            break;
        } catch (const std::runtime_error&) {
            // A fixed port cannot be swapped for another, so its failure is final at once. With
            // port 0 the attempts run from 0 to 20, which makes 21 tries before giving up.
            if (port != 0 || attempt == 20)
                throw;
            // The listener must be closed before it can listen again; the next listen() with port
            // 0 then asks the system for a new port.
            m_server->close();
        }
    }
    for (QTcpServer* listener : { m_server, m_server6 }) {
        if (listener)
            connect(listener, &QTcpServer::newConnection, this, [this, listener] { acceptConnections(listener); });
    }
}

LoopbackHTTPServer::~LoopbackHTTPServer()
{
    // Let go of every response still in play while the connections they write to exist.
    m_held.clear();
    // The list is emptied first, so a disconnect during teardown finds nothing to erase from under
    // this loop. Clearing onClosed keeps callbacks from running into owners that may be going away
    // too.
    for (const auto& socket : std::exchange(m_openWebSockets, {}))
        socket->onClosed = nullptr;
    m_webSocketRoute = {};
    m_streamingHandler = nullptr;
    m_handler = nullptr;
    // Left to ~QObject, the connections would be deleted only after this class's members were
    // destroyed. Deleting them here lets them still reach the server's state.
    qDeleteAll(findChildren<HTTPServerConnection*>(Qt::FindDirectChildrenOnly));
}

quint16 LoopbackHTTPServer::port() const
{
    return m_server->serverPort();
}

QUrl LoopbackHTTPServer::url(const std::string& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()) + QString::fromStdString(pathAndQuery));
}

void LoopbackHTTPServer::enqueue(HTTPServerResponse response)
{
    validate(response);
    m_queue.push_back(std::move(response));
}

void LoopbackHTTPServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void LoopbackHTTPServer::respond(HTTPServerResponse response, std::shared_ptr<HTTPResponseWriter> writer)
{
    validate(response);
    play(std::move(response), std::move(writer));
}

void LoopbackHTTPServer::setStreamingHandler(StreamingHandler handler)
{
    m_streamingHandler = std::move(handler);
}

const HTTPServerRequest& LoopbackHTTPServer::request(std::size_t index) const
{
    if (index >= m_requests.size()) {
        std::string seen;
        for (const auto& request : m_requests)
            seen += "\n  " + request.method + " " + request.target;
        throw std::out_of_range(
            "LoopbackHTTPServer: no request #" + std::to_string(index) + "; received " + std::to_string(m_requests.size()) + ":" + seen);
    }
    // The reference points into the vector, so a request recorded later can invalidate it; copy
    // what must outlast a return to the event loop.
    return m_requests[index];
}

void LoopbackHTTPServer::releaseHeld()
{
    // The list is taken out before anything runs because a continuation may hold again, which
    // would grow the vector during the loop. Such new holds wait for the next call: a response
    // with Hold::BeforeHead and holdBeforePart 0 needs two releases, one for the head and one for
    // the first part.
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& continuation : held)
        continuation();
}

std::size_t LoopbackHTTPServer::openConnectionCount() const
{
    std::size_t count = 0;
    for (const auto* connection : findChildren<HTTPServerConnection*>(Qt::FindDirectChildrenOnly)) {
        if (connection->isOpen())
            ++count;
    }
    return count;
}

void LoopbackHTTPServer::acceptConnections(QTcpServer* listener)
{
    // One signal may stand for several waiting connections, so the listener is drained.
    while (auto* socket = listener->nextPendingConnection()) {
        if (m_guards.sameUserOnly) {
            const auto user = LoopbackPeer::userID(static_cast<int>(socket->socketDescriptor()));
            // A peer whose user cannot be determined is refused like a stranger. This check
            // precedes the connection cap, so other users do not even get the 503.
            if (!user || *user != static_cast<unsigned>(::geteuid())) {
                // Said once: another user could otherwise fill the log by knocking.
                if (!std::exchange(m_toldOfOtherUsers, true))
                    serverLogger().error("Refused a connection on port {} that no process of this user made", port());
                socket->abort();
                socket->deleteLater();
                continue;
            }
        }
        if (m_connectionCount >= m_guards.maxConnections) {
            // The length of 21 is the 20 characters of the text plus its newline; change them
            // together.
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: 21\r\n\r\n"
                          "too many connections\n");
            // Connected before disconnectFromHost(), which may emit disconnected at once when
            // nothing is left to write. Otherwise it closes after the pending bytes have gone out.
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            continue;
        }
        new HTTPServerConnection(socket, this);
    }
}

bool LoopbackHTTPServer::hostAllowed(const HTTPServerRequest& request) const
{
    if (!m_guards.loopbackHostOnly)
        return true;
    // Exactly one Host header is required. header() returns just the first, so a second, differing
    // one would otherwise go unnoticed. The size test comes first because std::equal reads four
    // characters of "host" without checking lengths.
    const auto hosts = std::count_if(request.headers.begin(), request.headers.end(), [](const auto& header) {
        return header.first.size() == 4 && std::equal(header.first.begin(), header.first.end(), "host", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
    });
    if (hosts != 1)
        return false;
    std::string host = *request.header("Host");
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string ownPort = std::to_string(port());
    for (const char* name : { "127.0.0.1", "localhost", "[::1]" }) {
        // The port is part of the match: on port 40001 "LocalHost:40001" passes after lowercasing,
        // but "localhost" alone does not, since a Host without a port means 80.
        if (host == name + (":" + ownPort) || (ownPort == "80" && host == name))
            return true;
    }
    return false;
}

LoopbackHTTPServer::HeadDecision LoopbackHTTPServer::decide(const HTTPServerRequest& head) const
{
    if (m_headCheck) {
        HeadDecision decision = m_headCheck(head);
        // For a body bound for a file the minimum is taken of the limit with itself, so the
        // check's limit stands. In memory the guards' cap also applies: with a cap of 1000,
        // inMemory(5000) becomes 1000 while inFile(5000) stays 5000.
        decision.bodyLimit = std::min(decision.bodyLimit, decision.toFile ? decision.bodyLimit : m_guards.maxBodyBytes);
        return decision;
    }
    return HeadDecision::inMemory(m_guards.maxBodyBytes);
}

void LoopbackHTTPServer::setWebSocketRoute(WebSocketRoute route)
{
    m_webSocketRoute = std::move(route);
}

void LoopbackHTTPServer::openWebSocket(QTcpSocket* socket, HTTPServerRequest request)
{
    if (!m_webSockets) {
        // It only ever upgrades connections this server accepted; it listens nowhere itself.
        m_webSockets = new QWebSocketServer(QStringLiteral("vorlix"), QWebSocketServer::NonSecureMode, this);
        connect(m_webSockets, &QWebSocketServer::newConnection, this, &LoopbackHTTPServer::acceptWebSockets);
    }
    const quint16 peerPort = socket->peerPort();
    // Stored before handleConnection(), so that acceptWebSockets() can find the request by the
    // peer's port. An entry left under a reused port is replaced.
    m_upgrades.insert_or_assign(peerPort, Upgrade { socket, std::move(request) });
    // A handshake the websocket server refuses ends with its socket: its request goes too.
    connect(socket, &QObject::destroyed, this, [this, peerPort](QObject* gone) {
        // The address is compared as well as the port, so the late end of an older socket does not
        // remove the entry of a newer one. The pointer is only compared, never used, as the object
        // is already being destroyed.
        if (const auto found = m_upgrades.find(peerPort); found != m_upgrades.end() && found->second.socket == gone)
            m_upgrades.erase(found);
    });
    m_webSockets->handleConnection(socket);
}

void LoopbackHTTPServer::acceptWebSockets()
{
    while (QWebSocket* opened = m_webSockets->nextPendingConnection()) {
        // Extracting the entry removes it from the map, so the socket's later destruction finds
        // nothing to clean up.
        auto request = m_upgrades.extract(opened->peerPort());
        if (request.empty() || !m_webSocketRoute.opened) {
            opened->abort();
            opened->deleteLater();
            continue;
        }
        auto socket = std::shared_ptr<ServerWebSocket>(new ServerWebSocket(opened));
        // This share keeps the websocket alive until it disconnects, even if the route's callback
        // keeps none. The lambda below holds only a weak one, so it does not prolong that life.
        m_openWebSockets.push_back(socket);
        std::weak_ptr<ServerWebSocket> weak = socket;
        connect(opened, &QWebSocket::disconnected, this, [this, weak] {
            const auto ended = weak.lock();
            if (!ended)
                return;
            // The local share `ended` keeps the object alive through the call below, even when the
            // list held the last other one.
            std::erase(m_openWebSockets, ended);
            ended->ended();
        });
        m_webSocketRoute.opened(request.mapped().request, std::move(socket));
    }
}

void LoopbackHTTPServer::dispatch(HTTPServerRequest request, std::shared_ptr<HTTPResponseWriter> writer)
{
    // A throwing handler is a fault of the handler's; answering 500 with the reason makes that
    // visible on the client's side instead of ending the process from inside the event loop.
    try {
        if (m_streamingHandler) {
            // The writer is copied, not moved, because the catch below still needs it if the
            // handler throws.
            m_streamingHandler(request, writer);
            return;
        }
        if (m_handler) {
            auto response = m_handler(request);
            validate(response);
            play(std::move(response), std::move(writer));
            return;
        }
    } catch (const std::exception& error) {
        // A 500 is possible only while no head has gone out. After that this share is let go, and
        // the writer cuts the connection once nobody else holds it.
        if (!writer->isHeadWritten())
            play(HTTPServerResponse::text(500, std::string("the handler threw: ") + error.what()), std::move(writer));
        else
            writer.reset();
        return;
    }
    if (!m_queue.empty()) {
        auto response = std::move(m_queue.front());
        m_queue.pop_front();
        play(std::move(response), std::move(writer));
        return;
    }
    play(HTTPServerResponse::text(501, "no response scripted for " + request.method + " " + request.target), std::move(writer));
}

namespace {
template<typename Function>
void after(std::chrono::milliseconds delay, QObject* context, Function function)
{
    // Without a delay the function runs inside this call, so an undelayed, unheld response is
    // written before play() returns. A timer is dropped if its context is destroyed first, so no
    // step runs on a server that is gone.
    if (delay.count() <= 0)
        function();
    else
        QTimer::singleShot(delay, context, std::move(function));
}
} // namespace

void LoopbackHTTPServer::play(HTTPServerResponse response, std::shared_ptr<HTTPResponseWriter> writer)
{
    auto shared = std::make_shared<HTTPServerResponse>(std::move(response));
    auto sendHead = [this, shared, writer] {
        if (!writer->isConnected())
            return;
        auto headers = shared->headers;
        // A Content-Length given by the script is kept as it is. Otherwise a body of 5 bytes with
        // parts of 3 and 4 announces 12, because the head goes out before the parts do.
        if (shared->framing == HTTPServerResponse::Framing::ContentLength && !headerValue(headers, "Content-Length")) {
            auto length = shared->body.size();
            for (const auto& part : shared->parts)
                length += part.data.size();
            if (statusHasBody(shared->status))
                headers.emplace_back("Content-Length", std::to_string(length));
        }
        writer->writeHead(shared->status, std::move(headers), shared->framing, shared->connection, shared->reason);
        writer->write(shared->body);
        playParts(shared, writer, 0);
    };
    // The delay comes before the hold, so a response with both shows up in heldCount() only when
    // its delay is over.
    after(shared->delay, this, [this, shared, sendHead] {
        if (shared->hold == HTTPServerResponse::Hold::BeforeHead)
            hold(sendHead);
        else
            sendHead();
    });
}

void LoopbackHTTPServer::playParts(std::shared_ptr<HTTPServerResponse> response, std::shared_ptr<HTTPResponseWriter> writer, std::size_t index)
{
    if (!writer->isConnected())
        return;
    if (response->holdBeforePart == index) {
        // Cleared before holding, because the continuation comes back with the same index and
        // would otherwise stop here again at every release.
        response->holdBeforePart.reset();
        hold([this, response, writer, index] { playParts(response, writer, index); });
        return;
    }
    if (index == response->parts.size()) {
        // Cutting takes precedence over Hold::BeforeEnd, which is not looked at in that case;
        // holdBeforePart equal to parts.size() still stops before the cut.
        if (response->cutAtEnd) {
            writer->cut();
            return;
        }
        if (response->hold == HTTPServerResponse::Hold::BeforeEnd)
            hold([writer] { writer->finish(); });
        else
            writer->finish();
        return;
    }
    // A part's delay counts from the previous part, or from the release if it was held. The
    // connection is checked again afterwards, so a client that left meanwhile ends the chain and
    // no further timers start.
    after(response->parts[index].delay, this, [this, response, writer, index] {
        if (!writer->isConnected())
            return;
        writer->write(response->parts[index].data);
        playParts(response, writer, index + 1);
    });
}

} // namespace vorlix
