#include "Streaming/Host/WebRTCStreamSession.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"

#include "Streaming/LoopbackStunServer.h"
#include "Streaming/StreamTestPictures.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include "Base/Async/Detach.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vorlix;
using namespace vorlix::test;

namespace {

const Logger& testLogger()
{
    static const Logger instance("WebRTCStreaming", "Tests");
    return instance;
}

// Hands one element of the host's signalling to its viewer, as the project server does (the
// element outlives the call).
Task<> handToViewer(RemoteSimulatorRenderer& renderer, const StreamSignalingOutput::Value& event)
{
    // Named, not temporaries: g++ 12 destroys a temporary inside a co_await expression twice.
    if (auto* offer = std::get_if<StreamSignalingOutput::Offer>(&event)) {
        SessionDescription description { offer->sdp, SessionDescription::SDPType::offer };
        co_await renderer.handleOffer(description);
    } else if (auto* candidate = std::get_if<StreamSignalingOutput::IceCandidate>(&event)) {
        ICECandidate value { candidate->candidate, candidate->sdpMLineIndex, candidate->sdpMid };
        co_await renderer.addRemoteCandidate(value);
    }
}

// The host's offer and candidates to its one viewer, whose connection ID it notes.
Task<> carryHostSignals(
    std::shared_ptr<WebRTCStreamSession> session, std::weak_ptr<RemoteSimulatorRenderer> viewer, std::shared_ptr<std::string> connectionID)
{
    while (auto element = co_await session->signalingEvents().next()) {
        auto renderer = viewer.lock();
        if (!renderer)
            co_return;
        *connectionID = element->connectionID;
        co_await handToViewer(*renderer, element->event.value);
    }
}

// The host's signalling to several viewers, each by its connection.
using ViewerRoutes = std::map<std::string, std::weak_ptr<RemoteSimulatorRenderer>>;
Task<> carryHostSignalsToViewers(std::shared_ptr<WebRTCStreamSession> session, std::shared_ptr<ViewerRoutes> routes)
{
    while (auto element = co_await session->signalingEvents().next())
        if (auto renderer = (*routes)[element->connectionID].lock())
            co_await handToViewer(*renderer, element->event.value);
}

// And the viewer's answer and candidates back; `afterAnswer` runs once the host took the answer.
Task<> carryViewerSignals(std::weak_ptr<RemoteSimulatorRenderer> viewer, std::weak_ptr<WebRTCStreamSession> host,
    std::shared_ptr<std::string> connectionID, std::function<Task<>(std::string)> afterAnswer = {})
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
        if (auto* answer = std::get_if<ClientSignalingOutput::Answer>(&element->value)) {
            co_await session->setRemoteDescription(answer->description, *connectionID);
            if (afterAnswer)
                co_await std::exchange(afterAnswer, {})(*connectionID);
        } else if (auto* candidate = std::get_if<ClientSignalingOutput::IceCandidate>(&element->value))
            co_await session->addICECandidate(candidate->candidate, *connectionID);
    }
}

// A UDP socket on a loopback address of its own, which counts what reaches it.
class UDPListener {
public:
    explicit UDPListener(const char* address) : m_socket(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0))
    {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, address, &local.sin_addr);
        bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
    }
    ~UDPListener() { close(m_socket); }
    int port() const { return m_port; }
    int received()
    {
        char buffer[1500];
        while (recv(m_socket, buffer, sizeof buffer, 0) > 0)
            ++m_received;
        return m_received;
    }

private:
    int m_socket;
    int m_port = 0;
    int m_received = 0;
};

// Candidates naming a third address that are not the viewer's for this session (another
// session's user fragment, a media section the answer has not), and one it could have sent.
Task<> addOtherCandidates(std::shared_ptr<WebRTCStreamSession> session, std::string id, int thirdPort, int signalledPort)
{
    const std::string third = "127.0.0.3 " + std::to_string(thirdPort) + " typ host";
    // Were they added, they would be checked before the valid one: their priority is higher.
    std::vector<ICECandidate> candidates {
        { "candidate:7 1 udp 2130706431 " + third + " generation 0 ufrag Zz9q", 0, std::nullopt },
        { "candidate:8 1 udp 2130706431 " + third, 5, std::nullopt },
        { "candidate:9 1 udp 2000000000 127.0.0.4 " + std::to_string(signalledPort) + " typ host", 0, std::nullopt },
    };
    for (const ICECandidate& candidate : candidates)
        co_await session->addICECandidate(candidate, id);
}

// A host and viewer on one machine: a STUN server on loopback and a red screen whose frames
// go to the session every 20 ms once `pushFramesTo` names it.
class StreamLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(stun.isRunning()) << "turnserver (coturn) is needed; scripts/setup installs it";
        fill(*surface, 0, 0, 255);
    }
    void pushFramesTo(std::shared_ptr<WebRTCStreamSession> session)
    {
        QObject::connect(&frames, &QTimer::timeout, [this, session] { session->pushFrame(surface); });
        frames.start(20);
    }

    DrainEventsAtEnd drain;
    LoopbackStunServer stun;
    std::shared_ptr<IOSurface> surface = IOSurface::create(temporaryRoot() / "screen.surface", 320, 640, 1);
    QTimer frames;
};

} // namespace

