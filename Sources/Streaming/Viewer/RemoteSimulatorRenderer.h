#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"
#include "Base/Observation/Observable.h"
#include "Streaming/Messages/StreamMessages.h"
#include "Streaming/WebRTC/RTCPeerConnection.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

class QObject;

namespace vorlix {

// What the viewer wants sent to the host.
struct ClientSignalingOutput {
    struct Answer {
        SessionDescription description;
    };
    struct IceCandidate {
        ICECandidate candidate;
    };
    std::variant<Answer, IceCandidate> value;
};

// The viewer end of one slot's stream, on the main thread: answers the host's offer, trickles
// candidates both ways, exposes the host's video track and sends input on the host's channel.
// Failures are logged and shown in connectionState, never thrown.
class RemoteSimulatorRenderer : public std::enable_shared_from_this<RemoteSimulatorRenderer> {
public:
    enum class ConnectionState { disconnected, connecting, connected };

    struct Configuration {
        std::string stunServer = "stun:stun.l.google.com:19302";
        std::vector<std::string> localAddresses { "127.0.0.1" };
    };

    static std::shared_ptr<RemoteSimulatorRenderer> make();
    static std::shared_ptr<RemoteSimulatorRenderer> make(Configuration configuration);
    ~RemoteSimulatorRenderer();

    Task<> handleOffer(SessionDescription offer, std::stop_token stop = {});
    Task<> addRemoteCandidate(ICECandidate candidate, std::stop_token stop = {});
    void sendInput(const HIDEvent& event);
    void disconnect();

    const Observable<std::shared_ptr<RTCVideoTrack>>& videoTrack() const { return m_videoTrack; }
    const Observable<bool>& hasEverConnected() const { return m_hasEverConnected; }
    const Observable<ConnectionState>& connectionState() const { return m_connectionState; }
    const std::shared_ptr<RTCPeerConnection>& peerConnection() const { return m_peerConnection; }
    const std::shared_ptr<RTCDataChannel>& dataChannel() const { return m_dataChannel; }
    std::size_t pendingICECandidateCount() const { return m_pendingICECandidates.size(); }

    // The signalling stream, handed to its one consumer (once): it ends when the renderer goes.
    AsyncStream<ClientSignalingOutput> takeSignalingEvents() { return std::move(m_signalingEvents); }

    // The peer connection's delegate: reads its weak renderer on GStreamer's thread and
    // applies each effect on the main thread.
    class ClientPeerConnectionDelegate : public RTCPeerConnectionDelegate {
    public:
        ClientPeerConnectionDelegate(std::weak_ptr<RemoteSimulatorRenderer> renderer, QObject* context);
        void didAddStream(RTCPeerConnection&, std::shared_ptr<RTCMediaStream> stream) override;
        void didChangeIceConnectionState(RTCPeerConnection&, RTCIceConnectionState state) override;
        void didGenerateIceCandidate(RTCPeerConnection&, const ICECandidate& candidate) override;
        void didOpenDataChannel(RTCPeerConnection&, std::shared_ptr<RTCDataChannel> channel) override;

    private:
        void hop(std::function<void(RemoteSimulatorRenderer&)> work);

        std::weak_ptr<RemoteSimulatorRenderer> m_renderer;
        QObject* m_context;
    };
    const std::shared_ptr<ClientPeerConnectionDelegate>& peerDelegate() const { return m_peerDelegate; }

private:
    using Signaling = std::pair<AsyncStream<ClientSignalingOutput>, AsyncStream<ClientSignalingOutput>::Continuation>;
    RemoteSimulatorRenderer(Configuration configuration, Signaling signaling);

    static Task<> answer(std::shared_ptr<RemoteSimulatorRenderer> self, SessionDescription offer, std::stop_token stop);
    void didReceiveVideoTrack(std::shared_ptr<RTCVideoTrack> track);
    void emitLocalCandidate(const ICECandidate& candidate);
    void setState(ConnectionState state) { m_connectionState.set(state); }

    Configuration m_configuration;
    Observable<std::shared_ptr<RTCVideoTrack>> m_videoTrack;
    Observable<bool> m_hasEverConnected { false };
    Observable<ConnectionState> m_connectionState { ConnectionState::disconnected };
    AsyncStream<ClientSignalingOutput> m_signalingEvents;
    AsyncStream<ClientSignalingOutput>::Continuation m_signalingContinuation;
    std::shared_ptr<RTCPeerConnection> m_peerConnection;
    std::shared_ptr<RTCDataChannel> m_dataChannel;
    std::shared_ptr<ClientPeerConnectionDelegate> m_peerDelegate;
    std::vector<ICECandidate> m_pendingICECandidates;
    QObject* m_context;
};

} // namespace vorlix
