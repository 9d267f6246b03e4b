/*
 * Drives a RemoteSimulatorRenderer through its connection life without a screen or a second
 * process. The first test answers a real offer from a host session in the same process; the others
 * use an invalid offer, which still leaves a peer connection and delegate behind, and the last one
 * calls that delegate by hand. Results are read from the observable state, the signalling stream
 * and the captured log. Delegate calls take effect later, so the tests drain events or spin before
 * they look.
 */
#include "Streaming/Host/WebRTCStreamSession.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"

#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::test;
using namespace std::chrono_literals;

namespace {

using State = RemoteSimulatorRenderer::ConnectionState;

// The STUN address is on loopback, and the host session in the first test is given the same
// values.
const RemoteSimulatorRenderer::Configuration loopback { "stun:127.0.0.1:9", { "127.0.0.1" } };

// A real host offer, from a session of our own.
SessionDescription hostOffer(const std::shared_ptr<WebRTCStreamSession>& session)
{
    // The id picks out this connection's offer, as each signalling event names the connection it
    // is for.
    const auto id = awaitTask(session->addConnection(std::nullopt));
    // Events ahead of the offer are read and dropped. The limit of 64 ends the search even if
    // other events keep coming.
    for (int i = 0; i < 64; ++i) {
        auto element = awaitTask(session->signalingEvents().next(), 10s);
        if (!element)
            break;
        if (auto* offer = std::get_if<StreamSignalingOutput::Offer>(&element->event.value); offer && element->connectionID == id)
            return SessionDescription { offer->sdp, SessionDescription::SDPType::offer };
    }
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and an empty description returned.
    ADD_FAILURE() << "the host made no offer";
    return {};
}

// Leaves out other categories, so tests can compare the renderer's whole log, order included.
std::vector<std::string> rendererLogs(const Logger::Capture& logs)
{
    std::vector<std::string> messages;
    for (const auto& record : logs.records())
        if (record.category == "WebRTCStreaming.RemoteRenderer")
            messages.push_back(record.message);
    return messages;
}

} // namespace

TEST(RemoteSimulatorRenderer, AddsCandidatesThatCameBeforeTheOfferAndStillAnswersWhenOneFails)
{
    // Declared first and therefore destroyed last, after the host and the renderer.
    DrainEventsAtEnd drain;
    auto host = WebRTCStreamSession::make(nullptr, WebRTCStreamSession::Configuration { "stun:127.0.0.1:9", { "127.0.0.1" } });
    auto renderer = RemoteSimulatorRenderer::make(loopback);
    auto events = renderer->takeSignalingEvents();
    Logger::Capture logs;
    awaitTask(renderer->addRemoteCandidate(ICECandidate { "candidate:1 1 UDP 2015364095 127.0.0.1 40000 typ host", 0, "0" }));
    // Has neither a section index nor a mid, so it can be buffered but not added; it sits between
    // two usable ones to show that a failure does not stop the rest.
    awaitTask(renderer->addRemoteCandidate(ICECandidate { "candidate:2 1 UDP 2015364095 127.0.0.1 40001 typ host", -1, std::nullopt }));
    awaitTask(renderer->addRemoteCandidate(ICECandidate { "candidate:3 1 UDP 2015364095 127.0.0.1 40002 typ host", 0, "0" }));
    EXPECT_EQ(renderer->pendingICECandidateCount(), 3u);
    EXPECT_EQ(renderer->connectionState().value(), State::disconnected);

    awaitTask(renderer->handleOffer(hostOffer(host)));
    // The failed candidate leaves the buffer too and is not kept for another try.
    EXPECT_EQ(renderer->pendingICECandidateCount(), 0u);
    EXPECT_EQ(renderer->connectionState().value(), State::connecting);
    // The order matters: buffered candidates are added before the answer is made, and the failure
    // does not prevent it.
    EXPECT_EQ(rendererLogs(logs),
        (std::vector<std::string> {
            "Failed to add buffered ICE candidate: The candidate names no media section", "Created and sent answer" }));
    std::optional<SessionDescription> answer;
    // Candidates may come before the answer, so each one met on the way is checked and the loop
    // goes on until the answer appears.
    while (!answer) {
        auto element = awaitTask(events.next(), 10s);
        ASSERT_TRUE(element);
        if (auto* value = std::get_if<ClientSignalingOutput::Answer>(&element->value))
            answer = value->description;
        else
            EXPECT_EQ(
                std::get<ClientSignalingOutput::IceCandidate>(element->value).candidate.candidate.find(" typ host"), std::string::npos)
                << "the viewer sends no host candidates";
    }
    EXPECT_EQ(answer->type, SessionDescription::SDPType::answer);
    EXPECT_NE(answer->sdp.find("a=recvonly"), std::string::npos);
    host->shutdown();
}

