#pragma once

#include "Base/Async/Task.h"
#include "Streaming/WebRTC/RTCTypes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class RTCPeerConnection;

// A screen-cast video source: the frames handed to it are encoded once for each distinct
// encoding its started senders ask for, and every sender of that encoding packetises the same
// encoded frames into its own connection. So the number of viewers adds no conversion and no
// encoding.
class RTCVideoSource : public RTCVideoCapturerDelegate {
public:
    // The WebRTC layer's source; without that layer (WebRTCEngine), one that only counts the
    // frames it is handed, since no connection can be made to send them.
    static std::shared_ptr<RTCVideoSource> make();

    // Frames handed over since the source was made (including those before any encoder ran).
    virtual std::uint64_t deliveredFrameCount() const = 0;
    // The encoders running: one per distinct encoding with at least one started sender.
    virtual std::size_t encoderCount() const = 0;
};

// A video track: a local one on a source, or a remote one whose decoded frames go to its
// renderers.
class RTCVideoTrack {
public:
    RTCVideoTrack(std::string trackId, std::shared_ptr<RTCVideoSource> source) : m_trackId(std::move(trackId)), m_source(std::move(source))
    { }

    const std::string& trackId() const { return m_trackId; }
    const std::shared_ptr<RTCVideoSource>& source() const { return m_source; }

    void addRenderer(std::shared_ptr<RTCVideoRenderer> renderer)
    {
        std::lock_guard lock(m_mutex);
        m_renderers.push_back(std::move(renderer));
    }
    void removeRenderer(const std::shared_ptr<RTCVideoRenderer>& renderer)
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_renderers, renderer);
    }
    // Hands a decoded frame to every renderer (the receiving pipeline's thread).
    void deliver(const QImage& frame)
    {
        std::vector<std::shared_ptr<RTCVideoRenderer>> renderers;
        {
            std::lock_guard lock(m_mutex);
            renderers = m_renderers;
        }
        for (const auto& renderer : renderers)
            renderer->renderFrame(frame);
    }

private:
    std::string m_trackId;
    std::shared_ptr<RTCVideoSource> m_source;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<RTCVideoRenderer>> m_renderers;
};

struct RTCMediaStream {
    std::string streamId;
    std::vector<std::shared_ptr<RTCVideoTrack>> videoTracks;
};

// The limits of one encoding.
struct RTCRtpEncodingParameters {
    std::optional<int> minBitrateBps;
    std::optional<int> maxBitrateBps;
    std::optional<int> maxFramerate;
};

struct RTCRtpParameters {
    std::vector<RTCRtpEncodingParameters> encodings;
};

// The sending side of a track: its packetiser takes the frames of the source's encoder for
// the sender's limits (the encoder's target bitrate and a frame-rate cap in front of it) once
// the connection starts, and asks that encoder for a key frame whenever its viewer needs one.
class RTCRtpSender {
public:
    virtual ~RTCRtpSender() = default;

    virtual RTCRtpParameters parameters() const = 0;
    virtual void setParameters(const RTCRtpParameters& parameters) = 0;
    // Any thread: the viewer gets nothing more until the next key frame, which the encoder is
    // asked for (as when the viewer has lost frames).
    virtual void requestKeyFrame() = 0;
};

class RTCDataChannel;

class RTCDataChannelDelegate {
public:
    virtual ~RTCDataChannelDelegate() = default;
    // Text and binary messages alike; called on a GStreamer thread.
    virtual void didReceiveMessage(RTCDataChannel& channel, const Data& bytes, bool isBinary) = 0;
};

class RTCDataChannel {
public:
    virtual ~RTCDataChannel() = default;

    virtual std::string label() const = 0;
    virtual void setDelegate(std::weak_ptr<RTCDataChannelDelegate> delegate) = 0;
    // Sends one message, as text unless `isBinary`; false when the channel cannot take it.
    virtual bool sendData(const Data& bytes, bool isBinary) = 0;
};

// What a peer connection reports, on GStreamer threads.
class RTCPeerConnectionDelegate {
public:
    virtual ~RTCPeerConnectionDelegate() = default;
    virtual void didChangeIceConnectionState(RTCPeerConnection&, RTCIceConnectionState) { }
    virtual void didGenerateIceCandidate(RTCPeerConnection&, const ICECandidate&) { }
    virtual void didAddStream(RTCPeerConnection&, std::shared_ptr<RTCMediaStream>) { }
    virtual void didOpenDataChannel(RTCPeerConnection&, std::shared_ptr<RTCDataChannel>) { }
};

// One peer connection: a pipeline around one webrtcbin. Negotiation calls complete once, with
// a result or a WebRTCError. Methods are called from one thread (the owner's); delegates are
// called from GStreamer's threads.
class RTCPeerConnection {
public:
    // None when the pipeline cannot be built (a GStreamer element is missing) or the WebRTC
    // layer cannot be loaded (WebRTCEngine).
    static std::shared_ptr<RTCPeerConnection> make(const RTCConfiguration& configuration);
    virtual ~RTCPeerConnection() = default;

    virtual void setDelegate(std::weak_ptr<RTCPeerConnectionDelegate> delegate) = 0;

    // Sends the track's source: its frames, converted, rate-capped and VP8-encoded once for
    // every connection with the same limits, are packetised into this one from the time the
    // connection starts. None when the chain cannot be built.
    virtual std::shared_ptr<RTCRtpSender> addTrack(const std::shared_ptr<RTCVideoTrack>& track, const std::vector<std::string>& streamIds)
        = 0;
    // An ordered (or not) data channel made by this side, before negotiation starts.
    virtual std::shared_ptr<RTCDataChannel> dataChannel(const std::string& label, bool ordered) = 0;

    virtual Task<SessionDescription> offer(std::stop_token stop = {}) = 0;
    virtual Task<SessionDescription> answer(std::stop_token stop = {}) = 0;
    virtual Task<> setLocalDescription(SessionDescription description, std::stop_token stop = {}) = 0;
    virtual Task<> setRemoteDescription(SessionDescription description, std::stop_token stop = {}) = 0;
    virtual Task<> addIceCandidate(ICECandidate candidate, std::stop_token stop = {}) = 0;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;

    virtual RTCIceConnectionState iceConnectionState() const = 0;
    // ICE and DTLS together: connected once media can flow to the peer.
    virtual RTCPeerConnectionState connectionState() const = 0;
};

} // namespace vorlix
