/*
 * Serves WebSocket clients through two listeners: a TCP front that clients connect to, and a
 * QWebSocketServer behind it that speaks the protocol. For each client a Relay opens a second
 * socket, to the inner server or to the HTTP port for a plain request, and copies bytes both ways,
 * cutting a WebSocket client's traffic into frames. When the inner server reports an upgraded
 * socket, a Connection is made and joined to its relay by port number. From then on the test sets
 * flags on the Connection, and the relay reads them before it passes anything.
 */
#include "Support/WebSocketTestServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cctype>
#include <stdexcept>

namespace vorlix::test {

namespace {
constexpr unsigned char pingOpcode = 0x9;

// The upgrade request's line and headers, from the raw text before the blank line.
void parseUpgrade(const std::string& head, std::string& path, std::string& query, HttpHeaders& headers)
{
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the 6 characters from 4 are taken:
    // "/a?x=1", which splits into path "/a" and query "x=1". Without a second space the count runs
    // past the end and substr takes the rest.
    const std::string target = firstSpace == std::string::npos ? std::string() : requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const auto question = target.find('?');
    path = target.substr(0, question);
    query = question == std::string::npos ? std::string() : target.substr(question + 1);
    while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        headers.emplace_back(line.substr(0, colon), value);
    }
}
// Works on its own copy of the head, lowered because header names may come in any case. The text
// searched for starts with a line end, so the request line itself cannot match.
bool isUpgrade(std::string head)
{
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head.find("\r\nupgrade: websocket") != std::string::npos;
}
} // namespace

// One client's TCP connection, passed on to the WebSocket server frame by frame, or (a plain
// request, when the server has an HTTP backend) to that backend as it comes.
struct WebSocketTestServer::Relay {
    QTcpSocket* client = nullptr;
    QTcpSocket* backend = nullptr;
    quint16 webSocketPort = 0;
    quint16 httpPort = 0; // where plain requests go, when anywhere
    std::string fromClient; // not yet passed on
    bool upgraded = false;
    bool plain = false; // passed on to the HTTP server as they come
    std::string upgradeHead;
    std::size_t pingsBeforeMatch = 0;
    std::weak_ptr<Connection> connection;

    ~Relay()
    {
        delete client;
        delete backend;
    }

    // False until a Connection is joined, so the upgrade exchange itself is not held up.
    bool frozen() const
    {
        auto c = connection.lock();
        return c && c->m_frozen;
    }

    // Runs on new client bytes and again when the backend connects. Until the first head is
    // complete and the backend is connected it returns early, and what has come so far stays in
    // fromClient.
    void pumpFromClient()
    {
        fromClient += client->readAll().toStdString();
        if (!upgraded) {
            const auto end = fromClient.find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            // Where the connection goes is known once its first request's head is.
            if (backend->state() == QAbstractSocket::UnconnectedState) {
                plain = httpPort && !isUpgrade(fromClient.substr(0, end));
                backend->connectToHost(QHostAddress::LocalHost, plain ? httpPort : webSocketPort);
            }
            if (backend->state() != QAbstractSocket::ConnectedState)
                return;
            if (plain) {
                // With this set, the second call skips the head check and the plain branch sends
                // the whole buffer, head included.
                upgraded = true;
                pumpFromClient();
                return;
            }
            upgradeHead = fromClient.substr(0, end);
            backend->write(fromClient.data(), static_cast<qint64>(end + 4));
            fromClient.erase(0, end + 4);
            upgraded = true;
        }
        if (plain) {
            backend->write(fromClient.data(), static_cast<qint64>(fromClient.size()));
            fromClient.clear();
            return;
        }
        // Whole frames only, so that a ping can be counted and held back.
        for (;;) {
            if (fromClient.size() < 2)
                return;
            const auto b0 = static_cast<unsigned char>(fromClient[0]);
            const auto b1 = static_cast<unsigned char>(fromClient[1]);
            std::size_t header = 2;
            // The low 7 bits hold a length up to 125; 126 and 127 say that the next 2 or 8 bytes
            // hold it, high byte first. With a second byte of 0xFE followed by 01 00, the length
            // is 256, the header is 4 bytes plus 4 for the mask, and the frame is 264 bytes in
            // total.
            std::uint64_t length = b1 & 0x7f;
            if (length == 126) {
                if (fromClient.size() < 4)
                    return;
                length = (static_cast<std::uint64_t>(static_cast<unsigned char>(fromClient[2])) << 8) | static_cast<unsigned char>(fromClient[3]);
                header = 4;
            } else if (length == 127) {
                if (fromClient.size() < 10)
                    return;
                length = 0;
                for (int i = 2; i < 10; ++i)
                    length = (length << 8) | static_cast<unsigned char>(fromClient[i]);
                header = 10;
            }
            // The top bit says that a 4-byte mask key follows the length. The payload is passed on
            // still masked, so the key must go with it.
            if (b1 & 0x80)
                header += 4;
            if (fromClient.size() < header + length)
                return;
            const std::size_t total = header + static_cast<std::size_t>(length);
            auto c = connection.lock();
            // Frames of a frozen connection are dropped, not kept for later, and its pings are not
            // counted.
            bool pass = !frozen();
            if ((b0 & 0x0f) == pingOpcode && pass) {
                if (c) {
                    ++c->m_pings;
                    // A ping held back still counts, but the server behind never sees it and so
                    // sends no pong.
                    pass = c->m_answersPings;
                } else {
                    ++pingsBeforeMatch;
                }
            }
            if (pass)
                backend->write(fromClient.data(), static_cast<qint64>(total));
            fromClient.erase(0, total);
        }
    }

