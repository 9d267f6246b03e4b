#include "Streaming/Host/WebRTCStreamSession.h"

#include "Streaming/LoopbackStunServer.h"
#include "Streaming/ViewerProcess.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

using namespace vorlix;
using namespace vorlix::test;

TEST(StreamToLibwebrtc, ALibwebrtcViewerDecodesTheHostsVideoAndItsTouchesComeBack)
{
    DrainEventsAtEnd drain;
    const std::filesystem::path modules = std::filesystem::path(VORLIX_PEERS_DIR) / "node_modules";
    ASSERT_TRUE(std::filesystem::exists(modules / "@roamhq" / "wrtc"))
        << "@roamhq/wrtc is needed in " << modules << "; scripts/setup installs it";
    LoopbackStunServer stun;
    ASSERT_TRUE(stun.isRunning()) << "turnserver (coturn) is needed; scripts/setup installs it";

    auto surface = IOSurface::create(temporaryRoot() / "screen.surface", 320, 640, 1);
    auto inputs = std::make_shared<std::vector<std::pair<HIDEvent, PixelSize>>>();
    auto session = WebRTCStreamSession::make(
        [inputs](const HIDEvent& event, PixelSize size) {
            inputs->push_back({ event, size });
        },
        { stun.url(), { "127.0.0.1" } });
    // A picture that changes, as a simulator's does, so the encoder keeps sending.
    int shade = 0;
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, [&] {
        shade = (shade + 8) % 256;
        surface->draw([&](std::uint8_t* pixels) {
            for (std::size_t i = 0; i < std::size_t(surface->bytesPerRow()) * surface->height(); i += 4) {
                pixels[i] = std::uint8_t(shade);
                pixels[i + 1] = 0;
                pixels[i + 2] = 255;
                pixels[i + 3] = 255;
            }
        });
        session->pushFrame(surface);
    });
    frames.start(20);

    auto [viewer, reports]
        = startViewerProcess({ "node", VORLIX_WRTC_VIEWER_SCRIPT, modules.string(), stun.url(), "0.25", "0.75" }, session);
    const bool touched = spinUntil([&] { return inputs->size() >= 2; }, std::chrono::seconds(60));
    frames.stop();
    session->shutdown();
    viewer->closeStandardInput();
    awaitTask(viewer->wait());

    ASSERT_TRUE(reports->contains("frame")) << "the libwebrtc viewer decoded no frame";
    EXPECT_EQ(reports->at("frame"), JSON({ { "width", 320 }, { "height", 640 } }));
    ASSERT_TRUE(touched) << "the viewer's touches did not arrive";
    const HIDTouchPhase phases[] = { HIDTouchPhase::began, HIDTouchPhase::ended };
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& touches = std::get<HIDEvent::Touches>((*inputs)[i].first.value);
        EXPECT_EQ(touches.phase, phases[i]);
        EXPECT_EQ(touches.touches, (std::vector<HIDTouchPoint> { { 0.25, 0.75 } }));
        EXPECT_EQ((*inputs)[i].second, (PixelSize { 320, 640 }));
    }
}
