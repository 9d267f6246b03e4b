#pragma once

#include "Base/Async/Clock.h"
#include "Base/Logging/Logger.h"
#include "Streaming/WebRTC/RTCPeerConnection.h"

#include <functional>
#include <memory>
#include <mutex>

namespace vorlix {

// Turns the screen's surfaces into frames for one video source: at most 60 a second, each
// converted into a pooled full-range 4:2:0 buffer of the surface's size and stamped with the
// monotonic clock in nanoseconds. Failures drop the surface silently.
class FrameCapturer : public RTCVideoCapturer {
public:
    using TransferSessionFactory = std::function<std::unique_ptr<PixelTransferSession>()>;

    explicit FrameCapturer(std::shared_ptr<RTCVideoSource> source, Clock& clock = Clock::current(),
        const TransferSessionFactory& makeTransferSession = &PixelTransferSession::make);

    // From whatever thread the frame producer calls on.
    void pushFrame(const IOSurfaceRef& surface);

    // The size of the last surface that passed the rate limit; 0 × 0 before the first.
    PixelSize displaySize() const;
    std::int64_t capturedFrameCount() const;
    // The size the output pool was made for (0 × 0 while there is none).
    PixelSize pixelBufferPoolSize() const;

    const std::shared_ptr<RTCVideoSource>& source() const { return m_source; }

private:
    struct MutableState {
        double lastFrameTime = 0;
        std::int64_t capturedFrameCount = 0;
        PixelSize displaySize;
        std::shared_ptr<PixelBufferPool> fullRangePixelBufferPool;
        PixelSize fullRangePixelBufferPoolSize;
    };

    std::shared_ptr<RTCVideoSource> m_source;
    const double m_minFrameInterval = 1.0 / 60.0;
    std::unique_ptr<PixelTransferSession> m_fullRangeTransferSession;
    Clock& m_clock;
    mutable std::mutex m_mutex;
    MutableState m_state;
};

} // namespace vorlix
