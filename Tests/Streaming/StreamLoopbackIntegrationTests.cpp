#include "Streaming/Host/WebRTCStreamSession.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"

#include "Streaming/LoopbackStunServer.h"
#include "Streaming/StreamTestPictures.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include "Base/Async/Detach.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

using namespace vorlix;
using namespace vorlix::test;

namespace {

const Logger& testLogger()
{
    static const Logger instance("WebRTCStreaming", "Tests");
    return instance;
}

// Carries the host's offer and candidates to the viewer, as the project server does.
Task<> carryHostSignals(
    std::shared_ptr<WebRTCStreamSession> session, std::weak_ptr<RemoteSimulatorRenderer> viewer, std::shared_ptr<std::string> connectionID)
{
    while (auto element = co_await session->signalingEvents().next()) {
        auto renderer = viewer.lock();
        if (!renderer)
            co_return;
        *connectionID = element->connectionID;
        if (auto* offer = std::get_if<StreamSignalingOutput::Offer>(&element->event.value)) {
            SessionDescription description { offer->sdp, SessionDescription::SDPType::offer };
            co_await renderer->handleOffer(description);
        } else if (auto* candidate = std::get_if<StreamSignalingOutput::IceCandidate>(&element->event.value)) {
            ICECandidate value { candidate->candidate, candidate->sdpMLineIndex, candidate->sdpMid };
            co_await renderer->addRemoteCandidate(value);
        }
    }
}

// And the viewer's answer and candidates back.
Task<> carryViewerSignals(
    std::weak_ptr<RemoteSimulatorRenderer> viewer, std::weak_ptr<WebRTCStreamSession> host, std::shared_ptr<std::string> connectionID)
{
    auto renderer = viewer.lock();
    if (!renderer)
        co_return;
    auto events = renderer->takeSignalingEvents();
    renderer.reset();
    while (auto element = co_await events.next()) {
        auto session = host.lock();
        if (!session)
            co_return;
        if (auto* answer = std::get_if<ClientSignalingOutput::Answer>(&element->value))
            co_await session->setRemoteDescription(answer->description, *connectionID);
        else if (auto* candidate = std::get_if<ClientSignalingOutput::IceCandidate>(&element->value))
            co_await session->addICECandidate(candidate->candidate, *connectionID);
    }
}

} // namespace

TEST(StreamLoopback, ViewerReceivesTheHostsFramesAndItsTouchesComeBack)
{
    DrainEventsAtEnd drain;
    LoopbackStunServer stun;
    ASSERT_TRUE(stun.isRunning()) << "turnserver (coturn) is needed; scripts/setup installs it";
    auto surface = IOSurface::create(temporaryRoot() / "screen.surface", 320, 640, 1);
    fill(*surface, 0, 0, 255);

    struct Received {
        HIDEvent event;
        PixelSize size;
    };
    auto inputs = std::make_shared<std::vector<Received>>();
    auto session = WebRTCStreamSession::make(
        [inputs](const HIDEvent& event, PixelSize size) {
            inputs->push_back({ event, size });
        },
        WebRTCStreamSession::Configuration { stun.url(), { "127.0.0.1" } });
    auto viewer = RemoteSimulatorRenderer::make(RemoteSimulatorRenderer::Configuration { stun.url(), { "127.0.0.1" } });
    auto connectionID = std::make_shared<std::string>();
    detach(carryHostSignals(session, viewer, connectionID), testLogger());
    detach(carryViewerSignals(viewer, session, connectionID), testLogger());

    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, [&] { session->pushFrame(surface); });
    frames.start(20);

    auto id = awaitTask(session->addConnection(std::nullopt));
    ASSERT_TRUE(id);
    EXPECT_EQ(session->videoTrack(*id)->trackId(), "simulator-video-" + *id);

    ASSERT_TRUE(spinUntil([&] { return viewer->videoTrack().value() != nullptr; }, std::chrono::seconds(30)));
    EXPECT_EQ(viewer->connectionState().value(), RemoteSimulatorRenderer::ConnectionState::connected);
    EXPECT_TRUE(viewer->hasEverConnected().value());
    auto collector = std::make_shared<CollectingRenderer>();
    viewer->videoTrack().value()->addRenderer(collector);
    ASSERT_TRUE(spinUntil([&] { return collector->count() >= 3; }, std::chrono::seconds(30)));
    QImage picture = collector->last();
    EXPECT_EQ(picture.size(), QSize(320, 640));
    QColor centre = picture.pixelColor(160, 320);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    EXPECT_LT(centre.blue(), 60);

    ASSERT_TRUE(spinUntil([&] { return viewer->dataChannel() != nullptr; }, std::chrono::seconds(30)));
    ASSERT_TRUE(spinUntil(
        [&] {
            viewer->sendInput(HIDEvent::touches({ { 0.25, 0.75 } }, HIDTouchPhase::began));
            drainEvents();
            return !inputs->empty();
        },
        std::chrono::seconds(30)));
    const auto& touches = std::get<HIDEvent::Touches>(inputs->front().event.value);
    EXPECT_EQ(touches.touches, (std::vector<HIDTouchPoint> { { 0.25, 0.75 } }));
    EXPECT_EQ(inputs->front().size, (PixelSize { 320, 640 }));

    frames.stop();
    viewer->disconnect();
    session->shutdown();
    EXPECT_EQ(session->peerCount(), 0u);
}
