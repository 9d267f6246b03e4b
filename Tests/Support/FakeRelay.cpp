/*
 * Plays the relay over three WebSocket routes and lets a test speak for the clients or the
 * service. The routes record each accepted socket and hang callbacks on it: host frames go through
 * forwardFromHost() to the joined client they name, and client frames go to the host behind a
 * muxHeader(). The host must connect and register before a client can join, and the newest host
 * socket is the one host() and joining work with. m_joined ties client UUIDs to sockets and
 * shrinks as those sockets close.
 */
#include "Support/FakeRelay.h"

#include <nlohmann/json.hpp>

#include <QUrl>
#include <QUuid>

#include <stdexcept>

namespace vorlix::test {

FakeRelay::FakeRelay(std::string token, std::string hostId) : m_token(std::move(token)), m_hostId(std::move(hostId))
{
    m_server.route("/relay/host", [this](const std::shared_ptr<WebSocketTestServer::Connection>& connection) {
        if (!authorized(*connection))
            return;
        // Recorded before the rejection, so hostConnectionCount() also counts hosts turned away
        // with 1011, though not those refused by authorized().
        m_hosts.push_back(connection);
        if (m_rejects) {
            connection->close(1011, "relay failing");
            return;
        }
        // The callback is stored in the connection itself, so capturing a shared_ptr would keep
        // the connection alive in a cycle.
        std::weak_ptr<WebSocketTestServer::Connection> weak = connection;
        connection->onFrame = [this, weak](const WebSocketTestServer::Frame& frame) {
            auto c = weak.lock();
            if (!c)
                return;
            if (frame.kind == WebSocketTestServer::Frame::Kind::binary) {
                forwardFromHost(frame);
                return;
            }
            if (!m_answers)
                return;
            const auto message = nlohmann::json::parse(frame.bytes, nullptr, false);
            // Only a host_meta that is the socket's sole received frame registers the host; a
            // later one gets no reply. Text that is not JSON parses to a discarded value here
            // instead of throwing, and fails is_object().
            if (message.is_object() && message.value("type", "") == "host_meta" && c->received().size() == 1) {
                c->sendText(nlohmann::json { { "type", "registered" }, { "host_id", m_hostId } }.dump());
                m_registeredHost = c;
            }
        };
        // The relay ends the clients of a host that has gone.
        connection->onClosed = [this] {
            // Iterates over a copy because a client's onClosed erases its entry from m_joined.
            for (const auto& joined : std::vector<Joined>(m_joined))
                if (auto socket = joined.socket.lock())
                    socket->close(1001, "host gone");
        };
    });
    m_server.route("/relay/connect/", [this](const std::shared_ptr<WebSocketTestServer::Connection>& connection) {
        if (authorized(*connection))
            joinClient(connection);
    });
    m_server.route("/relay/discover", [this](const std::shared_ptr<WebSocketTestServer::Connection>& connection) {
        if (!authorized(*connection))
            return;
        m_discoveries.push_back(connection);
        if (m_rejectsDiscovery)
            connection->close(1011, "relay failing");
    });
}

bool FakeRelay::authorized(WebSocketTestServer::Connection& connection) const
{
    if (connection.header("Authorization") == "Bearer " + m_token)
        return true;
    // The refusal is sent here, so a route has only to return when this yields false.
    connection.close(1008, "unauthorized");
    return false;
}

void FakeRelay::joinClient(const std::shared_ptr<WebSocketTestServer::Connection>& client)
{
    const std::string prefix = "/relay/connect/";
    // Decoded so that an id with escaped characters compares equal to m_hostId.
    const auto segment = QUrl::fromPercentEncoding(QByteArray::fromStdString(client->path().substr(prefix.size()))).toStdString();
    // As the service does, a client reaches only a host that has registered under the id.
    if (segment != m_hostId || m_hosts.empty() || !m_hosts.back()->isOpen() || m_registeredHost.lock() != m_hosts.back()) {
        // A host that has reconnected but not yet registered ends here too: m_registeredHost still
        // refers to the older socket, not to m_hosts.back().
        client->close(4404, "no such host");
        return;
    }
    const std::string clientId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    // Joined before the host is told, so that a frame the host sends in reply finds the client.
    m_joined.push_back(Joined { clientId, client });
    sendClientConnected(clientId);
    // The client stays bound to the host socket it joined, even if a newer host connects later.
    std::weak_ptr<WebSocketTestServer::Connection> host = m_hosts.back();
    client->onFrame = [host, clientId](const WebSocketTestServer::Frame& frame) {
        if (auto h = host.lock())
            h->sendBinary(muxHeader(clientId, frame.kind == WebSocketTestServer::Frame::Kind::binary) + frame.bytes);
    };
    client->onClosed = [this, host, clientId] {
        std::erase_if(m_joined, [&](const Joined& joined) { return joined.clientId == clientId; });
        if (auto h = host.lock(); h && h->isOpen())
            h->sendText(nlohmann::json { { "type", "client_disconnected" }, { "client_id", clientId } }.dump());
    };
}

void FakeRelay::forwardFromHost(const WebSocketTestServer::Frame& frame)
{
    // 16 UUID bytes and one type byte make 17; a frame of exactly 17 carries an empty payload.
    if (frame.bytes.size() < 17)
        return;
    const auto uuid = QUuid::fromRfc4122(QByteArrayView(frame.bytes.data(), 16));
    // Gives the same lower-case, brace-free form as joinClient() made, so plain string comparison
    // works.
    const std::string clientId = uuid.toString(QUuid::WithoutBraces).toLower().toStdString();
    const char type = frame.bytes[16];
    for (const auto& joined : m_joined) {
        auto socket = joined.socket.lock();
        if (joined.clientId != clientId || !socket)
            continue;
        if (type == 1)
            socket->sendText(frame.bytes.substr(17));
        else if (type == 2)
            socket->sendBinary(frame.bytes.substr(17));
    }
}

const std::shared_ptr<WebSocketTestServer::Connection>& FakeRelay::discovery() const
{
    if (m_discoveries.empty())
        throw std::out_of_range("FakeRelay: no discovery socket connected");
    // A reference into the vector: copy the shared_ptr to keep it past the next discovery
    // connection.
    return m_discoveries.back();
}

std::vector<std::string> FakeRelay::joinedClients() const
{
    std::vector<std::string> ids;
    for (const auto& joined : m_joined)
        ids.push_back(joined.clientId);
    return ids;
}

void FakeRelay::closeClient(const std::string& clientId, int code)
{
    for (const auto& joined : std::vector<Joined>(m_joined))
        if (auto socket = joined.socket.lock(); socket && joined.clientId == clientId)
            socket->close(code);
}

const std::shared_ptr<WebSocketTestServer::Connection>& FakeRelay::host() const
{
    if (m_hosts.empty())
        throw std::out_of_range("FakeRelay: no host connected");
    return m_hosts.back();
}

std::size_t FakeRelay::hostConnectionCount() const
{
    return m_hosts.size();
}

std::vector<std::string> FakeRelay::metaMessages() const
{
    std::vector<std::string> texts;
    if (m_hosts.empty())
        return texts;
    for (const auto& frame : m_hosts.back()->received())
        if (frame.kind == WebSocketTestServer::Frame::Kind::text)
            texts.push_back(frame.bytes);
    return texts;
}

void FakeRelay::sendClientConnected(const std::string& clientId)
{
    // Sending this alone adds nothing to m_joined, so host frames for an id made up by a test are
    // dropped.
    host()->sendText(nlohmann::json { { "type", "client_connected" }, { "client_id", clientId } }.dump());
}

void FakeRelay::sendClientDisconnected(const std::string& clientId)
{
    host()->sendText(nlohmann::json { { "type", "client_disconnected" }, { "client_id", clientId } }.dump());
}

std::string FakeRelay::muxHeader(const std::string& clientId, bool isBinary)
{
    std::string header;
    std::string hex;
    for (char c : clientId)
        if (c != '-')
            hex += c;
    if (hex.size() != 32)
        throw std::invalid_argument("FakeRelay: not a UUID: " + clientId);
    // Each pair of hex digits becomes one byte: "0a" gives 10. Hyphens were skipped wherever they
    // stood.
    for (std::size_t i = 0; i < 32; i += 2)
        header += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    header += static_cast<char>(isBinary ? 2 : 1);
    return header;
}

void FakeRelay::sendFrame(const std::string& clientId, bool isBinary, const std::string& payload)
{
    host()->sendBinary(muxHeader(clientId, isBinary) + payload);
}

} // namespace vorlix::test