TEST_F(StreamLoopback, ViewerReceivesTheHostsFramesAndItsTouchesComeBack)
{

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

    pushFramesTo(session);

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

TEST_F(StreamLoopback, NoConnectivityCheckGoesToAnAddressTheViewerDidNotSignalForItsSession)
{
    auto session
        = WebRTCStreamSession::make([](const HIDEvent&, PixelSize) {}, WebRTCStreamSession::Configuration { stun.url(), { "127.0.0.1" } });
    auto viewer = RemoteSimulatorRenderer::make(RemoteSimulatorRenderer::Configuration { stun.url(), { "127.0.0.1" } });

    // A third machine, named by candidates that are not the viewer's own for this session, and
    // a candidate the viewer's session could have sent, which shows that checks do go out.
    UDPListener third("127.0.0.3");
    UDPListener signalled("127.0.0.4");
    ASSERT_GT(third.port(), 0);
    ASSERT_GT(signalled.port(), 0);
    std::function<Task<>(std::string)> injected = [session, thirdPort = third.port(), signalledPort = signalled.port()](std::string id) {
        return addOtherCandidates(session, std::move(id), thirdPort, signalledPort);
    };
    auto connectionID = std::make_shared<std::string>();
    detach(carryHostSignals(session, viewer, connectionID), testLogger());
    detach(carryViewerSignals(viewer, session, connectionID, injected), testLogger());
    pushFramesTo(session);
    ASSERT_TRUE(awaitTask(session->addConnection(std::nullopt)));

    ASSERT_TRUE(spinUntil([&] { return signalled.received() > 0; }, std::chrono::seconds(30)));
    ASSERT_TRUE(spinUntil([&] { return viewer->videoTrack().value() != nullptr; }, std::chrono::seconds(30)));
    EXPECT_EQ(third.received(), 0);

    frames.stop();
    viewer->disconnect();
    session->shutdown();
}

TEST_F(StreamLoopback, ViewersShareOneEncoderAJoiningOneStartsFromAKeyFrameAndALeavingOneStopsNobody)
{
    auto session
        = WebRTCStreamSession::make([](const HIDEvent&, PixelSize) {}, WebRTCStreamSession::Configuration { stun.url(), { "127.0.0.1" } });
    auto routes = std::make_shared<ViewerRoutes>();
    detach(carryHostSignalsToViewers(session, routes), testLogger());
    struct Viewer {
        std::shared_ptr<RemoteSimulatorRenderer> renderer;
        std::shared_ptr<CollectingRenderer> collector = std::make_shared<CollectingRenderer>();
        bool watched = false;
    };
    // A viewer whose connection is up at both ends (DTLS too: media flows from here on). Its
    // track comes with the first packets.
    auto connect = [&](const std::string& id) {
        Viewer viewer { RemoteSimulatorRenderer::make(RemoteSimulatorRenderer::Configuration { stun.url(), { "127.0.0.1" } }) };
        (*routes)[id] = viewer.renderer;
        detach(carryViewerSignals(viewer.renderer, session, std::make_shared<std::string>(id)), testLogger());
        EXPECT_EQ(awaitTask(session->addConnection(id)), id);
        EXPECT_TRUE(spinUntil(
            [&] { return session->peerConnection(id)->connectionState() == RTCPeerConnectionState::connected; }, std::chrono::seconds(30)));
        return viewer;
    };
    auto decoded = [](Viewer& viewer) {
        if (const auto& track = viewer.renderer->videoTrack().value(); track && !std::exchange(viewer.watched, true))
            track->addRenderer(viewer.collector);
        return viewer.collector->count();
    };
    // Red frames whose blue moves a little, as a screen's does, one at a time and 40 ms apart
    // (the capturer takes one every sixtieth of a second), until `seen` or `most` frames.
    int shade = 0;
    auto pushUntil = [&](const std::function<bool()>& seen, int most) {
        for (int pushed = 0; pushed < most; ++pushed) {
            shade = (shade + 1) % 16;
            fill(*surface, std::uint8_t(shade), 0, 255);
            session->pushFrame(surface);
            if (spinUntil(seen, std::chrono::milliseconds(40)))
                return true;
        }
        return false;
    };
    auto isRed = [](const Viewer& viewer) {
        const QColor centre = viewer.collector->last().pixelColor(160, 320);
        return centre.red() > 200 && centre.green() < 60 && centre.blue() < 60;
    };

    // No frame before the first viewer is connected: its stream starts with the encoder's
    // first, a key frame.
    Viewer first = connect("first");
    ASSERT_TRUE(pushUntil([&] { return decoded(first) >= 1; }, 20));
    EXPECT_TRUE(isRed(first));

    // Fewer frames since that key frame than the encoder's interval between key frames (60),
    // and no change a VP8 encoder would see as a new scene: only a key frame asked for on
    // joining lets the second viewer decode.
    Viewer second = connect("second");
    const std::shared_ptr<RTCVideoSource> source = session->videoTrack("first")->source();
    EXPECT_EQ(session->videoTrack("second")->source(), source);
    EXPECT_EQ(source->encoderCount(), 1u);
    const int firstBefore = first.collector->count();
    ASSERT_TRUE(pushUntil([&] { return decoded(second) >= 2 && first.collector->count() > firstBefore; }, 30));
    EXPECT_TRUE(isRed(second));
    EXPECT_EQ(source->encoderCount(), 1u);

    session->removeConnection("first");
    first.renderer->disconnect();
    const int secondBefore = second.collector->count();
    ASSERT_TRUE(pushUntil([&] { return second.collector->count() >= secondBefore + 3; }, 40));
    EXPECT_TRUE(isRed(second));
    EXPECT_EQ(source->encoderCount(), 1u);

    session->removeConnection("second");
    EXPECT_EQ(source->encoderCount(), 0u) << "no encoder runs for nobody";
    second.renderer->disconnect();
    session->shutdown();
}
