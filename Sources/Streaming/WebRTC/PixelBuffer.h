#pragma once

// The host's frames on their way to the encoder: bi-planar 4:2:0 full-range buffers (a luma
// plane, then interleaved Cb/Cr at half size), laid out as GStreamer lays out NV12 (rows of a
// multiple of 4 bytes, an even number of luma rows), so that a buffer is handed over as is.

#include "Platform/ObjectRuntime/IOSurface.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vorlix {

struct PixelSize {
    double width = 0;
    double height = 0;

    bool operator==(const PixelSize&) const = default;
};

class PixelBuffer {
public:
    PixelBuffer(std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    std::uint32_t bytesPerRow() const { return m_bytesPerRow; }
    // Where the Cb/Cr plane starts.
    std::size_t chromaOffset() const { return std::size_t(m_bytesPerRow) * m_lumaRows; }
    std::vector<std::uint8_t>& bytes() { return m_bytes; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

    // The luma and the Cb/Cr pair at a pixel (tests and checks).
    std::uint8_t luma(std::uint32_t x, std::uint32_t y) const { return m_bytes[std::size_t(y) * m_bytesPerRow + x]; }
    std::pair<std::uint8_t, std::uint8_t> chroma(std::uint32_t x, std::uint32_t y) const;

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_bytesPerRow;
    std::uint32_t m_lumaRows;
    std::vector<std::uint8_t> m_bytes;
};

// Output buffers of one size, reused once their last holder lets go.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    // Keeps at least `minimumBufferCount` buffers made up front. None for an empty or
    // absurd size.
    static std::shared_ptr<PixelBufferPool> make(std::uint32_t width, std::uint32_t height, std::size_t minimumBufferCount);

    PixelSize size() const { return { double(m_width), double(m_height) }; }
    // A free buffer (a new one when all are in use); it goes back to the pool when released.
    std::shared_ptr<PixelBuffer> take();

private:
    PixelBufferPool(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height) { }

    std::uint32_t m_width;
    std::uint32_t m_height;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<PixelBuffer>> m_free;
};

// Converts a screen surface (BGRA) into a full-range 4:2:0 buffer of the same size. Only a copy
// of the pixels is taken under the surface's sequence lock and the conversion works on the copy:
// the simulator draws its next frame a few milliseconds after the last, which a conversion of a
// whole phone screen outlasts, so a conversion read in place would rarely see a still frame.
// One transfer at a time (the capturer holds its lock around each).
class PixelTransferSession {
public:
    virtual ~PixelTransferSession() = default;
    static std::unique_ptr<PixelTransferSession> make();

    // False when the sizes differ or no consistent read of the surface was had.
    virtual bool transfer(const IOSurface& surface, PixelBuffer& into);

private:
    std::vector<std::uint8_t> m_copy;
};

} // namespace vorlix
