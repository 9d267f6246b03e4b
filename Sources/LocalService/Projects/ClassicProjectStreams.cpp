/*
 * Keeps the open sockets of classic projects in one map of peers and passes accepted edits between
 * them. An upgrade goes through check, then open registers a peer, whose first well-formed message
 * must be the handshake greet accepts. After that an editor's changes go to the store, and the
 * result returns to the uploader, then to the project's other editors and its viewers. Presence is
 * sent again when a greeted peer joins or leaves or a viewer changes its name. The map has no
 * lock, so callbacks must not overlap.
 */
#include "LocalService/Projects/ClassicProjectStreams.h"

#include "LocalService/Routes/ServiceReply.h"
#include "Base/Core/Crypto.h"

#include <variant>

namespace vorlix {

namespace reply = ServiceReply;

ClassicProjectStreams::ClassicProjectStreams(ClassicProjectStore& projects, std::function<bool(const HTTPServerRequest&)> authorized)
    : m_projects(projects)
    , m_authorized(std::move(authorized))
{ }

LoopbackHTTPServer::WebSocketRoute ClassicProjectStreams::route()
{
    // Both handlers capture this, so the object has to outlive the server's use of the route.
    return LoopbackHTTPServer::WebSocketRoute {
        [this](const HTTPServerRequest& request) { return check(request); },
        [this](const HTTPServerRequest& request, std::shared_ptr<ServerWebSocket> socket) { open(request, std::move(socket)); },
    };
}

std::optional<std::pair<ClassicProjectStreams::Kind, std::string>> ClassicProjectStreams::streamOf(const HTTPServerRequest& request)
{
    const auto parts = reply::segments(request.path);
    // "/projects/p1/stream/edit" splits into exactly four segments: index 1 is the project, index
    // 3 the kind. A longer or shorter path is no stream.
    if (!parts || parts->size() != 4 || (*parts)[0] != "projects" || (*parts)[2] != "stream")
        return std::nullopt;
    if ((*parts)[3] == "edit")
        return std::pair { Kind::edit, (*parts)[1] };
    if ((*parts)[3] == "view")
        return std::pair { Kind::view, (*parts)[1] };
    return std::nullopt;
}

// Refused before the upgrade, in the service's error shape: what is not a stream, an editor
// without the session (a viewer needs none: it only reads), a project the account lacks.
std::optional<HTTPServerResponse> ClassicProjectStreams::check(const HTTPServerRequest& request) const
{
    const auto stream = streamOf(request);
    if (!stream)
        return reply::notFound(request);
    // Tested before the project is looked up, so an editor without the session gets 401 even for
    // an unknown id.
    if (stream->first == Kind::edit && !m_authorized(request))
        return reply::error(401, "Sign in to the Vorlix local service first");
    if (!m_projects.contains(stream->second))
        return reply::error(404, "No project " + stream->second);
    return std::nullopt;
}

void ClassicProjectStreams::open(const HTTPServerRequest& request, std::shared_ptr<ServerWebSocket> socket)
{
    // The path is parsed again because check passes on only its verdict, not the kind and project
    // it found.
    const auto stream = streamOf(request);
    if (!stream) {
        socket->close(1008);
        return;
    }
    // The handlers hold this number rather than a pointer to the peer. Numbers are not handed out
    // twice, so a callback arriving after the peer is erased finds nothing and returns.
    const PeerID id = m_nextPeer++;
    socket->onMessage = [this, id](ServerWebSocket::Kind, std::string message) { receive(id, message); };
    socket->onClosed = [this, id] {
        const auto peer = m_peers.find(id);
        if (peer == m_peers.end())
            return;
        // Both values are copied before the erase destroys the peer they live in. A peer that
        // never finished its handshake was in no presence list, so its leaving is not announced.
        const std::string projectID = peer->second.projectID;
        const bool greeted = peer->second.greeted;
        m_peers.erase(peer);
        if (greeted)
            sendPresence(projectID);
    };
    // Comes after the handlers are set, since the move leaves the local socket pointer null. The
    // random hex id is what other clients see; the map key stays internal.
    m_peers.emplace(id, Peer { std::move(socket), stream->second, stream->first, randomHex(8), {}, false });
}

void ClassicProjectStreams::send(const Peer& peer, const JSON& message)
{
    peer.socket->sendText(message.dump());
}

void ClassicProjectStreams::receive(PeerID id, const std::string& text)
{
    const auto found = m_peers.find(id);
    if (found == m_peers.end())
        return;
    Peer& peer = found->second;
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object and so gets the error reply below. The socket stays open.
    const JSON message = JSON::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) {
        send(peer, JSON { { "type", "error" }, { "message", "A message is a JSON object with a type" } });
        return;
    }
    // Until the handshake succeeds every typed message lands here, so "changes" sent first is
    // refused as a bad handshake and applies nothing.
    if (!peer.greeted) {
        greet(peer, message);
        return;
    }
    const std::string type = message["type"].get<std::string>();
    // Each kind has one message of its own: "changes" from a viewer or "update" from an editor
    // falls through to the unknown-message error.
    if (peer.kind == Kind::edit && type == "changes") {
        applyChanges(peer, message);
    } else if (peer.kind == Kind::view && type == "update" && message.value("display_name", JSON()).is_string()) {
        peer.displayName = message["display_name"].get<std::string>();
        sendPresence(peer.projectID);
    } else {
        send(peer, JSON { { "type", "error" }, { "message", "Unknown message " + type } });
    }
}