    void pumpFromBackend()
    {
        const QByteArray bytes = backend->readAll();
        if (!frozen())
            client->write(bytes);
    }
};

WebSocketTestServer::WebSocketTestServer()
    : m_front(new QTcpServer(this))
    , m_server(new QWebSocketServer(QStringLiteral("vorlix-test"), QWebSocketServer::NonSecureMode, this))
{
    if (!m_front->listen(QHostAddress::LocalHost, 0) || !m_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("WebSocketTestServer: cannot listen on 127.0.0.1");
    connect(m_front, &QTcpServer::newConnection, this, &WebSocketTestServer::acceptClient);
    connect(m_server, &QWebSocketServer::newConnection, this, &WebSocketTestServer::acceptUpgraded);
}

// A test may hold a Connection longer than the server lives. Its callbacks are cleared first so
// that none runs during the teardown; deleting the socket empties the QPointer, after which sends
// do nothing and isOpen() is false, while the received frames stay readable.
WebSocketTestServer::~WebSocketTestServer()
{
    for (auto& connection : m_connections) {
        connection->onFrame = nullptr;
        connection->onClosed = nullptr;
        if (connection->m_socket) {
            QObject::disconnect(connection->m_socket, nullptr, nullptr, nullptr);
            delete connection->m_socket;
        }
    }
    // Deleting a connected socket can emit disconnected, whose handler uses the relay's other
    // socket, so the handlers are cut off before clear() destroys both.
    for (auto& relay : m_relays) {
        QObject::disconnect(relay->client, nullptr, nullptr, nullptr);
        QObject::disconnect(relay->backend, nullptr, nullptr, nullptr);
    }
    m_relays.clear();
}

quint16 WebSocketTestServer::port() const
{
    return m_front->serverPort();
}

QUrl WebSocketTestServer::url(const std::string& pathAndQuery) const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port()) + QString::fromStdString(pathAndQuery));
}

void WebSocketTestServer::route(const std::string& pathPrefix, Handler handler)
{
    m_routes[pathPrefix] = std::move(handler);
}

const std::shared_ptr<WebSocketTestServer::Connection>& WebSocketTestServer::connection(std::size_t index) const
{
    // Index 2 after one arrival throws "no connection #2; 1 arrived". The reference returned
    // points into the vector, so copy the pointer to keep it past the next arrival.
    if (index >= m_connections.size())
        throw std::out_of_range("WebSocketTestServer: no connection #" + std::to_string(index) + "; " + std::to_string(m_connections.size()) + " arrived");
    return m_connections[index];
}

std::size_t WebSocketTestServer::openConnectionCount() const
{
    std::size_t count = 0;
    for (const auto& connection : m_connections)
        count += connection->isOpen() ? 1 : 0;
    return count;
}

void WebSocketTestServer::acceptClient()
{
    while (QTcpSocket* client = m_front->nextPendingConnection()) {
        // The listener is the parent of the sockets it hands out; without that parent the client
        // is owned by its Relay alone.
        client->setParent(nullptr);
        auto relay = std::make_unique<Relay>();
        relay->client = client;
        relay->backend = new QTcpSocket();
        Relay* raw = relay.get();
        connect(client, &QTcpSocket::readyRead, this, [raw] { raw->pumpFromClient(); });
        connect(relay->backend, &QTcpSocket::readyRead, this, [raw] { raw->pumpFromBackend(); });
        // An end on one side ends the other, unless frozen: then the far side is left with an
        // open, silent connection.
        connect(client, &QTcpSocket::disconnected, this, [raw] {
            if (!raw->frozen())
                raw->backend->disconnectFromHost();
        });
        connect(relay->backend, &QTcpSocket::disconnected, this, [raw] {
            if (!raw->frozen())
                raw->client->disconnectFromHost();
        });
        // The backend is chosen by the first request's head; what the client sent waits until
        // it is connected.
        connect(relay->backend, &QTcpSocket::connected, this, [raw] { raw->pumpFromClient(); });
        relay->webSocketPort = m_server->serverPort();
        // Copied here, so setHTTPBackend() affects only clients accepted after the call.
        relay->httpPort = m_httpPort;
        m_relays.push_back(std::move(relay));
    }
}

