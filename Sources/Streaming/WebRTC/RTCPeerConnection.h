#pragma once

#include "Base/Async/Task.h"
#include "Streaming/WebRTC/RTCTypes.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;
typedef struct _GBytes GBytes;

namespace vorlix {

class RTCPeerConnection;

// The limits of one encoder: senders that ask for the same limits share its frames.
struct RTCVideoEncoding {
    std::optional<int> maxBitrateBps;
    std::optional<int> maxFramerate;
    auto operator<=>(const RTCVideoEncoding&) const = default;
};

class RTCVideoOutlet;

// A screen-cast video source: the frames handed to it are encoded once for each distinct
// encoding its started senders ask for, and every sender of that encoding packetises the same
// encoded frames into its own connection. So the number of viewers adds no conversion and no
// encoding.
class RTCVideoSource : public RTCVideoCapturerDelegate {
public:
    RTCVideoSource();
    ~RTCVideoSource() override;
    RTCVideoSource(const RTCVideoSource&) = delete;
    RTCVideoSource& operator=(const RTCVideoSource&) = delete;

    void didCaptureVideoFrame(RTCVideoCapturer& capturer, const RTCVideoFrame& frame) override;
    // Frames handed over since the source was made (including those before any encoder ran).
    std::uint64_t deliveredFrameCount() const { return m_delivered; }
    // The encoders running: one per distinct encoding with at least one started sender.
    std::size_t encoderCount() const;

    // One encoder and what it feeds; defined with the peer connection.
    struct Encoder;

private:
    friend class RTCRtpSender;
    // The outlet from now on receives the encoder's frames for `encoding` (made on first use),
    // starting with a key frame.
    void join(const RTCVideoEncoding& encoding, const std::shared_ptr<RTCVideoOutlet>& outlet);
    // An encoder that no outlet uses any more stops.
    void leave(const RTCVideoEncoding& encoding, const std::shared_ptr<RTCVideoOutlet>& outlet);

    mutable std::mutex m_mutex;
    std::map<RTCVideoEncoding, std::shared_ptr<Encoder>> m_encoders;
    std::atomic<std::uint64_t> m_delivered { 0 };
};

// A video track: a local one on a source, or a remote one whose decoded frames go to its
// renderers.
class RTCVideoTrack {
public:
    RTCVideoTrack(std::string trackId, std::shared_ptr<RTCVideoSource> source) : m_trackId(std::move(trackId)), m_source(std::move(source))
    { }

    const std::string& trackId() const { return m_trackId; }
    const std::shared_ptr<RTCVideoSource>& source() const { return m_source; }

    void addRenderer(std::shared_ptr<RTCVideoRenderer> renderer);
    void removeRenderer(const std::shared_ptr<RTCVideoRenderer>& renderer);
    // Hands a decoded frame to every renderer (the receiving pipeline's thread).
    void deliver(const QImage& frame);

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
    RTCRtpSender(std::shared_ptr<RTCVideoSource> source, GstElement* packetiserSource);
    ~RTCRtpSender();
    RTCRtpSender(const RTCRtpSender&) = delete;
    RTCRtpSender& operator=(const RTCRtpSender&) = delete;

    RTCRtpParameters parameters() const;
    void setParameters(const RTCRtpParameters& parameters);
    // Any thread: the viewer gets nothing more until the next key frame, which the encoder is
    // asked for (as when the viewer has lost frames).
    void requestKeyFrame();

private:
    friend class RTCPeerConnection;
    void start();
    void stop();

    std::shared_ptr<RTCVideoSource> m_source;
    std::shared_ptr<RTCVideoOutlet> m_outlet;
    mutable std::mutex m_mutex;
    RTCRtpParameters m_parameters;
    RTCVideoEncoding m_encoding;
    bool m_started = false;
    bool m_stopped = false;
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
    explicit RTCDataChannel(GstWebRTCDataChannel* channel);
    ~RTCDataChannel();
    RTCDataChannel(const RTCDataChannel&) = delete;
    RTCDataChannel& operator=(const RTCDataChannel&) = delete;

    std::string label() const;
    void setDelegate(std::weak_ptr<RTCDataChannelDelegate> delegate);
    // Sends one message, as text unless `isBinary`; false when the channel cannot take it.
    bool sendData(const Data& bytes, bool isBinary);

private:
    static void onString(GstWebRTCDataChannel*, const char* text, void* self);
    static void onData(GstWebRTCDataChannel*, GBytes* bytes, void* self);
    void receive(const Data& bytes, bool isBinary);

    GstWebRTCDataChannel* m_channel;
    std::mutex m_mutex;
    std::weak_ptr<RTCDataChannelDelegate> m_delegate;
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
class RTCPeerConnection : public std::enable_shared_from_this<RTCPeerConnection> {
public:
    // None when the pipeline cannot be built (a GStreamer element is missing).
    static std::shared_ptr<RTCPeerConnection> make(const RTCConfiguration& configuration);
    ~RTCPeerConnection();
    RTCPeerConnection(const RTCPeerConnection&) = delete;
    RTCPeerConnection& operator=(const RTCPeerConnection&) = delete;

    void setDelegate(std::weak_ptr<RTCPeerConnectionDelegate> delegate);

    // Sends the track's source: its frames, converted, rate-capped and VP8-encoded once for
    // every connection with the same limits, are packetised into this one from the time the
    // connection starts. None when the chain cannot be built.
    std::shared_ptr<RTCRtpSender> addTrack(const std::shared_ptr<RTCVideoTrack>& track, const std::vector<std::string>& streamIds);
    // An ordered (or not) data channel made by this side, before negotiation starts.
    std::shared_ptr<RTCDataChannel> dataChannel(const std::string& label, bool ordered);

    Task<SessionDescription> offer(std::stop_token stop = {});
    Task<SessionDescription> answer(std::stop_token stop = {});
    Task<> setLocalDescription(SessionDescription description, std::stop_token stop = {});
    Task<> setRemoteDescription(SessionDescription description, std::stop_token stop = {});
    Task<> addIceCandidate(ICECandidate candidate, std::stop_token stop = {});
    void close();
    bool isClosed() const;

    RTCIceConnectionState iceConnectionState() const;
    // ICE and DTLS together: connected once media can flow to the peer.
    RTCPeerConnectionState connectionState() const;

    // The pipeline and what its callbacks reach; defined with them.
    struct Shared;

private:
    explicit RTCPeerConnection(std::shared_ptr<Shared> shared);
    void start();

    static Task<SessionDescription> create(std::shared_ptr<Shared> shared, bool offer, std::stop_token stop);
    static Task<> applyDescription(std::shared_ptr<Shared> shared, SessionDescription description, bool local, std::stop_token stop);

    std::shared_ptr<Shared> m_shared;
};

} // namespace vorlix
