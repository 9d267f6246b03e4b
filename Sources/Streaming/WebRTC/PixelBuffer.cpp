/*
 * Converts BGRA screen surfaces into NV12-style buffers and recycles those buffers. A pool hands
 * out a buffer whose deleter returns it, and a transfer session fills it from a private copy of
 * the surface. Luma and chroma share one allocation and one row stride, which the conversion and
 * the accessors both rely on.
 */
#include "Streaming/WebRTC/PixelBuffer.h"

#include <cstring>

namespace vorlix {

namespace {

constexpr std::uint32_t roundUp(std::uint32_t value, std::uint32_t to)
{
    // Integer division drops the remainder: 5 to a multiple of 4 is 8 / 4 * 4 = 8, while 4 stays
    // 4.
    return (value + to - 1) / to * to;
}

std::uint8_t clampByte(int value)
{
    // Rounding can overshoot: pure blue gives a Cb of 128 + 128 = 256, which must become 255 and
    // not wrap to 0.
    return std::uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Full-range BT.601 luma of a BGRA pixel, in fixed point (16 fractional bits).
std::uint8_t lumaOf(const std::uint8_t* pixel)
{
    // The weights add up to 65536, so a grey keeps its value and white stays 255. Adding 32768,
    // one half, rounds to nearest.
    return clampByte((19595 * pixel[2] + 38470 * pixel[1] + 7471 * pixel[0] + 32768) >> 16);
}

// The Cb/Cr pair of a 2 × 2 block of BGRA pixels, from their mean.
void writeChroma(std::uint8_t* pair, const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, const std::uint8_t* d)
{
    const int blue = (a[0] + b[0] + c[0] + d[0]) >> 2;
    const int green = (a[1] + b[1] + c[1] + d[1]) >> 2;
    const int red = (a[2] + b[2] + c[2] + d[2]) >> 2;
    // Each row of weights adds up to zero, so any grey gives exactly 128 for both.
    pair[0] = clampByte(128 + ((-11059 * red - 21709 * green + 32768 * blue + 32768) >> 16));
    pair[1] = clampByte(128 + ((32768 * red - 27439 * green - 5329 * blue + 32768) >> 16));
}

} // namespace

// The byte count uses the stride and row count, so those members must stay declared before
// m_bytes. A 5 × 3 frame gets a stride of 8 and 4 luma rows: 32 bytes of luma and 16 of chroma, 48
// in all.
PixelBuffer::PixelBuffer(std::uint32_t width, std::uint32_t height)
    : m_width(width)
    , m_height(height)
    , m_bytesPerRow(roundUp(width, 4))
    , m_lumaRows(roundUp(height, 2))
    , m_bytes(std::size_t(m_bytesPerRow) * m_lumaRows * 3 / 2)
{ }

std::pair<std::uint8_t, std::uint8_t> PixelBuffer::chroma(std::uint32_t x, std::uint32_t y) const
{
    // Halving and doubling x finds the start of its pair: pixel (5, 3) reads chroma row 1 at byte
    // 4, as does (4, 2).
    std::size_t at = chromaOffset() + std::size_t(y / 2) * m_bytesPerRow + (x / 2) * 2;
    return { m_bytes[at], m_bytes[at + 1] };
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::make(std::uint32_t width, std::uint32_t height, std::size_t minimumBufferCount)
{
    // Refused here, so take() never has to deal with a bad size.
    if (width == 0 || height == 0 || width > IOSurface::maximumDimension || height > IOSurface::maximumDimension)
        return nullptr;
    std::shared_ptr<PixelBufferPool> pool(new PixelBufferPool(width, height));
    for (std::size_t i = 0; i < minimumBufferCount; ++i)
        pool->m_free.push_back(std::make_unique<PixelBuffer>(width, height));
    return pool;
}

std::shared_ptr<PixelBuffer> PixelBufferPool::take()
{
    // Allocation happens outside the lock. A reused buffer still holds its earlier frame, so the
    // taker must overwrite it.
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
    // The deleter holds the pool weakly, so a buffer may outlive it and is then simply freed. The
    // free list is locked because the last holder may let go on another thread.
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
    m_copy.resize(std::size_t(sourceStride) * height);
    // On failure the output buffer has not been touched yet. The copy's storage is kept between
    // calls, so frames of a steady size need no new allocation.
    if (!surface.readConsistent([&](const std::uint8_t* pixels) { std::memcpy(m_copy.data(), pixels, m_copy.size()); }))
        return false;
    const std::uint8_t* pixels = m_copy.data();
    const std::uint32_t stride = into.bytesPerRow();
    std::uint8_t* out = into.bytes().data();
    std::uint8_t* chroma = out + into.chromaOffset();
    // One pass over each pair of rows: the four pixels of a 2 × 2 block give their lumas and
    // the block's Cb/Cr from their mean. A last odd row or column counts its pixels twice, which
    // gives the mean of the pixels there are. Whole blocks take a loop without branches, which
    // the compiler can vectorise; the odd edges go through the same block function.
    const std::uint32_t wholeColumns = width & ~1u;
    for (std::uint32_t y = 0; y < height; y += 2) {
        const std::uint8_t* top = pixels + std::size_t(y) * sourceStride;
        std::uint8_t* lumaTop = out + std::size_t(y) * stride;
        std::uint8_t* pair = chroma + std::size_t(y / 2) * stride;
        if (y + 1 < height) {
            const std::uint8_t* bottom = top + sourceStride;
            std::uint8_t* lumaBottom = lumaTop + stride;
            for (std::uint32_t x = 0; x < wholeColumns; x += 2) {
                const std::uint8_t* a = top + 4 * std::size_t(x);
                const std::uint8_t* c = bottom + 4 * std::size_t(x);
                lumaTop[x] = lumaOf(a);
                lumaTop[x + 1] = lumaOf(a + 4);
                lumaBottom[x] = lumaOf(c);
                lumaBottom[x + 1] = lumaOf(c + 4);
                // A pair is two bytes and spans two columns, so its byte offset equals x.
                writeChroma(pair + x, a, a + 4, c, c + 4);
            }
            // At width 5 the loop covers columns 0 to 3 and this covers column 4. Its pair takes
            // bytes 4 and 5, which fit because the stride is rounded up to 8.
            if (wholeColumns < width) {
                const std::uint8_t* a = top + 4 * std::size_t(wholeColumns);
                const std::uint8_t* c = bottom + 4 * std::size_t(wholeColumns);
                lumaTop[wholeColumns] = lumaOf(a);
                lumaBottom[wholeColumns] = lumaOf(c);
                writeChroma(pair + wholeColumns, a, a, c, c);
            }
        } else {
            for (std::uint32_t x = 0; x < width; x += 2) {
                const std::uint8_t* a = top + 4 * std::size_t(x);
                // In a last odd column the pixel stands in for its missing neighbour, so nothing
                // is read past the row's end.
                const std::uint8_t* b = x + 1 < width ? a + 4 : a;
                lumaTop[x] = lumaOf(a);
                if (x + 1 < width)
                    lumaTop[x + 1] = lumaOf(b);
                writeChroma(pair + x, a, b, a, b);
            }
        }
    }
    return true;
}

} // namespace vorlix