void WebSocketTestServer::acceptUpgraded()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->m_socket = socket;
        for (auto& relay : m_relays) {
            // The port the relay's backend socket connects from is the one the server sees as its
            // peer's. A relay already joined is passed over: m_connections keeps its Connection
            // alive, so the weak pointer has not expired.
            if (relay->backend->localPort() == socket->peerPort() && relay->connection.expired()) {
                relay->connection = connection;
                connection->m_pings = relay->pingsBeforeMatch;
                parseUpgrade(relay->upgradeHead, connection->m_path, connection->m_query, connection->m_headers);
                break;
            }
        }
        std::weak_ptr<Connection> weak = connection;
        connect(socket, &QWebSocket::textMessageReceived, this, [weak](const QString& text) {
            if (auto c = weak.lock()) {
                // Recorded before the callback, so onFrame already finds the frame in received().
                // The reference it gets points into that vector and holds only until another frame
                // is added.
                c->m_received.push_back(Frame::text(text.toStdString()));
                if (c->onFrame)
                    c->onFrame(c->m_received.back());
            }
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [weak](const QByteArray& bytes) {
            if (auto c = weak.lock()) {
                c->m_received.push_back(Frame::binary(bytes.toStdString()));
                if (c->onFrame)
                    c->onFrame(c->m_received.back());
            }
        });
        connect(socket, &QWebSocket::disconnected, this, [weak] {
            auto c = weak.lock();
            // The flag lets onClosed run once at most, and is set before it, so isOpen() is
            // already false inside the callback.
            if (!c || c->m_closed)
                return;
            c->m_closed = true;
            if (c->m_socket && c->m_socket->closeCode() != QWebSocketProtocol::CloseCodeAbnormalDisconnection)
                c->m_clientCloseCode = static_cast<int>(c->m_socket->closeCode());
            if (c->onClosed)
                c->onClosed();
        });
        m_connections.push_back(connection);
        // The longest prefix that matches.
        const Handler* handler = nullptr;
        std::size_t best = 0;
        for (const auto& [prefix, h] : m_routes) {
            // rfind from 0 tests the start of the path only. With "/a" and "/a/b" routed, "/a/b/c"
            // matches both, and the second wins with 4 characters against 2.
            if (connection->m_path.rfind(prefix, 0) == 0 && (handler == nullptr || prefix.size() >= best)) {
                handler = &h;
                best = prefix.size();
            }
        }
        if (handler && *handler)
            (*handler)(connection);
    }
}

void WebSocketTestServer::Connection::sendText(const std::string& text)
{
    if (m_socket)
        m_socket->sendTextMessage(QString::fromStdString(text));
}

void WebSocketTestServer::Connection::sendBinary(const std::string& bytes)
{
    if (m_socket)
        m_socket->sendBinaryMessage(QByteArray::fromStdString(bytes));
}

void WebSocketTestServer::Connection::send(const Frame& frame)
{
    if (frame.kind == Frame::Kind::text)
        sendText(frame.bytes);
    else
        sendBinary(frame.bytes);
}

void WebSocketTestServer::Connection::close(int code, const std::string& reason)
{
    if (m_socket)
        m_socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), QString::fromStdString(reason));
}

void WebSocketTestServer::Connection::abort()
{
    // Unfrozen first, or the relay would not pass the end of the connection on to the client.
    m_frozen = false;
    if (m_socket)
        m_socket->abort();
}

void WebSocketTestServer::Connection::setAnswersPings(bool answers)
{
    // Applies to pings read from now on; those held back earlier are gone and get no late answer.
    m_answersPings = answers;
}

void WebSocketTestServer::Connection::freeze()
{
    m_frozen = true;
}

bool WebSocketTestServer::Connection::isOpen() const
{
    return m_socket && !m_closed && m_socket->state() == QAbstractSocket::ConnectedState;
}

} // namespace vorlix::test
