#pragma once

// Pictures for the stream's tests: a screen of one colour, and a renderer that keeps what it is
// shown.

#include "Streaming/WebRTC/RTCTypes.h"

#include "Platform/ObjectRuntime/IOSurface.h"

#include <QImage>

#include <mutex>

namespace vorlix::test {

class CollectingRenderer : public RTCVideoRenderer {
public:
    void renderFrame(const QImage& frame) override
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_last = frame;
    }
    int count() const
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    QImage last() const
    {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    mutable std::mutex m_mutex;
    int m_count = 0;
    QImage m_last;
};

inline void fill(IOSurface& surface, std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    surface.draw([&](std::uint8_t* pixels) {
        for (std::size_t i = 0; i < std::size_t(surface.bytesPerRow()) * surface.height(); i += 4) {
            pixels[i] = blue;
            pixels[i + 1] = green;
            pixels[i + 2] = red;
            pixels[i + 3] = 255;
        }
    });
}

} // namespace vorlix::test
