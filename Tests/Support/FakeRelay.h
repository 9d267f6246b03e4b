#pragma once

#include "Support/WebSocketTestServer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

// The service's relay, faked on the WebSocket test server. "/relay/host" admits a host whose
// upgrade carries "Authorization: Bearer <token>" (others are closed with 1008), answers its
// "host_meta" with "registered" unless told to stay silent, and lets the test speak for relay
// clients: control messages and mux frames. Routes for other relay paths can be added on
// server() by whoever needs them.
class FakeRelay {
public:
    explicit FakeRelay(std::string token, std::string hostId = "host-1");

    WebSocketTestServer& server() { return m_server; }
    quint16 port() const { return m_server.port(); }

    // Registration answers for hosts that connect from now on.
    void setAnswersRegistration(bool answers) { m_answers = answers; }
    // Hosts that connect from now on are closed at once (1011), as a failing relay does.
    void setRejectsHosts(bool rejects) { m_rejects = rejects; }

    // The latest host socket (throws when none came).
    const std::shared_ptr<WebSocketTestServer::Connection>& host() const;
    std::size_t hostConnectionCount() const;
    // The "host_meta" messages the host sent on its latest socket.
    std::vector<std::string> metaMessages() const;

    void sendClientConnected(const std::string& clientId);
    void sendClientDisconnected(const std::string& clientId);
    // A mux frame from a client: its UUID's 16 bytes, the type byte (1 text, 2 binary), the payload.
    void sendFrame(const std::string& clientId, bool isBinary, const std::string& payload);

    // The 17-byte header a client's frames carry; the UUID in either letter case.
    static std::string muxHeader(const std::string& clientId, bool isBinary);

private:
    WebSocketTestServer m_server;
    std::string m_token;
    std::string m_hostId;
    bool m_answers = true;
    bool m_rejects = false;
    std::vector<std::shared_ptr<WebSocketTestServer::Connection>> m_hosts;
};

} // namespace vorlix::test
