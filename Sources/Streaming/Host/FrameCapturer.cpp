/*
 * Rate-limits incoming surfaces, converts each accepted one into a pooled buffer and hands it to
 * the capturer's delegate as a timestamped frame. The mutex guards the counters, sizes and pool,
 * so the getters can be called while another thread pushes. The delegate is called with the mutex
 * released.
 */
#include "Streaming/Host/FrameCapturer.h"

namespace vorlix {

namespace {

const Logger& frameCapturerLogger()
{
    static const Logger instance("WebRTCStreaming", "FrameCapturer");
    return instance;
}

constexpr std::size_t minimumPoolBufferCount = 3;

} // namespace

// The base class is initialised first, so source.get() is read before the pointer is moved into
// m_source.
FrameCapturer::FrameCapturer(std::shared_ptr<RTCVideoSource> source, Clock& clock, const TransferSessionFactory& makeTransferSession)
    : RTCVideoCapturer(source.get())
    , m_source(std::move(source))
    , m_fullRangeTransferSession(makeTransferSession ? makeTransferSession() : nullptr)
    , m_clock(clock)
{ }

void FrameCapturer::pushFrame(const IOSurfaceRef& surface)
{
    if (!surface)
        return;
    const double now = m_clock.wallNow().secondsSinceReferenceDate;
    const std::uint32_t width = surface->width();
    const std::uint32_t height = surface->height();
    const PixelSize size { double(width), double(height) };

    std::int64_t number;
    {
        // With a 1/60 s interval (about 16.7 ms), after a surface at 10.000 s one at 10.010 s is
        // dropped and one at 10.017 s passes.
        std::lock_guard lock(m_mutex);
        // The first surface always passes, whatever the clock reads.
        if (m_state.capturedFrameCount > 0 && now - m_state.lastFrameTime < m_minFrameInterval)
            return;
        // Recorded before the conversion, so a surface that later fails to convert still counts
        // and still sets displaySize.
        m_state.lastFrameTime = now;
        number = ++m_state.capturedFrameCount;
        m_state.displaySize = size;
    }

    std::shared_ptr<PixelBuffer> output;
    {
        // Held through the transfer, so concurrent pushes never use the pool or the transfer
        // session at the same time.
        std::lock_guard lock(m_mutex);
        if (!m_state.fullRangePixelBufferPool || m_state.fullRangePixelBufferPoolSize != size) {
            m_state.fullRangePixelBufferPool = PixelBufferPool::make(width, height, minimumPoolBufferCount);
            if (!m_state.fullRangePixelBufferPool) {
                // Keeps pixelBufferPoolSize at 0 × 0 while no pool exists; the next accepted
                // surface tries again.
                m_state.fullRangePixelBufferPoolSize = {};
                return;
            }
            m_state.fullRangePixelBufferPoolSize = size;
        }
        if (!m_fullRangeTransferSession)
            return;
        output = m_state.fullRangePixelBufferPool->take();
        if (!output || !m_fullRangeTransferSession->transfer(*surface, *output))
            return;
    }

    // Seconds to nanoseconds: 1.5 s becomes 1,500,000,000.
    const auto timeStamp = std::int64_t(std::chrono::duration<double>(m_clock.monotonicNow()).count() * 1'000'000'000.0);
    RTCVideoFrame frame { std::move(output), 0, timeStamp };
    if (number < 4 || number % 100 == 0)
        frameCapturerLogger().info("Pushing frame #{} to WebRTC source ({}x{})", number, width, height);
    // Outside the lock, so a delegate may call displaySize or capturedFrameCount without
    // deadlocking on the non-recursive mutex.
    if (RTCVideoCapturerDelegate* target = delegate())
        target->didCaptureVideoFrame(*this, frame);
}

PixelSize FrameCapturer::displaySize() const
{
    std::lock_guard lock(m_mutex);
    return m_state.displaySize;
}

std::int64_t FrameCapturer::capturedFrameCount() const
{
    std::lock_guard lock(m_mutex);
    return m_state.capturedFrameCount;
}

PixelSize FrameCapturer::pixelBufferPoolSize() const
{
    std::lock_guard lock(m_mutex);
    return m_state.fullRangePixelBufferPoolSize;
}

} // namespace vorlix
