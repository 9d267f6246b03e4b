#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "Streaming/Host/FrameCapturer.h"
#include "Streaming/Messages/StreamMessages.h"
#include "Streaming/WebRTC/RTCPeerConnection.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QObject;

namespace vorlix {

// What the host wants sent to one viewer.
struct StreamSignalingOutput {
    struct Offer {
        std::string sdp;
    };
    struct IceCandidate {
        std::string candidate;
        std::int32_t sdpMLineIndex = 0;
        std::optional<std::string> sdpMid;
    };
    struct PeerConnected { };
    struct Ended { };
    using Value = std::variant<Offer, IceCandidate, PeerConnected, Ended>;
    Value value;
};

struct StreamSignalingEvent {
    std::string connectionID;
    StreamSignalingOutput event;
};

// Streams one simulator screen to any number of viewers and takes their input. Lives on the
// main thread; frames enter from the frame producer's thread through pushFrame without
// touching the rest. Failures are logged, never reported to callers.
class WebRTCStreamSession : public std::enable_shared_from_this<WebRTCStreamSession> {
public:
    using InputHandler = std::function<void(const HIDEvent&, PixelSize)>;

    struct Configuration {
        // One "stun:" URL.
        std::string stunServer = "stun:stun.l.google.com:19302";
        // Addresses the host gathers candidates on; loopback by default, which libnice would
        // otherwise leave out.
        std::vector<std::string> localAddresses { "127.0.0.1" };
        // Every new connection fails as one whose offer cannot be made (tests of what callers
        // do then).
        bool refusesConnections = false;
    };

    static std::shared_ptr<WebRTCStreamSession> make(InputHandler onInputEvent);
    static std::shared_ptr<WebRTCStreamSession> make(InputHandler onInputEvent, Configuration configuration);
    ~WebRTCStreamSession();

    // Any thread: hands the surface to the capturer that every connection shares.
    void pushFrame(const IOSurfaceRef& surface);

    // The connection ID used (a new UUID when none is given), or none when the connection
    // could not be made. The offer is yielded before this returns.
    Task<std::optional<std::string>> addConnection(std::optional<std::string> connectionID, std::stop_token stop = {});
    Task<> setRemoteDescription(SessionDescription description, std::string connectionID, std::stop_token stop = {});
    Task<> addICECandidate(ICECandidate candidate, std::string connectionID, std::stop_token stop = {});
    void removeConnection(const std::string& connectionID);
    void shutdown();
    std::size_t peerCount() const { return m_peers.size(); }
    // Any thread: the last captured size; 0 × 0 while no connection is fed.
    PixelSize displaySize() const;

    void handleLocalICECandidate(const ICECandidate& candidate, const std::string& connectionID);
    // One data-channel message of a connection.
    void handleInputMessage(const Data& bytes);

    AsyncStream<StreamSignalingEvent>& signalingEvents() { return m_signalingEvents; }

    // The video track of a connection (its ID names the connection).
    std::shared_ptr<RTCVideoTrack> videoTrack(const std::string& connectionID) const;

    // The peer connection's and the data channel's delegates: each callback reads its weak
    // session and hands the work to the session's thread.
    class PeerConnectionDelegate : public RTCPeerConnectionDelegate {
    public:
        PeerConnectionDelegate(std::string connectionID, std::weak_ptr<WebRTCStreamSession> session, QObject* context);
        void didChangeIceConnectionState(RTCPeerConnection&, RTCIceConnectionState state) override;
        void didGenerateIceCandidate(RTCPeerConnection&, const ICECandidate& candidate) override;

    private:
        void hop(std::function<void(WebRTCStreamSession&, const std::string&)> work);

        std::string m_connectionID;
        std::weak_ptr<WebRTCStreamSession> m_session;
        QObject* m_context;
    };

    class DataChannelDelegate : public RTCDataChannelDelegate {
    public:
        DataChannelDelegate(std::string connectionID, std::weak_ptr<WebRTCStreamSession> session, QObject* context);
        void didReceiveMessage(RTCDataChannel&, const Data& bytes, bool isBinary) override;

    private:
        std::string m_connectionID;
        std::weak_ptr<WebRTCStreamSession> m_session;
        QObject* m_context;
    };

    // The delegates of a connection, as the connection's objects call them.
    std::shared_ptr<PeerConnectionDelegate> peerConnectionDelegate(const std::string& connectionID) const;
    std::shared_ptr<RTCPeerConnection> peerConnection(const std::string& connectionID) const;

private:
    struct PeerState {
        std::string id;
        std::shared_ptr<RTCPeerConnection> peerConnection;
        std::shared_ptr<RTCVideoTrack> videoTrack;
        std::shared_ptr<FrameCapturer> frameCapturer;
        std::shared_ptr<RTCDataChannel> dataChannel;
        std::shared_ptr<PeerConnectionDelegate> delegate;
        std::shared_ptr<DataChannelDelegate> dataChannelDelegate;
    };

    using Signaling = std::pair<AsyncStream<StreamSignalingEvent>, AsyncStream<StreamSignalingEvent>::Continuation>;
    WebRTCStreamSession(InputHandler onInputEvent, Configuration configuration, Signaling signaling);
    static Task<std::optional<std::string>> add(std::shared_ptr<WebRTCStreamSession> self, std::string connectionID, std::stop_token stop);
    void yield(const std::string& connectionID, StreamSignalingOutput::Value event);
    // The number of connections the capture still feeds.
    std::size_t closePeer(const std::shared_ptr<PeerState>& peer);
    // The capture of a connection about to be added: made for the first, shared by the rest.
    // The number of connections it then feeds comes with it.
    std::pair<std::shared_ptr<FrameCapturer>, std::size_t> shareCapture();
    // Releases one connection's share; the capture goes with the last.
    std::size_t releaseCapture();

    InputHandler m_onInputEvent;
    Configuration m_configuration;
    AsyncStream<StreamSignalingEvent> m_signalingEvents;
    AsyncStream<StreamSignalingEvent>::Continuation m_signalingContinuation;
    std::map<std::string, std::shared_ptr<PeerState>> m_peers;
    // One capture for every connection: each frame is converted once and encoded once for each
    // distinct encoding the connections ask for (they all ask for the same), so another viewer
    // costs only its packets. Counted by the connections that hold a share.
    mutable std::mutex m_captureMutex;
    std::shared_ptr<FrameCapturer> m_capturer;
    std::size_t m_captureShares = 0;
    QObject* m_context;
};

} // namespace vorlix
