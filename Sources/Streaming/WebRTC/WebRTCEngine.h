#pragma once

#include "Streaming/WebRTC/RTCPeerConnection.h"

#include <memory>
#include <optional>
#include <string>

namespace vorlix {

// The WebRTC layer over GStreamer, in a library of its own (libvorlix-webrtc.so) that is loaded
// when the first stream is set up: the program does not link GStreamer, libnice and what they
// bring (some twenty-five libraries), which would otherwise be loaded and bound at every start
// of the app though only the preview streams use them. Only the abstract classes of
// RTCPeerConnection.h and values cross. Any thread.
class WebRTCEngine {
public:
    static constexpr const char* libraryName = "libvorlix-webrtc.so";
    // The function the library exports: the one instance.
    static constexpr const char* entryPoint = "vorlixWebRTCEngine";

    // The library beside the program (an installation, the build's own program), else the one
    // this build made; loaded at the first call. None when it cannot be loaded, which is logged
    // once: no peer connection can be made then.
    static WebRTCEngine* shared();

    virtual ~WebRTCEngine() = default;

    virtual std::shared_ptr<RTCPeerConnection> makePeerConnection(const RTCConfiguration& configuration) = 0;
    virtual std::shared_ptr<RTCVideoSource> makeVideoSource() = 0;

    // Tests: the library is looked for only at `path` from now on (none: where shared() looks),
    // and loaded again at the next call.
    static void lookOnlyAt(std::optional<std::string> path);
};

} // namespace vorlix
