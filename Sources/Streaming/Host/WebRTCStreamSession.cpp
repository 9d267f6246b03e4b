/*
 * Keeps a map of peer connections that share one frame capturer, and reports offers, ICE
 * candidates, connects and endings on a single signalling stream. Adding a connection takes a
 * share of the capturer, builds the peer, then creates and yields its offer; the answer and remote
 * candidates come back through setRemoteDescription and addICECandidate. Delegate callbacks are
 * posted to the thread the session was made on, which is where the peer map is used. Only the
 * capturer pointer and its share count are guarded by a mutex, so frames can come from another
 * thread. Each share taken is given back through closePeer.
 */
#include "Streaming/Host/WebRTCStreamSession.h"

#include "Base/Async/PostTo.h"
#include "Base/Core/UUID.h"

#include <algorithm>

namespace vorlix {

namespace {

const Logger& webRTCStreamSessionLogger()
{
    static const Logger instance("WebRTCStreaming", "StreamSession");
    return instance;
}

// Limits, in bits per second, that add sets on every encoding of a connection's video sender.
constexpr int minimumBitrate = 2'000'000;
constexpr int maximumBitrate = 8'000'000;
constexpr int maximumFrameRate = 60;

} // namespace

WebRTCStreamSession::PeerConnectionDelegate::PeerConnectionDelegate(
    std::string connectionID, std::weak_ptr<WebRTCStreamSession> session, QObject* context)
    : m_connectionID(std::move(connectionID))
    , m_session(std::move(session))
    , m_context(context)
{ }

void WebRTCStreamSession::PeerConnectionDelegate::didChangeIceConnectionState(RTCPeerConnection&, RTCIceConnectionState state)
{
    webRTCStreamSessionLogger().info("ICE state changed to {} for {}", int(state), m_connectionID);
    // Both states yield PeerConnected, so a connection that passes through connected and then
    // completed reports it twice. States outside the two branches are only logged.
    if (state == RTCIceConnectionState::connected || state == RTCIceConnectionState::completed) {
        hop([](WebRTCStreamSession& session, const std::string& id) { session.yield(id, StreamSignalingOutput::PeerConnected {}); });
    } else if (state == RTCIceConnectionState::failed || state == RTCIceConnectionState::closed) {
        hop([](WebRTCStreamSession& session, const std::string& id) { session.removeConnection(id); });
    }
}

void WebRTCStreamSession::PeerConnectionDelegate::didGenerateIceCandidate(RTCPeerConnection&, const ICECandidate& candidate)
{
    // The candidate is captured by value, because the work runs later, when the callback's
    // reference may no longer be valid.
    hop([candidate](WebRTCStreamSession& session, const std::string& id) { session.handleLocalICECandidate(candidate, id); });
}

// Posts the work to the session's thread and locks the weak pointer only there; if the session is
// gone by then, the work is dropped. A strong pointer here would form a cycle, as the session owns
// its peers and they own this delegate.
void WebRTCStreamSession::PeerConnectionDelegate::hop(std::function<void(WebRTCStreamSession&, const std::string&)> work)
{
    postTo(m_context, [session = m_session, id = m_connectionID, work = std::move(work)] {
        if (auto strong = session.lock())
            work(*strong, id);
    });
}

WebRTCStreamSession::DataChannelDelegate::DataChannelDelegate(
    std::string connectionID, std::weak_ptr<WebRTCStreamSession> session, QObject* context)
    : m_connectionID(std::move(connectionID))
    , m_session(std::move(session))
    , m_context(context)
{ }

void WebRTCStreamSession::DataChannelDelegate::didReceiveMessage(RTCDataChannel&, const Data& bytes, bool)
{
    // Refused here already, so an oversized message is never copied across threads.
    if (bytes.size() > maximumInputMessageSize)
        return;
    postTo(m_context, [session = m_session, bytes] {
        if (auto strong = session.lock())
            strong->handleInputMessage(bytes);
    });
}

std::shared_ptr<WebRTCStreamSession::PeerConnectionDelegate> WebRTCStreamSession::peerConnectionDelegate(
    const std::string& connectionID) const
{
    auto entry = m_peers.find(connectionID);
    return entry == m_peers.end() ? nullptr : entry->second->delegate;
}

std::shared_ptr<RTCPeerConnection> WebRTCStreamSession::peerConnection(const std::string& connectionID) const
{
    auto entry = m_peers.find(connectionID);
    return entry == m_peers.end() ? nullptr : entry->second->peerConnection;
}

std::shared_ptr<WebRTCStreamSession> WebRTCStreamSession::make(InputHandler onInputEvent)
{
    return make(std::move(onInputEvent), Configuration {});
}

std::shared_ptr<WebRTCStreamSession> WebRTCStreamSession::make(InputHandler onInputEvent, Configuration configuration)
{
    // Uses new because the constructor is private, out of reach of std::make_shared. The session
    // must be owned by a shared_ptr, since its methods call shared_from_this.
    return std::shared_ptr<WebRTCStreamSession>(
        new WebRTCStreamSession(std::move(onInputEvent), std::move(configuration), AsyncStream<StreamSignalingEvent>::makeStream()));
}

// Takes the context of the constructing thread, and delegate callbacks are later posted to it. So
// make has to be called on the thread that will use the session.
WebRTCStreamSession::WebRTCStreamSession(InputHandler onInputEvent, Configuration configuration, Signaling signaling)
    : m_onInputEvent(std::move(onInputEvent))
    , m_configuration(std::move(configuration))
    , m_signalingEvents(std::move(signaling.first))
    , m_signalingContinuation(std::move(signaling.second))
    , m_context(currentThreadContext())
{ }

// Closes what shutdown has not already taken out of the map. Shares are not released one by one,
// as the session's hold on the capturer ends with it.
WebRTCStreamSession::~WebRTCStreamSession()
{
    for (auto& [id, peer] : m_peers)
        peer->peerConnection->close();
    m_signalingContinuation.finish();
}

void WebRTCStreamSession::pushFrame(const IOSurfaceRef& surface)
{
    // Only the pointer is copied under the lock; the conversion runs outside it, so adding or
    // removing a connection does not wait for a frame. The copy also keeps the capturer alive if
    // the last connection goes meanwhile. With no connection, the surface is dropped.
    std::shared_ptr<FrameCapturer> capturer;
    {
        std::lock_guard lock(m_captureMutex);
        capturer = m_capturer;
    }
    if (capturer)
        capturer->pushFrame(surface);
}

PixelSize WebRTCStreamSession::displaySize() const
{
    std::shared_ptr<FrameCapturer> capturer;
    {
        std::lock_guard lock(m_captureMutex);
        capturer = m_capturer;
    }
    return capturer ? capturer->displaySize() : PixelSize {};
}

std::pair<std::shared_ptr<FrameCapturer>, std::size_t> WebRTCStreamSession::shareCapture()
{
    std::lock_guard lock(m_captureMutex);
    if (!m_capturer)
        m_capturer = std::make_shared<FrameCapturer>(RTCVideoSource::make());
    return { m_capturer, ++m_captureShares };
}

std::size_t WebRTCStreamSession::releaseCapture()
{
    // Declared before the lock so that it is destroyed after the unlock: if this is the last
    // reference, the capturer is torn down with the mutex free.
    std::shared_ptr<FrameCapturer> released;
    std::lock_guard lock(m_captureMutex);
    // The check for zero keeps the unsigned count from wrapping round.
    if (m_captureShares > 0 && --m_captureShares == 0)
        released = std::exchange(m_capturer, nullptr);
    return m_captureShares;
}

Task<std::optional<std::string>> WebRTCStreamSession::addConnection(std::optional<std::string> connectionID, std::stop_token stop)
{
    // The strong pointer becomes a coroutine parameter and lives in the coroutine's frame, so the
    // session outlasts the awaits in add.
    return add(shared_from_this(), connectionID ? *connectionID : UUID::random().uuidString(), std::move(stop));
}

Task<std::optional<std::string>> WebRTCStreamSession::add(
    std::shared_ptr<WebRTCStreamSession> self, std::string connectionID, std::stop_token stop)
{
    RTCConfiguration configuration;
    configuration.iceServers = { self->m_configuration.stunServer };
    configuration.localAddresses = self->m_configuration.localAddresses;

    // Failing here leaves nothing to undo, since no share of the capture has been taken yet.
    auto peerConnection = self->m_configuration.refusesConnections ? nullptr : RTCPeerConnection::make(configuration);
    if (!peerConnection) {
        webRTCStreamSessionLogger().error("Failed to create peer connection");
        co_return std::nullopt;
    }
    // From here on a share is held. It is returned when the peer is replaced, removed or shut
    // down, or when its offer fails below.
    auto [capturer, shares] = self->shareCapture();
    auto track = std::make_shared<RTCVideoTrack>("simulator-video-" + connectionID, capturer->source());

    if (auto sender = peerConnection->addTrack(track, { "simulator-stream" })) {
        // This is a copy, so the limits take effect only through the setParameters call after the
        // loop.
        RTCRtpParameters parameters = sender->parameters();
        for (RTCRtpEncodingParameters& encoding : parameters.encodings) {
            encoding.minBitrateBps = minimumBitrate;
            encoding.maxBitrateBps = maximumBitrate;
            encoding.maxFramerate = maximumFrameRate;
        }
        sender->setParameters(parameters);
    }
    auto dataChannel = peerConnection->dataChannel("touch-input", true);

    auto peer = std::make_shared<PeerState>();
    peer->id = connectionID;
    peer->peerConnection = peerConnection;
    peer->videoTrack = track;
    peer->frameCapturer = capturer;
    peer->dataChannel = dataChannel;
    peer->delegate = std::make_shared<PeerConnectionDelegate>(connectionID, self, self->m_context);
    // Set before the local description, because that is what starts ICE gathering; candidates
    // found early would otherwise have no receiver.
    peerConnection->setDelegate(peer->delegate);
    // Without a data channel the connection still goes ahead, as video with no input.
    if (dataChannel) {
        peer->dataChannelDelegate = std::make_shared<DataChannelDelegate>(connectionID, self, self->m_context);
        dataChannel->setDelegate(peer->dataChannelDelegate);
    }

    // An ID already in use would otherwise leave the earlier peer sending and its share of the
    // capture held for nobody.
    if (auto earlier = self->m_peers.find(connectionID); earlier != self->m_peers.end()) {
        // Holds the peer past the erase, which invalidates the iterator. A replaced peer gets no
        // Ended event, as its ID stays in use.
        std::shared_ptr<PeerState> replaced = earlier->second;
        self->m_peers.erase(earlier);
        // The new share was taken first, so the count cannot reach zero here and the capturer is
        // kept. With one viewer reconnecting under its own ID, the count goes from 1 to 2 and back
        // to 1.
        shares = self->closePeer(replaced);
    }
    // Stored before the first await, so that removeConnection and shutdown can find the peer while
    // its offer is pending.
    self->m_peers[connectionID] = peer;
    // The count is of the connections the capture feeds.
    webRTCStreamSessionLogger().info("Added capturer for {}, total capturers: {}", connectionID, shares);

    try {
        SessionDescription offer = co_await peerConnection->offer(stop);
        co_await peerConnection->setLocalDescription(offer, stop);
        // Yielded only once the local description is set; if either await throws a WebRTCError, no
        // offer goes out.
        self->yield(connectionID, StreamSignalingOutput::Offer { offer.sdp });
        webRTCStreamSessionLogger().info("Created offer for connection {}", connectionID);
        co_return connectionID;
    } catch (const WebRTCError& error) {
        webRTCStreamSessionLogger().error("Failed to create offer: {}", error.description());
    }
    // Only this attempt's peer is taken out: a replacement made meanwhile stays.
    if (auto entry = self->m_peers.find(connectionID); entry != self->m_peers.end() && entry->second == peer) {
        self->m_peers.erase(entry);
        self->closePeer(peer);
    }
    co_return std::nullopt;
}

// Leaves the map alone: callers take the peer out first, so that each peer gives its share back
// exactly once.
std::size_t WebRTCStreamSession::closePeer(const std::shared_ptr<PeerState>& peer)
{
    peer->peerConnection->close();
    return releaseCapture();
}

Task<> WebRTCStreamSession::setRemoteDescription(SessionDescription description, std::string connectionID, std::stop_token stop)
{
    // Keeps the session alive across the await.
    auto self = shared_from_this();
    auto entry = self->m_peers.find(connectionID);
    if (entry == self->m_peers.end()) {
        webRTCStreamSessionLogger().error("No peer for connection {}", connectionID);
        co_return;
    }
    // Copied out of the map, because the entry may be erased during the await, which would leave
    // the iterator dangling.
    auto peerConnection = entry->second->peerConnection;
    try {
        co_await peerConnection->setRemoteDescription(description, stop);
        webRTCStreamSessionLogger().info("Set remote description for {}", connectionID);
    } catch (const WebRTCError& error) {
        webRTCStreamSessionLogger().error("Failed to set remote description: {}", error.description());
    }
}

Task<> WebRTCStreamSession::addICECandidate(ICECandidate candidate, std::string connectionID, std::stop_token stop)
{
    auto self = shared_from_this();
    auto entry = self->m_peers.find(connectionID);
    // Unlike setRemoteDescription, this drops a call for an unknown ID without logging it.
    if (entry == self->m_peers.end())
        co_return;
    auto peerConnection = entry->second->peerConnection;
    try {
        co_await peerConnection->addIceCandidate(candidate, stop);
    } catch (const WebRTCError& error) {
        webRTCStreamSessionLogger().error("Failed to add ICE candidate: {}", error.description());
    }
}

// Yields Ended only if the ID was in the map, so a repeated call sends no second event.
// connectionID is read after the erase, so it must not refer to the map's own key.
void WebRTCStreamSession::removeConnection(const std::string& connectionID)
{
    auto entry = m_peers.find(connectionID);
    if (entry == m_peers.end()) {
        webRTCStreamSessionLogger().error("removeConnection called for unknown {}", connectionID);
        return;
    }
    std::shared_ptr<PeerState> peer = entry->second;
    m_peers.erase(entry);
    closePeer(peer);
    yield(connectionID, StreamSignalingOutput::Ended {});
    webRTCStreamSessionLogger().info("Removed connection {}, remaining peers: {}", connectionID, m_peers.size());
}

void WebRTCStreamSession::shutdown()
{
    // The peers are moved out before any is closed, so an add still waiting for its offer finds no
    // entry and cannot release its share twice. The clear is needed because a moved-from map has
    // unspecified contents. No Ended events are sent; the stream just finishes.
    auto peers = std::move(m_peers);
    m_peers.clear();
    for (auto& [id, peer] : peers)
        closePeer(peer);
    m_signalingContinuation.finish();
    webRTCStreamSessionLogger().info("Stream session shut down");
}

void WebRTCStreamSession::handleLocalICECandidate(const ICECandidate& candidate, const std::string& connectionID)
{
    yield(connectionID, StreamSignalingOutput::IceCandidate { candidate.candidate, candidate.sdpMLineIndex, candidate.sdpMid });
}

void WebRTCStreamSession::handleInputMessage(const Data& bytes)
{
    const PixelSize size = displaySize();
    // The size is 0 × 0 until a surface has been accepted, and again once the last connection
    // goes; input is dropped then, as there is no screen size to pass along with it.
    if (!(size.width > 0))
        return;
    std::optional<HIDEvent> event = decodeInputMessage(bytes);
    if (!event)
        return;
    // A remote peer's touches are not trusted: no non-finite, out-of-range or extra fingers.
    if (m_onInputEvent)
        m_onInputEvent(event->sanitized(), size);
}

std::shared_ptr<RTCVideoTrack> WebRTCStreamSession::videoTrack(const std::string& connectionID) const
{
    auto entry = m_peers.find(connectionID);
    return entry == m_peers.end() ? nullptr : entry->second->videoTrack;
}

// Tags the event with its connection, as all connections share one stream.
void WebRTCStreamSession::yield(const std::string& connectionID, StreamSignalingOutput::Value event)
{
    m_signalingContinuation.yield(StreamSignalingEvent { connectionID, StreamSignalingOutput { std::move(event) } });
}

} // namespace vorlix
