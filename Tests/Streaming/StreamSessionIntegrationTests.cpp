#include "Streaming/Host/WebRTCStreamSession.h"

#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include "Base/Core/UUID.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorlix;
using namespace vorlix::test;
using namespace std::chrono_literals;

namespace {

struct Received {
    HIDEvent event;
    PixelSize size;
};

struct SessionFixture {
    DrainEventsAtEnd drain;
    ManualClock clock { Date { 5000 } };
    Clock::Override useClock { clock };
    std::shared_ptr<std::vector<Received>> inputs = std::make_shared<std::vector<Received>>();
    std::shared_ptr<WebRTCStreamSession> session = WebRTCStreamSession::make(
        [inputs = inputs](const HIDEvent& event, PixelSize size) {
            inputs->push_back({ event, size });
        },
        WebRTCStreamSession::Configuration { "stun:127.0.0.1:9", { "127.0.0.1" } });

    ~SessionFixture() { session->shutdown(); }

    std::string add(std::optional<std::string> id = std::nullopt)
    {
        auto used = awaitTask(session->addConnection(id));
        EXPECT_TRUE(used);
        return used.value_or("");
    }

    // Every element up to (and including) the first that matches, or none by the deadline.
    template<class Case>
    std::vector<StreamSignalingEvent> readUntil(const std::string& connectionID)
    {
        std::vector<StreamSignalingEvent> seen;
        for (int i = 0; i < 64; ++i) {
            auto element = awaitTask(session->signalingEvents().next(), 10s);
            if (!element)
                break;
            seen.push_back(*element);
            if (element->connectionID == connectionID && std::holds_alternative<Case>(element->event.value))
                return seen;
        }
        ADD_FAILURE() << "no such element for " << connectionID;
        return seen;
    }
};

std::shared_ptr<IOSurface> surfaceOf(const char* name, std::uint32_t width, std::uint32_t height)
{
    return IOSurface::create(temporaryRoot() / name, width, height, 1);
}

Data bytesOf(std::string_view text)
{
    return Data(text.begin(), text.end());
}

} // namespace

TEST(WebRTCStreamSession, NamesNewConnectionsByUUIDAndYieldsTheirOffer)
{
    SessionFixture f;
    const std::string id = f.add();
    EXPECT_TRUE(UUID::fromString(id)) << id;
    EXPECT_EQ(f.session->videoTrack(id)->trackId(), "simulator-video-" + id);
    auto seen = f.readUntil<StreamSignalingOutput::Offer>(id);
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(std::get<StreamSignalingOutput::Offer>(seen.back().event.value).sdp.find("m=video"), std::string::npos);
    EXPECT_EQ(f.session->peerCount(), 1u);
    EXPECT_EQ(f.add("given"), "given");
}

TEST(WebRTCStreamSession, IgnoresUnknownConnectionsWithTheirOwnLogTexts)
{
    SessionFixture f;
    Logger::Capture logs;
    awaitTask(f.session->setRemoteDescription(SessionDescription { "v=0", SessionDescription::SDPType::answer }, "nobody"));
    awaitTask(f.session->addICECandidate(ICECandidate { "candidate:1 1 UDP 1 127.0.0.1 9 typ host", 0, std::nullopt }, "nobody"));
    f.session->removeConnection("nobody");
    std::vector<std::string> messages;
    for (const auto& record : logs.records())
        if (record.category == "WebRTCStreaming.StreamSession")
            messages.push_back(record.message);
    EXPECT_EQ(messages, (std::vector<std::string> { "No peer for connection nobody", "removeConnection called for unknown nobody" }));
    EXPECT_EQ(f.session->peerCount(), 0u);
}

TEST(WebRTCStreamSession, EndsAConnectionWhoseIceFailsOrClosesButKeepsADisconnectedOne)
{
    SessionFixture f;
    const std::string failed = f.add("failed"), closed = f.add("closed"), disconnected = f.add("disconnected");
    auto failedPeer = f.session->peerConnection(failed);
    f.session->peerConnectionDelegate(failed)->didChangeIceConnectionState(*failedPeer, RTCIceConnectionState::failed);
    f.session->peerConnectionDelegate(closed)->didChangeIceConnectionState(
        *f.session->peerConnection(closed), RTCIceConnectionState::closed);
    f.session->peerConnectionDelegate(disconnected)
        ->didChangeIceConnectionState(*f.session->peerConnection(disconnected), RTCIceConnectionState::disconnected);
    f.session->peerConnectionDelegate(disconnected)
        ->didChangeIceConnectionState(*f.session->peerConnection(disconnected), RTCIceConnectionState::connected);
    f.readUntil<StreamSignalingOutput::PeerConnected>(disconnected);
    EXPECT_EQ(f.session->peerCount(), 1u);
    EXPECT_TRUE(failedPeer->isClosed());
    EXPECT_TRUE(f.session->peerConnection(disconnected));
    EXPECT_FALSE(f.session->peerConnection(failed));
}

