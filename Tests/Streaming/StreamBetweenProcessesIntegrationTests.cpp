#include "Streaming/Host/WebRTCStreamSession.h"

#include "Simulator/EmbeddedSimulatorTest.h"
#include "Simulator/PrivateSimulatorBridge/HIDClient.h"
#include "Simulator/SimulatorInput.h"
#include "Streaming/LoopbackStunServer.h"

#include "Base/Async/Detach.h"
#include "Base/Process/Process.h"
#include "StandIns/SimRuntime/RuntimeControl.h"

#include <atomic>
#include <thread>

namespace vorlix {
namespace {

using namespace std::chrono_literals;

const Logger& betweenProcessesLogger()
{
    static const Logger instance("WebRTCStreaming", "Tests");
    return instance;
}

template<class T>
JSON messageJSON(const T& value)
{
    return JSON::parse(JSONEncoder().encode(value));
}

// What the viewer process said besides its signalling.
struct ViewerReports {
    std::optional<JSON> frame;
    std::optional<JSON> clicked;
};

// The host's offer and candidates to the viewer process, one line each, as the project server
// would carry them to another machine.
Task<> carryToViewer(std::shared_ptr<WebRTCStreamSession> session, std::shared_ptr<Process> viewer)
{
    while (auto element = co_await session->signalingEvents().next()) {
        if (auto* offer = std::get_if<StreamSignalingOutput::Offer>(&element->event.value)) {
            const SessionDescription description { offer->sdp, SessionDescription::SDPType::offer };
            viewer->writeStandardInput(JSON({ { "offer", messageJSON(description) } }).dump() + "\n");
        } else if (auto* candidate = std::get_if<StreamSignalingOutput::IceCandidate>(&element->event.value)) {
            const ICECandidate value { candidate->candidate, candidate->sdpMLineIndex, candidate->sdpMid };
            viewer->writeStandardInput(JSON({ { "candidate", messageJSON(value) } }).dump() + "\n");
        }
    }
}

// And the viewer's answer and candidates back to the session.
Task<> carryToHost(AsyncStream<std::string> lines, std::weak_ptr<WebRTCStreamSession> host, std::string connectionID,
    std::shared_ptr<ViewerReports> reports)
{
    while (auto line = co_await lines.next()) {
        const JSON message = JSON::parse(*line, nullptr, false);
        auto session = host.lock();
        if (!session || !message.is_object())
            continue;
        if (message.contains("answer"))
            co_await session->setRemoteDescription(JSONDecoder().decode<SessionDescription>(message["answer"].dump()), connectionID);
        else if (message.contains("candidate"))
            co_await session->addICECandidate(JSONDecoder().decode<ICECandidate>(message["candidate"].dump()), connectionID);
        else if (message.contains("frame"))
            reports->frame = message["frame"];
        else if (message.contains("clicked"))
            reports->clicked = message["clicked"];
    }
}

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
    std::shared_ptr<Process> viewer = Process::start({ .arguments = { VORLIX_TEST_STREAM_VIEWER, stun.url(), "100", "200" },
        .standardInput = Process::Stdin::Pipe,
        .standardOutput = Process::Output::Lines,
        .standardError = Process::Output::Discard,
        .standardErrorLineObserver = [](std::string_view line) { betweenProcessesLogger().info("viewer: {}", line); } });
    const std::string connectionID = UUID::random().uuidString();
    auto reports = std::make_shared<ViewerReports>();
    detach(carryToHost(viewer->standardOutputLines(), session, connectionID, reports), betweenProcessesLogger());
    detach(carryToViewer(session, viewer), betweenProcessesLogger());
    ASSERT_EQ(test::awaitTask(session->addConnection(connectionID)), connectionID);

    const bool clicked = test::spinUntil([&] { return reports->clicked.has_value(); }, 60s);
    std::vector<JSON> seen;
    if (clicked)
        test::spinUntil([&] { return (seen = test::reportedInput(report)).size() >= 2; }, 30s);
    stopping = true;
    producer.join();
    session->shutdown();
    viewer->closeStandardInput();
    test::awaitTask(viewer->wait());

    ASSERT_TRUE(clicked) << "the viewer never showed a picture it could click";
    ASSERT_TRUE(reports->frame);
    EXPECT_EQ(*reports->frame, JSON({ { "width", 1206 }, { "height", 2622 } }));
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
