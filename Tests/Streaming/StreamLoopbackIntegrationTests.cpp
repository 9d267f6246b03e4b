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
