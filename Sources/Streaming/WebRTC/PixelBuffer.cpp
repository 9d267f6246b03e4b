#include "Streaming/WebRTC/PixelBuffer.h"

namespace vorlix {

namespace {

constexpr std::uint32_t roundUp(std::uint32_t value, std::uint32_t to)
{
    return (value + to - 1) / to * to;
}

std::uint8_t clampByte(int value)
{
    return std::uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace

PixelBuffer::PixelBuffer(std::uint32_t width, std::uint32_t height)
    : m_width(width)
    , m_height(height)
    , m_bytesPerRow(roundUp(width, 4))
    , m_lumaRows(roundUp(height, 2))
    , m_bytes(std::size_t(m_bytesPerRow) * m_lumaRows * 3 / 2)
{ }

std::pair<std::uint8_t, std::uint8_t> PixelBuffer::chroma(std::uint32_t x, std::uint32_t y) const
{
    std::size_t at = chromaOffset() + std::size_t(y / 2) * m_bytesPerRow + (x / 2) * 2;
    return { m_bytes[at], m_bytes[at + 1] };
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::make(std::uint32_t width, std::uint32_t height, std::size_t minimumBufferCount)
{
    if (width == 0 || height == 0 || width > IOSurface::maximumDimension || height > IOSurface::maximumDimension)
        return nullptr;
    std::shared_ptr<PixelBufferPool> pool(new PixelBufferPool(width, height));
    for (std::size_t i = 0; i < minimumBufferCount; ++i)
        pool->m_free.push_back(std::make_unique<PixelBuffer>(width, height));
    return pool;
}

std::shared_ptr<PixelBuffer> PixelBufferPool::take()
{
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(m_mutex);
        if (!m_free.empty()) {
            buffer = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (!buffer)
        buffer = std::make_unique<PixelBuffer>(m_width, m_height);
    std::weak_ptr<PixelBufferPool> home = weak_from_this();
    return std::shared_ptr<PixelBuffer>(buffer.release(), [home](PixelBuffer* released) {
        std::unique_ptr<PixelBuffer> owned(released);
        if (auto pool = home.lock()) {
            std::lock_guard lock(pool->m_mutex);
            pool->m_free.push_back(std::move(owned));
        }
    });
}

std::unique_ptr<PixelTransferSession> PixelTransferSession::make()
{
    return std::make_unique<PixelTransferSession>();
}

bool PixelTransferSession::transfer(const IOSurface& surface, PixelBuffer& into)
{
    if (surface.width() != into.width() || surface.height() != into.height())
        return false;
    const std::uint32_t width = surface.width();
    const std::uint32_t height = surface.height();
    const std::uint32_t sourceStride = surface.bytesPerRow();
    const std::uint32_t stride = into.bytesPerRow();
    std::uint8_t* out = into.bytes().data();
    std::uint8_t* chroma = out + into.chromaOffset();
    // Full-range BT.601 in fixed point (16 fractional bits).
    return surface.readConsistent([&](const std::uint8_t* pixels) {
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = pixels + std::size_t(y) * sourceStride;
            std::uint8_t* luma = out + std::size_t(y) * stride;
            for (std::uint32_t x = 0; x < width; ++x) {
                const int b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2];
                luma[x] = clampByte((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
            }
        }
        for (std::uint32_t y = 0; y < height; y += 2) {
            std::uint8_t* pair = chroma + std::size_t(y / 2) * stride;
            for (std::uint32_t x = 0; x < width; x += 2) {
                int r = 0, g = 0, b = 0, n = 0;
                for (std::uint32_t dy = 0; dy < 2 && y + dy < height; ++dy)
                    for (std::uint32_t dx = 0; dx < 2 && x + dx < width; ++dx) {
                        const std::uint8_t* p = pixels + std::size_t(y + dy) * sourceStride + 4 * (x + dx);
                        b += p[0];
                        g += p[1];
                        r += p[2];
                        ++n;
                    }
                r /= n;
                g /= n;
                b /= n;
                pair[x] = clampByte(128 + ((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16));
                pair[x + 1] = clampByte(128 + ((32768 * r - 27439 * g - 5329 * b + 32768) >> 16));
            }
        }
    });
}

} // namespace vorlix
