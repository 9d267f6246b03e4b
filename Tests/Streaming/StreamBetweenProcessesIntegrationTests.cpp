#include "Streaming/Host/WebRTCStreamSession.h"

#include "Simulator/EmbeddedSimulatorTest.h"
#include "Simulator/PrivateSimulatorBridge/HIDClient.h"
#include "Simulator/SimulatorInput.h"
#include "Streaming/LoopbackStunServer.h"
#include "Streaming/PeerProcess.h"

#include "StandIns/SimRuntime/RuntimeControl.h"

#include <atomic>
#include <thread>

namespace vorlix {
namespace {

using namespace std::chrono_literals;

// Touches as the project server hands them to the device: fractions of the last captured
// frame's pixels.
void applyToDevice(HIDClient& client, const HIDEvent& event, PixelSize size)
{
    const auto* touches = std::get_if<HIDEvent::Touches>(&event.value);
    if (!touches || touches->touches.empty())
        return;
    std::vector<QPointF> points;
    for (const HIDTouchPoint& point : touches->touches)
        points.emplace_back(point.x * size.width, point.y * size.height);
    const QSizeF screen(size.width, size.height);
    switch (touches->phase) {
    case HIDTouchPhase::began: client.touchDown(points, screen); break;
    case HIDTouchPhase::moved: client.touchDrag(points, screen); break;
    case HIDTouchPhase::ended:
    case HIDTouchPhase::cancelled: client.touchUp(points, screen); break;
    }
}

class StreamBetweenProcesses : public test::EmbeddedSimulatorTest { };

TEST_F(StreamBetweenProcesses, AViewerProcessSeesTheSimulatorAndItsClickReachesTheAppAtThatPixel)
{
    test::LoopbackStunServer stun;
    ASSERT_TRUE(stun.isRunning()) << "turnserver (coturn) is needed; scripts/setup installs it";
    const CoreDevice device = booted("Phone");
    const UUID udid = device.id().rawValue;
    const auto report = test::launchReportingApp(sandbox, udid, "com.example.Reporter");
    const auto client = test::awaitTask(HIDClient::make(device));
    const IOSurfaceRef surface = device.mainDisplayDescriptor()->maskedFramebufferSurface();
    ASSERT_TRUE(surface);
    namespace rc = standin::runtimecontrol;
    const auto control = rc::Connection::open(udid, 5s);
    ASSERT_TRUE(control && control->request({ { "type", "animate" }, { "fps", 60 } }, 5s));
    // The capturer's rate limit reads the clock, which has to move as the frames come.
    Clock::Override realTime(Clock::system());

    auto session = WebRTCStreamSession::make(
        [client](const HIDEvent& event, PixelSize size) { applyToDevice(*client, event, size); }, { stun.url(), { "127.0.0.1" } });
    std::atomic<bool> stopping { false };
    std::thread producer([&] {
        std::uint32_t seed = 0;
        while (!stopping) {
            if (surface->seed() != seed) {
                seed = surface->seed();
                session->pushFrame(surface);
            }
            std::this_thread::sleep_for(2ms);
        }
    });

    // The viewer's view is 402 × 874, a third of the screen's pixels: its pixel (100, 200) is
    // the device's (300, 600).
    auto [viewer, reports] = test::startViewerProcess({ VORLIX_TEST_STREAM_VIEWER, stun.url(), "100", "200" }, session);
    ASSERT_TRUE(test::spinUntil([&] { return session->peerCount() == 1; }));

    const bool clicked = test::spinUntil([&] { return reports->contains("clicked"); }, 60s);
    std::vector<JSON> seen;
    if (clicked)
        test::spinUntil([&] { return (seen = test::reportedInput(report)).size() >= 2; }, 30s);
    stopping = true;
    producer.join();
    session->shutdown();
    viewer->closeStandardInput();
    test::awaitTask(viewer->wait());

    ASSERT_TRUE(clicked) << "the viewer never showed a picture it could click";
    EXPECT_EQ(reports->first("frame"), JSON({ { "width", 1206 }, { "height", 2622 } }));
    ASSERT_EQ(seen.size(), 2u);
    const std::string phases[] = { "down", "up" };
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[i].value("phase", ""), phases[i]) << seen[i].dump();
        const JSON& points = seen[i]["points"];
        ASSERT_EQ(points.size(), 1u) << seen[i].dump();
        EXPECT_NEAR(points[0][0].get<double>(), 300, 1) << seen[i].dump();
        EXPECT_NEAR(points[0][1].get<double>(), 600, 1) << seen[i].dump();
    }
}

} // namespace
} // namespace vorlix
