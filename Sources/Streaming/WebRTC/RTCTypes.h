#pragma once

// The WebRTC layer both ends of a simulator stream are built on, over GStreamer's webrtcbin.
// Its objects call their delegates on GStreamer's own threads; a delegate hands its work to
// its owner's thread itself.

#include "Base/Core/Data.h"
#include "Base/Core/Error.h"
#include "Streaming/Messages/StreamMessages.h"
#include "Streaming/WebRTC/PixelBuffer.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlix {

class WebRTCError : public Error {
public:
    explicit WebRTCError(std::string message) : m_message(std::move(message)) { }
    std::string description() const override { return m_message; }

private:
    std::string m_message;
};

// The platform's ICE connection states, with their values.
enum class RTCIceConnectionState { new_ = 0, checking = 1, connected = 2, completed = 3, failed = 4, disconnected = 5, closed = 6 };

enum class RTCPeerConnectionState { new_ = 0, connecting = 1, connected = 2, disconnected = 3, failed = 4, closed = 5 };

enum class RTCIceTransportPolicy { none = 0, relay = 1, noHost = 2, all = 3 };

struct RTCConfiguration {
    // "stun:host:port" URLs; only the first is used (webrtcbin takes one STUN server).
    std::vector<std::string> iceServers;
    RTCIceTransportPolicy iceTransportPolicy = RTCIceTransportPolicy::all;
    bool disableLinkLocalNetworks = false;
    // Addresses the ICE agent gathers on. libnice leaves loopback out whenever another
    // interface exists, so a stream on one machine names it here.
    std::vector<std::string> localAddresses;
};

// One captured frame on its way to a video source.
struct RTCVideoFrame {
    std::shared_ptr<const PixelBuffer> buffer;
    int rotation = 0;
    std::int64_t timeStampNs = 0;
};

class RTCVideoCapturer;

// What receives a capturer's frames (the video source).
class RTCVideoCapturerDelegate {
public:
    virtual ~RTCVideoCapturerDelegate() = default;
    virtual void didCaptureVideoFrame(RTCVideoCapturer& capturer, const RTCVideoFrame& frame) = 0;
};

class RTCVideoCapturer {
public:
    virtual ~RTCVideoCapturer() = default;
    RTCVideoCapturerDelegate* delegate() const { return m_delegate; }
    void setDelegate(RTCVideoCapturerDelegate* delegate) { m_delegate = delegate; }

protected:
    explicit RTCVideoCapturer(RTCVideoCapturerDelegate* delegate) : m_delegate(delegate) { }

private:
    RTCVideoCapturerDelegate* m_delegate;
};

// Something that draws decoded frames of a remote track; called on a streaming thread.
class RTCVideoRenderer {
public:
    virtual ~RTCVideoRenderer() = default;
    virtual void renderFrame(const QImage& frame) = 0;
};

} // namespace vorlix
