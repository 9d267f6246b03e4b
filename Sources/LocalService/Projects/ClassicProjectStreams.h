#pragma once

#include "Base/JSON/JSONCodec.h"
#include "LocalService/Projects/ClassicProjectStore.h"
#include "Net/HTTPServer/LoopbackHTTPServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The live streams of the classic projects: "projects/<id>/stream/edit", over which the app
// receives a project's content and uploads its changes, and "projects/<id>/stream/view", which
// shows a project's name and code to whoever watches it. Each begins with the stream's
// handshake; editors then get the content and everyone's presence, and every accepted upload
// reaches the other editors and the viewers at once.
class ClassicProjectStreams {
public:
    // `authorized` tells whether an upgrade request carries the account's session.
    ClassicProjectStreams(ClassicProjectStore& projects, std::function<bool(const HTTPServerRequest&)> authorized);

    // The server's websocket route for these streams.
    LoopbackHTTPServer::WebSocketRoute route();

    static constexpr std::int64_t editProtocolVersion = 3;
    static constexpr std::int64_t viewProtocolVersion = 1;

private:
    enum class Kind { edit, view };
    struct Peer {
        std::shared_ptr<ServerWebSocket> socket;
        std::string projectID;
        Kind kind;
        std::string connectionID;
        std::string displayName;
        bool greeted = false;
    };
    using PeerID = std::uint64_t;

    // The stream an upgrade asks for: its kind and project; none for any other path.
    static std::optional<std::pair<Kind, std::string>> streamOf(const HTTPServerRequest& request);
    std::optional<HTTPServerResponse> check(const HTTPServerRequest& request) const;
    void open(const HTTPServerRequest& request, std::shared_ptr<ServerWebSocket> socket);
    void receive(PeerID id, const std::string& message);
    void greet(Peer& peer, const JSON& message);
    void applyChanges(Peer& peer, const JSON& message);
    void sendPresence(const std::string& projectID);
    void sendView(const std::string& projectID);
    static void send(const Peer& peer, const JSON& message);

    ClassicProjectStore& m_projects;
    std::function<bool(const HTTPServerRequest&)> m_authorized;
    std::map<PeerID, Peer> m_peers;
    PeerID m_nextPeer = 1;
};

} // namespace vorlix