TEST(WebRTCStreamSession, ReusingAConnectionIDClosesTheEarlierPeerAndCapturer)
{
    SessionFixture f;
    Logger::Capture logs;
    f.add("same");
    auto earlier = f.session->peerConnection("same");
    f.add("same");
    EXPECT_TRUE(earlier->isClosed());
    EXPECT_FALSE(f.session->peerConnection("same")->isClosed());
    EXPECT_EQ(f.session->peerCount(), 1u);
    EXPECT_TRUE(logs.contains("Added capturer for same, total capturers: 1"));
    EXPECT_FALSE(logs.contains("total capturers: 2"));
}

TEST(WebRTCStreamSession, PassesOnlyCheckedInputAfterTheFirstSurface)
{
    SessionFixture f;
    f.add("viewer");
    const std::string touch = R"({"type":"touches","touches":[{"x":-0.5,"y":2},{"x":0.2,"y":0.3},{"x":0.4,"y":0.5}],"phase":"began"})";
    f.session->handleInputMessage(bytesOf(touch));
    EXPECT_TRUE(f.inputs->empty()) << "no surface captured yet";

    f.session->pushFrame(surfaceOf("screen", 1179, 2556));
    f.session->handleInputMessage(bytesOf("{\"type\":\"keyDown\",\"keyCode\":65536}"));
    f.session->handleInputMessage(bytesOf(R"({"type":"homeButton"})" + std::string(maximumInputMessageSize, ' ')));
    EXPECT_TRUE(f.inputs->empty());
    f.session->handleInputMessage(bytesOf(touch));
    ASSERT_EQ(f.inputs->size(), 1u);
    EXPECT_EQ(f.inputs->front().size, (PixelSize { 1179, 2556 }));
    const auto& touches = std::get<HIDEvent::Touches>(f.inputs->front().event.value);
    EXPECT_EQ(touches.touches, (std::vector<HIDTouchPoint> { { 0, 1 }, { 0.2, 0.3 } }));
}

TEST(WebRTCStreamSession, ConvertsEachSurfaceOnceForAllConnectionsUntilTheLastLeaves)
{
    SessionFixture f;
    const auto small = surfaceOf("small", 10, 10), large = surfaceOf("large", 20, 30);
    f.add("first");
    f.session->pushFrame(small);
    f.add("second");
    const std::shared_ptr<RTCVideoSource> source = f.session->videoTrack("first")->source();
    EXPECT_EQ(f.session->videoTrack("second")->source(), source);
    EXPECT_EQ(f.session->displaySize(), (PixelSize { 10, 10 })) << "a later connection shares what was captured";
    // Within a sixtieth of a second of the last: dropped for every connection alike.
    f.session->pushFrame(large);
    EXPECT_EQ(f.session->displaySize(), (PixelSize { 10, 10 }));
    f.clock.advance(1s);
    f.session->pushFrame(large);
    EXPECT_EQ(source->deliveredFrameCount(), 2u) << "one conversion per surface, not one per connection";

    f.session->removeConnection("first");
    EXPECT_EQ(f.session->displaySize(), (PixelSize { 20, 30 }));
    f.readUntil<StreamSignalingOutput::Ended>("first");
    f.session->removeConnection("second");
    EXPECT_EQ(f.session->displaySize(), (PixelSize {}));
    f.clock.advance(1s);
    f.session->pushFrame(small);
    EXPECT_EQ(source->deliveredFrameCount(), 2u) << "nothing is converted for nobody";
}

TEST(WebRTCStreamSession, ShutdownEndsTheSignallingWithoutEndedElements)
{
    SessionFixture f;
    f.add("a");
    f.add("b");
    f.session->shutdown();
    EXPECT_EQ(f.session->peerCount(), 0u);
    EXPECT_EQ(f.session->displaySize(), (PixelSize {}));
    int elements = 0;
    while (auto element = awaitTask(f.session->signalingEvents().next(), 10s)) {
        EXPECT_FALSE(std::holds_alternative<StreamSignalingOutput::Ended>(element->event.value));
        ++elements;
    }
    EXPECT_GE(elements, 2);
}
