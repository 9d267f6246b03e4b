#pragma once

// A host session streaming a red 320 × 640 screen to viewers in other processes, and the input
// that reaches it.

#include "Streaming/Host/WebRTCStreamSession.h"

#include "Streaming/StreamTestPictures.h"
#include "Support/TemporaryHome.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace vorlix::test {

class StreamedScreen {
public:
    explicit StreamedScreen(const std::string& stunURL)
        : session(WebRTCStreamSession::make(
            [inputs = inputs](const HIDEvent& event, PixelSize size) {
                inputs->push_back({ event, size });
            },
            { stunURL, { "127.0.0.1" } }))
    {
        // The blue changes a little from frame to frame, as a simulator's screen does, so the
        // encoder keeps sending.
        QObject::connect(&m_frames, &QTimer::timeout, [this] {
            m_shade = (m_shade + 1) % 16;
            fill(*m_surface, std::uint8_t(m_shade), 0, 255);
            session->pushFrame(m_surface);
        });
        m_frames.start(20);
    }

    void stop()
    {
        m_frames.stop();
        session->shutdown();
    }

    // One touch at `point`, began and then ended, each with the screen's size.
    void expectOneTouchAt(HIDTouchPoint point) const
    {
        ASSERT_GE(inputs->size(), 2u);
        const HIDTouchPhase phases[] = { HIDTouchPhase::began, HIDTouchPhase::ended };
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& touches = std::get<HIDEvent::Touches>((*inputs)[i].first.value);
            EXPECT_EQ(touches.phase, phases[i]);
            EXPECT_EQ(touches.touches, (std::vector<HIDTouchPoint> { point }));
            EXPECT_EQ((*inputs)[i].second, (PixelSize { 320, 640 }));
        }
    }

    const std::shared_ptr<std::vector<std::pair<HIDEvent, PixelSize>>> inputs
        = std::make_shared<std::vector<std::pair<HIDEvent, PixelSize>>>();
    const std::shared_ptr<WebRTCStreamSession> session;

private:
    std::shared_ptr<IOSurface> m_surface = IOSurface::create(temporaryRoot() / "screen.surface", 320, 640, 1);
    int m_shade = 0;
    QTimer m_frames;
};

} // namespace vorlix::test