void ClassicProjectStreams::greet(Peer& peer, const JSON& message)
{
    const std::int64_t expected = peer.kind == Kind::edit ? editProtocolVersion : viewProtocolVersion;
    const JSON version = message.value("protocol_version", JSON());
    // The version must be an integer equal to the one for this kind: an editor sending 3 passes,
    // while 1, 3.0 or "3" is refused. Close code 1002 means a protocol error.
    if (message.value("type", std::string()) != "handshake" || !version.is_number_integer() || version.get<std::int64_t>() != expected) {
        std::string refusal = "Expected a handshake of protocol version ";
        refusal += std::to_string(expected);
        send(peer, JSON { { "type", "error" }, { "message", std::move(refusal) } });
        peer.socket->close(1002);
        return;
    }
    // The project may have gone since the upgrade.
    if (!m_projects.contains(peer.projectID)) {
        send(peer, JSON { { "type", "error" }, { "message", "No project " + peer.projectID } });
        peer.socket->close(1008);
        return;
    }
    // Set before sendPresence below, which skips peers not yet greeted and would leave the
    // newcomer out of its own list.
    peer.greeted = true;
    // A missing or non-string display name becomes empty rather than failing the handshake.
    peer.displayName = message.value("display_name", JSON("")).is_string() ? message.value("display_name", "") : std::string();
    send(peer, JSON { { "type", "handshake_response" }, { "id", peer.connectionID } });
    const std::string projectID = peer.projectID;
    if (peer.kind == Kind::edit)
        send(peer, JSON { { "type", "content_snapshot" }, { "content", m_projects.contentSnapshot(projectID) } });
    else
        send(peer, JSON { { "type", "update" }, { "project_name", m_projects.name(projectID) }, { "code", m_projects.code(projectID) } });
    sendPresence(projectID);
}

void ClassicProjectStreams::applyChanges(Peer& peer, const JSON& message)
{
    // Checked before anything is applied, because the client matches the result to its upload by
    // this id.
    const JSON requestID = message.value("request_id", JSON());
    if (!requestID.is_string()) {
        send(peer, JSON { { "type", "error" }, { "message", "An upload needs a request_id" } });
        return;
    }
    // Copied because the sends below may close this socket and remove the peer, while both values
    // are still needed to pick the recipients.
    const std::string projectID = peer.projectID;
    const std::string connectionID = peer.connectionID;
    auto applied = m_projects.apply(projectID, message.value("operations", JSON()));
    if (const auto* refused = std::get_if<std::string>(&applied)) {
        // A refusal goes to the uploader alone; the other peers see no change.
        send(peer, JSON { { "type", "changes_result" }, { "request_id", requestID }, { "success", false }, { "error", *refused } });
        return;
    }
    const JSON& updates = std::get<JSON>(applied);
    send(peer, JSON { { "type", "changes_result" }, { "request_id", requestID }, { "success", true }, { "updates", updates } });
    // Sends may close sockets and so change the peers: the others are taken first.
    std::vector<std::shared_ptr<ServerWebSocket>> editors;
    for (const auto& [id, other] : m_peers) {
        // The uploader is left out, as its changes_result already carries the same updates.
        if (other.projectID == projectID && other.kind == Kind::edit && other.greeted && other.connectionID != connectionID)
            editors.push_back(other.socket);
    }
    const std::string update = JSON { { "type", "content_update" }, { "updates", updates } }.dump();
    for (const auto& socket : editors)
        socket->sendText(update);
    // Viewers get the whole name and code after each accepted upload, even one that changed
    // neither.
    sendView(projectID);
}

void ClassicProjectStreams::sendView(const std::string& projectID)
{
    if (!m_projects.contains(projectID))
        return;
    const std::string update
        = JSON { { "type", "update" }, { "project_name", m_projects.name(projectID) }, { "code", m_projects.code(projectID) } }.dump();
    // The sockets are collected first because a send may change m_peers, which would break an
    // iteration still under way. The shared pointers keep them alive meanwhile.
    std::vector<std::shared_ptr<ServerWebSocket>> viewers;
    for (const auto& [id, peer] : m_peers) {
        if (peer.projectID == projectID && peer.kind == Kind::view && peer.greeted)
            viewers.push_back(peer.socket);
    }
    for (const auto& socket : viewers)
        socket->sendText(update);
}

void ClassicProjectStreams::sendPresence(const std::string& projectID)
{
    // Viewers are listed but not told: with two viewers and one editor, one message goes out,
    // naming all three.
    JSON viewers = JSON::array();
    JSON editors = JSON::array();
    std::vector<std::shared_ptr<ServerWebSocket>> told;
    for (const auto& [id, peer] : m_peers) {
        if (peer.projectID != projectID || !peer.greeted)
            continue;
        (peer.kind == Kind::edit ? editors : viewers).push_back(JSON { { "id", peer.connectionID }, { "name", peer.displayName } });
        if (peer.kind == Kind::edit)
            told.push_back(peer.socket);
    }
    const std::string presence = JSON { { "type", "presence_snapshot" }, { "viewers", viewers }, { "editors", editors } }.dump();
    for (const auto& socket : told)
        socket->sendText(presence);
}

} // namespace vorlix
