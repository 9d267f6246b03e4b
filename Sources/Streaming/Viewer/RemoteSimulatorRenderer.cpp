/*
 * Answers the host's WebRTC offer and turns what the peer connection reports into observable state
 * and signalling events. An offer builds the connection, takes in candidates that came before it,
 * and ends with an answer on the same stream that carries the local candidates. Connection
 * callbacks arrive on GStreamer's threads and are posted to the context captured at construction,
 * so they change the renderer's members there. Input goes the other way, as JSON on the channel
 * the host opened.
 */
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"

#include "Base/Async/PostTo.h"
#include "Base/Logging/Logger.h"

namespace vorlix {

namespace {

const Logger& remoteSimulatorRendererLogger()
{
    static const Logger instance("WebRTCStreaming", "RemoteRenderer");
    return instance;
}

} // namespace

using Delegate = RemoteSimulatorRenderer::ClientPeerConnectionDelegate;

Delegate::ClientPeerConnectionDelegate(std::weak_ptr<RemoteSimulatorRenderer> renderer, QObject* context)
    : m_renderer(std::move(renderer))
    , m_context(context)
{ }

void Delegate::didAddStream(RTCPeerConnection&, std::shared_ptr<RTCMediaStream> stream)
{
    // A stream without video changes nothing; of several video tracks the first is used.
    if (!stream || stream->videoTracks.empty())
        return;
    hop([track = stream->videoTracks.front()](RemoteSimulatorRenderer& renderer) { renderer.didReceiveVideoTrack(track); });
}

void Delegate::didChangeIceConnectionState(RTCPeerConnection&, RTCIceConnectionState state)
{
    // Other ICE states leave connectionState alone: a lost path may still recover, and connected
    // is set by the arrival of a video track instead.
    if (state == RTCIceConnectionState::failed || state == RTCIceConnectionState::closed)
        hop([](RemoteSimulatorRenderer& renderer) { renderer.setState(ConnectionState::disconnected); });
}

void Delegate::didGenerateIceCandidate(RTCPeerConnection&, const ICECandidate& candidate)
{
    // Captured by value, because the posted work can run after this callback has returned and its
    // reference is gone.
    hop([candidate](RemoteSimulatorRenderer& renderer) { renderer.emitLocalCandidate(candidate); });
}

void Delegate::didOpenDataChannel(RTCPeerConnection&, std::shared_ptr<RTCDataChannel> channel)
{
    hop([channel](RemoteSimulatorRenderer& renderer) { renderer.m_dataChannel = channel; });
}

// Queued work holds the renderer weakly, so it neither prolongs its life nor drops the last
// reference on a GStreamer thread, where the destructor would then run. The first check merely
// saves a post; the renderer can still go before the work runs, so the lock inside decides.
void Delegate::hop(std::function<void(RemoteSimulatorRenderer&)> work)
{
    if (m_renderer.expired())
        return;
    postTo(m_context, [renderer = m_renderer, work = std::move(work)] {
        if (auto strong = renderer.lock())
            work(*strong);
    });
}

std::shared_ptr<RemoteSimulatorRenderer> RemoteSimulatorRenderer::make()
{
    return make(Configuration {});
}

std::shared_ptr<RemoteSimulatorRenderer> RemoteSimulatorRenderer::make(Configuration configuration)
{
    // The constructor is private, out of reach of std::make_shared. Shared ownership is required,
    // since handleOffer calls shared_from_this().
    return std::shared_ptr<RemoteSimulatorRenderer>(
        new RemoteSimulatorRenderer(std::move(configuration), AsyncStream<ClientSignalingOutput>::makeStream()));
}

// Construct it on the thread that is to own it: the context taken here is where the delegate's
// effects run.
RemoteSimulatorRenderer::RemoteSimulatorRenderer(Configuration configuration, Signaling signaling)
    : m_configuration(std::move(configuration))
    , m_signalingEvents(std::move(signaling.first))
    , m_signalingContinuation(std::move(signaling.second))
    , m_context(currentThreadContext())
{ }

RemoteSimulatorRenderer::~RemoteSimulatorRenderer()
{
    if (m_peerConnection)
        m_peerConnection->close();
    // Ends the signalling stream, so a consumer waiting on it is not left hanging.
    m_signalingContinuation.finish();
}

Task<> RemoteSimulatorRenderer::handleOffer(SessionDescription offer, std::stop_token stop)
{
    // The coroutine is static and takes a shared pointer, which its frame keeps: the renderer
    // outlives each suspension even if its owner lets go meanwhile.
    return answer(shared_from_this(), std::move(offer), std::move(stop));
}

Task<> RemoteSimulatorRenderer::answer(std::shared_ptr<RemoteSimulatorRenderer> self, SessionDescription offer, std::stop_token stop)
{
    self->setState(ConnectionState::connecting);
    RTCConfiguration configuration;
    configuration.iceServers = { self->m_configuration.stunServer };
    // No host candidates leave the viewer; webrtcbin has no such policy, so the layer keeps
    // them back itself.
    configuration.iceTransportPolicy = RTCIceTransportPolicy::noHost;
    configuration.disableLinkLocalNetworks = true;
    configuration.localAddresses = self->m_configuration.localAddresses;
    // The connection takes its delegate as a weak pointer, so this member is what keeps the
    // delegate alive and the callbacks coming.
    self->m_peerDelegate = std::make_shared<ClientPeerConnectionDelegate>(self, self->m_context);
    auto peerConnection = RTCPeerConnection::make(configuration);
    // Candidates buffered so far stay in place here, ready for a later offer.
    if (!peerConnection) {
        remoteSimulatorRendererLogger().error("Failed to create client peer connection");
        self->setState(ConnectionState::disconnected);
        co_return;
    }
    peerConnection->setDelegate(self->m_peerDelegate);
    self->m_peerConnection = peerConnection;
    try {
        // The offer's own type is not consulted.
        SessionDescription remote { offer.sdp, SessionDescription::SDPType::offer };
        co_await peerConnection->setRemoteDescription(remote, stop);
        // Candidates can be added only once the remote description is set, hence the replay here.
        // The buffer is moved to a local because each co_await lets other calls change the member,
        // which would invalidate the loop's iterators.
        auto pending = std::move(self->m_pendingICECandidates);
        self->m_pendingICECandidates.clear();
        for (const ICECandidate& candidate : pending) {
            // Each candidate has its own try, so one that is refused costs neither the rest nor
            // the answer.
            try {
                co_await peerConnection->addIceCandidate(candidate, stop);
            } catch (const WebRTCError& error) {
                remoteSimulatorRendererLogger().error("Failed to add buffered ICE candidate: {}", error.description());
            }
        }
        SessionDescription local = co_await peerConnection->answer(stop);
        co_await peerConnection->setLocalDescription(local, stop);
        // Yielded after the local description has been applied: if that throws, no answer reaches
        // the host.
        self->m_signalingContinuation.yield(ClientSignalingOutput {
            ClientSignalingOutput::Answer { SessionDescription { local.sdp, SessionDescription::SDPType::answer } } });
        remoteSimulatorRendererLogger().info("Created and sent answer");
    } catch (const WebRTCError& error) {
        remoteSimulatorRendererLogger().error("Failed to handle offer: {}", error.description());
        self->setState(ConnectionState::disconnected);
    }
}

Task<> RemoteSimulatorRenderer::addRemoteCandidate(ICECandidate candidate, std::stop_token stop)
{
    // With no connection yet, the candidate waits in arrival order for handleOffer to replay it.
    if (!m_peerConnection) {
        m_pendingICECandidates.push_back(std::move(candidate));
        co_return;
    }
    // The local reference keeps the connection alive through the suspension, even if disconnect()
    // resets the member. Nothing after the await reads a member.
    auto peerConnection = m_peerConnection;
    try {
        co_await peerConnection->addIceCandidate(candidate, stop);
    } catch (const WebRTCError& error) {
        remoteSimulatorRendererLogger().error("Failed to add ICE candidate: {}", error.description());
    }
}

void RemoteSimulatorRenderer::sendInput(const HIDEvent& event)
{
    // Input is dropped, not queued, before the host's channel opens and after disconnect().
    if (!m_dataChannel)
        return;
    std::string json;
    try {
        json = JSONEncoder().encode(event);
    } catch (const EncodingError&) {
        return;
    }
    m_dataChannel->sendData(Data(json.begin(), json.end()), false);
}

// Leaves the signalling stream open, so a later offer can still be answered on it, and keeps
// hasEverConnected as it was. Buffered candidates go too, as they belong to the session being
// dropped.
void RemoteSimulatorRenderer::disconnect()
{
    if (m_peerConnection)
        m_peerConnection->close();
    m_peerConnection.reset();
    m_dataChannel.reset();
    m_videoTrack.set(nullptr);
    m_peerDelegate.reset();
    m_pendingICECandidates.clear();
    setState(ConnectionState::disconnected);
}

void RemoteSimulatorRenderer::didReceiveVideoTrack(std::shared_ptr<RTCVideoTrack> track)
{
    // The track is set before the state, so an observer that reacts to connected already finds it.
    m_videoTrack.set(std::move(track));
    m_hasEverConnected.set(true);
    setState(ConnectionState::connected);
}

void RemoteSimulatorRenderer::emitLocalCandidate(const ICECandidate& candidate)
{
    m_signalingContinuation.yield(ClientSignalingOutput { ClientSignalingOutput::IceCandidate { candidate } });
}

} // namespace vorlix