TEST(RemoteSimulatorRenderer, ARejectedOfferLeavesItDisconnectedWithoutAnAnswer)
{
    DrainEventsAtEnd drain;
    auto renderer = RemoteSimulatorRenderer::make(loopback);
    auto events = renderer->takeSignalingEvents();
    std::vector<State> states;
    auto subscription = renderer->connectionState().observe([&](State state) { states.push_back(state); });
    Logger::Capture logs;
    awaitTask(renderer->handleOffer(SessionDescription { "not SDP at all", SessionDescription::SDPType::offer }));
    EXPECT_EQ(renderer->connectionState().value(), State::disconnected);
    // The observer hears changes only; the initial disconnected state is not reported on
    // subscribing.
    EXPECT_EQ(states, (std::vector<State> { State::connecting, State::disconnected }));
    EXPECT_EQ(rendererLogs(logs), (std::vector<std::string> { "Failed to handle offer: The session description is not valid SDP" }));
    EXPECT_TRUE(renderer->peerConnection()) << "kept until disconnect()";
    renderer.reset();
    // The first read already finds the end of the stream, which also shows that no answer or
    // candidate was queued.
    EXPECT_FALSE(awaitTask(events.next(), 10s)) << "releasing the renderer ends its signalling";
}

TEST(RemoteSimulatorRenderer, FollowsTheAnnouncedTracksAndIceFailures)
{
    DrainEventsAtEnd drain;
    auto renderer = RemoteSimulatorRenderer::make(loopback);
    int trackChanges = 0;
    auto watchTrack = renderer->videoTrack().observe([&](const auto&) { ++trackChanges; });
    // disconnect() before any offer changes nothing anyone can see.
    renderer->disconnect();
    EXPECT_EQ(trackChanges, 0);

    // The offer fails, but it creates the connection and delegate that the rest of the test needs.
    awaitTask(renderer->handleOffer(SessionDescription { "not SDP", SessionDescription::SDPType::offer }));
    auto delegate = renderer->peerDelegate();
    auto connection = renderer->peerConnection();
    ASSERT_TRUE(delegate && connection);
    delegate->didAddStream(*connection, std::make_shared<RTCMediaStream>(RTCMediaStream { "audio-only", {} }));
    // Gives the stream's handling time to run; without this the checks below would pass before
    // anything had happened.
    drainEvents();
    EXPECT_EQ(renderer->videoTrack().value(), nullptr);
    EXPECT_FALSE(renderer->hasEverConnected().value());

    auto first = std::make_shared<RTCVideoTrack>("one", nullptr);
    auto second = std::make_shared<RTCVideoTrack>("two", nullptr);
    delegate->didAddStream(*connection, std::make_shared<RTCMediaStream>(RTCMediaStream { "s", { first, second } }));
    // Of two video tracks the first is taken, and its arrival alone makes the state connected,
    // with no ICE event.
    ASSERT_TRUE(spinUntil([&] { return renderer->videoTrack().value() == first; }));
    EXPECT_EQ(renderer->connectionState().value(), State::connected);
    EXPECT_TRUE(renderer->hasEverConnected().value());

    // ICE can recover from disconnected, so that state is ignored; only failed ends the connection
    // here.
    delegate->didChangeIceConnectionState(*connection, RTCIceConnectionState::disconnected);
    drainEvents();
    EXPECT_EQ(renderer->connectionState().value(), State::connected);
    delegate->didChangeIceConnectionState(*connection, RTCIceConnectionState::failed);
    ASSERT_TRUE(spinUntil([&] { return renderer->connectionState().value() == State::disconnected; }));
    // An ICE failure changes the state but keeps the track; it takes disconnect() to clear the
    // track and the peer connection. hasEverConnected outlasts both.
    EXPECT_EQ(renderer->videoTrack().value(), first);
    EXPECT_TRUE(renderer->hasEverConnected().value());

    renderer->disconnect();
    EXPECT_EQ(renderer->videoTrack().value(), nullptr);
    EXPECT_TRUE(renderer->hasEverConnected().value());
    EXPECT_FALSE(renderer->peerConnection());
    renderer->sendInput(HIDEvent::homeButton()); // no channel: dropped
}
