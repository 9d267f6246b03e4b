#pragma once

#include "Support/WebSocketTestServer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

// The service's relay, faked on the WebSocket test server. Every socket must carry
// "Authorization: Bearer <token>" on its upgrade (others are closed with 1008).
// - "/relay/host" answers a host's "host_meta" with "registered" unless told to stay silent,
//   and lets the test speak for relay clients: control messages and mux frames.
// - "/relay/connect/<host id>" joins a relay client to the registered host: the host hears
//   "client_connected" with a fresh client UUID, each of the client's frames as a mux frame,
//   and "client_disconnected" when the client goes; the host's mux frames for that client
//   reach it as plain frames. The relay reads nothing else of either side. A client for any
//   other host, or while no host is open and registered, is closed with 4404.
// - "/relay/discover" is accepted and recorded; the test speaks for the service on it.
// Routes for other relay paths can be added on server() by whoever needs them.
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

    // Discovery sockets that connect from now on are closed at once (1011).
    void setRejectsDiscovery(bool rejects) { m_rejectsDiscovery = rejects; }
    // The latest discovery socket (throws when none came).
    const std::shared_ptr<WebSocketTestServer::Connection>& discovery() const;
    std::size_t discoveryConnectionCount() const { return m_discoveries.size(); }

    // The identifiers of the relay clients joined to the host, in the order they came, while
    // their sockets are open.
    std::vector<std::string> joinedClients() const;
    // Ends a joined client's socket from the relay's side (the host hears it has gone).
    void closeClient(const std::string& clientId, int code = 1000);

    void sendClientConnected(const std::string& clientId);
    void sendClientDisconnected(const std::string& clientId);
    // A mux frame from a client: its UUID's 16 bytes, the type byte (1 text, 2 binary), the payload.
    void sendFrame(const std::string& clientId, bool isBinary, const std::string& payload);

    // The 17-byte header a client's frames carry; the UUID in either letter case.
    static std::string muxHeader(const std::string& clientId, bool isBinary);

private:
    struct Joined {
        std::string clientId;
        std::weak_ptr<WebSocketTestServer::Connection> socket;
    };
    void joinClient(const std::shared_ptr<WebSocketTestServer::Connection>& client);
    void forwardFromHost(const WebSocketTestServer::Frame& frame);
    bool authorized(WebSocketTestServer::Connection& connection) const;

    WebSocketTestServer m_server;
    std::string m_token;
    std::string m_hostId;
    bool m_answers = true;
    bool m_rejects = false;
    bool m_rejectsDiscovery = false;
    std::vector<std::shared_ptr<WebSocketTestServer::Connection>> m_hosts;
    std::vector<std::shared_ptr<WebSocketTestServer::Connection>> m_discoveries;
    std::vector<Joined> m_joined;
    // The host socket the relay answered "registered" on.
    std::weak_ptr<WebSocketTestServer::Connection> m_registeredHost;
};

} // namespace vorlix::test
