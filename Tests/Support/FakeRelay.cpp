#include "Support/FakeRelay.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace vorlix::test {

FakeRelay::FakeRelay(std::string token, std::string hostId) : m_token(std::move(token)), m_hostId(std::move(hostId))
{
    m_server.route("/relay/host", [this](const std::shared_ptr<WebSocketTestServer::Connection>& connection) {
        if (connection->header("Authorization") != "Bearer " + m_token) {
            connection->close(1008, "unauthorized");
            return;
        }
        m_hosts.push_back(connection);
        if (m_rejects) {
            connection->close(1011, "relay failing");
            return;
        }
        std::weak_ptr<WebSocketTestServer::Connection> weak = connection;
        connection->onFrame = [this, weak](const WebSocketTestServer::Frame& frame) {
            auto c = weak.lock();
            if (!c || frame.kind != WebSocketTestServer::Frame::Kind::text || !m_answers)
                return;
            const auto message = nlohmann::json::parse(frame.bytes, nullptr, false);
            if (message.is_object() && message.value("type", "") == "host_meta" && c->received().size() == 1)
                c->sendText(nlohmann::json { { "type", "registered" }, { "host_id", m_hostId } }.dump());
        };
    });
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
