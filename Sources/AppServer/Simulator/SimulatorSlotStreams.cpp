// The streams of preview slots: one WebRTC stream session per streamed slot, one peer per
// viewer (a simulator subscription of a connection), the signalling carried as simulator
// messages to that viewer alone, and the viewers' input back into the slot's simulator.
#include "AppServer/Simulator/SimulatorStreams.h"

#include "AppServer/Ports/SimulatorSubscribers.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/UUID.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Streaming/Host/WebRTCStreamSession.h"

#include <utility>

namespace vorlix {

using Session = AppServerSimulatorSession;

// Null both for a project without a session and for one whose session has no simulator part. The
// shared pointer lets a coroutine keep the simulator session across a suspension even if the
// project closes meanwhile.
std::shared_ptr<Session> SimulatorSessions::simulatorSession(const AgentProject::ID& projectID) const
{
    const auto session = m_projectSessions.session(projectID);
    return session ? session->simulatorSession : nullptr;
}

// A pool given to this object wins over the process-wide shared one.
EmbeddedDevicePool& SimulatorSessions::embeddedDevicePool()
{
    return m_embeddedDevicePool ? *m_embeddedDevicePool : EmbeddedDevicePool::shared();
}

void SimulatorSessions::sendSimulatorMessage(
    const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const SimulatorServerMessages::Value& message)
{
    m_subscribers.sendSimulatorMessage(connectionID, subscriptionID, message);
}

std::vector<PreviewSlotID> SimulatorSessions::activeStreamSlotIDs(const AgentProject::ID& projectID) const
{
    const auto session = simulatorSession(projectID);
    return session ? session->activeStreamSlotIDs() : std::vector<PreviewSlotID> {};
}

// The state is taken out of the session first, so this call owns what it ends. Frames are
// cancelled before the stream session shuts down, so that its source stops ahead of it. Without a
// stream on the slot nothing happens.
void SimulatorSessions::stopSlotStream(Session& session, const PreviewSlotID& slotID)
{
    auto stream = session.takeStream(slotID);
    if (!stream)
        return;
    stream->frameConsumer.cancel();
    // Null until ensureSignalingTask has run: a new stream is stored without a task.
    if (stream->signalingTask)
        stream->signalingTask->cancel();
    stream->session->shutdown();
}

void SimulatorSessions::stopAllStreams(Session& session)
{
    // Two passes: every stream has left the session before the first one is shut down, so nothing
    // that runs during a shutdown finds a sibling that is about to end.
    std::vector<Session::ActiveStreamState> streams;
    for (const PreviewSlotID& slotID : session.activeStreamSlotIDs()) {
        if (auto stream = session.takeStream(slotID))
            streams.push_back(std::move(*stream));
    }
    for (Session::ActiveStreamState& stream : streams) {
        stream.frameConsumer.cancel();
        if (stream.signalingTask)
            stream.signalingTask->cancel();
        stream.session->shutdown();
    }
}

// Finds or makes the slot's stream, then adds a peer for the viewer. The coroutine suspends while
// registering callbacks, making the sink and adding the peer. Streams may come and go each time,
// so the map is searched again afterwards instead of keeping an iterator. The identifiers are
// taken by value because they must outlive the caller's arguments.
Task<> SimulatorSessions::startSimulatorStream(AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID,
    AppServerSubscriptionID subscriptionID, std::stop_token stop)
{
    const auto session = simulatorSession(projectID);
    if (!session)
        co_return;
    const auto device = session->device(slotID);
    if (!device) {
        Session::logger().error("No device available for streaming project {} slot {}", projectID.rawValue(), slotID.rawValue);
        co_return;
    }
    // A stream's frames and input sink belong to the device it was made for. If the slot has moved
    // to another device, the old stream ends for all its viewers and a new one is made below.
    if (const auto found = session->activeStreamsBySlotID.find(slotID);
        found != session->activeStreamsBySlotID.end() && found->second.deviceID != device->id)
        stopSlotStream(*session, slotID);

    // Becomes null if this object is destroyed during a suspension; it is tested before members
    // are used again.
    QPointer<SimulatorSessions> self(this);
    if (!session->activeStreamsBySlotID.contains(slotID)) {
        auto stream = makeStreamSession(projectID, slotID);
        // Fetched before the first suspension, so that the later makeInputSink call need not go
        // through this object.
        EmbeddedDevicePool& pool = embeddedDevicePool();
        // The consumer holds the stream weakly, so the registration alone does not keep it alive.
        // One callable serves both framebuffer callbacks.
        const auto consumer = streamFrameConsumer(stream);
        auto registration = co_await loggingFailure(pool.registerFramebufferCallbacks(*device, consumer, consumer, stop), Session::logger(),
            "Failed to register frame consumer: {}");
        if (!registration)
            co_return;
        std::shared_ptr<SimulatorInputSink> sink;
        try {
            sink = co_await pool.makeInputSink(*device, stop);
        } catch (...) {
            // The callbacks are registered by now, so each early exit from here on has to cancel
            // them. Cancellation goes on to the caller; other failures are logged and end the
            // request.
            registration->cancel();
            if (isCancellation(std::current_exception()))
                throw;
            Session::logger().error("Failed to create input sink: {}", describeFailure(std::current_exception()));
            co_return;
        }
        if (!self) {
            registration->cancel();
            co_return;
        }
        // Tested again because two requests can both pass the first test. If A and B each find no
        // stream and B stores its own first, A discards what it made and adds its peer to B's
        // stream.
        if (!session->activeStreamsBySlotID.contains(slotID)) {
            session->activeStreamsBySlotID.emplace(
                slotID, Session::ActiveStreamState { stream, std::move(*registration), std::move(sink), device->id, nullptr, {} });
        } else {
            // Another request made the slot's stream meanwhile: that one stays.
            registration->cancel();
            stream->shutdown();
        }
    }

    auto found = session->activeStreamsBySlotID.find(slotID);
    if (found == session->activeStreamsBySlotID.end())
        co_return;
    // A shared copy, since the map entry may be erased while addConnection is suspended.
    const std::shared_ptr<WebRTCStreamSession> stream = found->second.session;
    for (const auto& [key, viewer] : found->second.connectionMap) {
        if (viewer.connectionID == connectionID && viewer.subscriptionID == subscriptionID) {
            // The same viewer asking again gets a new peer in place of its old one.
            const std::string replaced = key;
            // The key was copied because removing the entry destroys the original, and the loop
            // must end here because its iterator pointed at that entry. Nothing suspends between
            // this search and the insertion below, so a viewer has at most one entry per slot.
            session->removeStreamConnection(slotID, replaced);
            stream->removeConnection(replaced);
            break;
        }
    }
    session->ensureSignalingTask(slotID, self);
    // Each peer gets a fresh random key, so whatever still refers to a replaced peer cannot reach
    // its successor.
    const std::string key = UUID::random().lowercased();
    if (found = session->activeStreamsBySlotID.find(slotID); found != session->activeStreamsBySlotID.end())
        found->second.connectionMap.insert_or_assign(key, Session::StreamViewer { connectionID, subscriptionID });
    // The viewer is in the map before its peer is added, so signalling under this key can already
    // be matched to it.
    const auto added = co_await stream->addConnection(key, stop);
    if (added || !self)
        co_return;
    // The peer could not be added, so its map entry is taken back.
    session->removeStreamConnection(slotID, key);
    // A stream left without a peer would run on with nobody watching.
    found = session->activeStreamsBySlotID.find(slotID);
    // The identity test matters: during the suspension the slot may have received a different
    // stream, which must not be stopped for this one's failure. Peers of other viewers also keep
    // the stream running.
    if (found != session->activeStreamsBySlotID.end() && found->second.session == stream && stream->peerCount() == 0)
        stopSlotStream(*session, slotID);
}

// The input callback may outlive this object, so it holds a guarded pointer and its own copies of
// the identifiers. Input that arrives after destruction is dropped.
std::shared_ptr<WebRTCStreamSession> SimulatorSessions::makeStreamSession(AgentProject::ID projectID, PreviewSlotID slotID)
{
    auto onInput = [self = QPointer<SimulatorSessions>(this), projectID, slotID](const HIDEvent& event, PixelSize displaySize) {
        if (!self)
            return;
        self->handleSimulatorStreamInput(event, displaySize, projectID, slotID);
    };
    // A factory, when set, makes the session in place of the real WebRTC one and receives the same
    // input callback.
    if (m_streamSessionFactory)
        return m_streamSessionFactory(std::move(onInput));
    return WebRTCStreamSession::make(std::move(onInput));
}

namespace {

// The slot's stream and the peer in it that the connection holds: answers and candidates from a
// connection reach its own peer and never another viewer's.
struct SenderPeer {
    // Shared, so the stream survives the caller's suspension even if the slot drops it.
    std::shared_ptr<WebRTCStreamSession> stream;
    std::string key;
};

// A null session, a slot without a stream and a connection without a peer all give none, and the
// handlers then drop the message quietly.
std::optional<SenderPeer> senderPeer(
    const Session* session, const PreviewSlotID& slotID, const SimulatorSessions::ConnectionID& connectionID)
{
    if (!session)
        return std::nullopt;
    const auto found = session->activeStreamsBySlotID.find(slotID);
    if (found == session->activeStreamsBySlotID.end())
        return std::nullopt;
    for (const auto& [key, viewer] : found->second.connectionMap) {
        if (viewer.connectionID == connectionID)
            return SenderPeer { found->second.session, key };
    }
    return std::nullopt;
}

} // namespace

// The viewer is the answering side, so its SDP is applied as an answer to the peer it holds.
Task<> SimulatorSessions::handleSimulatorStreamAnswer(
    AgentProject::ID projectID, PreviewSlotID slotID, std::string sdp, ConnectionID connectionID, std::stop_token stop)
{
    const auto peer = senderPeer(simulatorSession(projectID).get(), slotID, connectionID);
    if (!peer)
        co_return;
    // Named first: g++ 12 destroys a braced temporary inside co_await twice.
    SessionDescription answer { std::move(sdp), SessionDescription::SDPType::answer };
    co_await peer->stream->setRemoteDescription(std::move(answer), peer->key, stop);
}

Task<> SimulatorSessions::handleSimulatorStreamICECandidate(AgentProject::ID projectID, PreviewSlotID slotID, std::string candidate,
    std::int32_t sdpMLineIndex, std::optional<std::string> sdpMid, ConnectionID connectionID, std::stop_token stop)
{
    const auto peer = senderPeer(simulatorSession(projectID).get(), slotID, connectionID);
    if (!peer)
        co_return;
    ICECandidate remote { std::move(candidate), sdpMLineIndex, std::move(sdpMid) };
    co_await peer->stream->addICECandidate(std::move(remote), peer->key, stop);
}

// Ends the peers this connection holds on the slot, and the stream itself once no peer is left.
// With two viewers on different connections, the first to stop leaves one peer and the stream runs
// on.
Task<> SimulatorSessions::stopSimulatorStream(
    AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID, std::stop_token stop)
{
    checkCancellation(stop);
    const auto session = simulatorSession(projectID);
    if (!session)
        co_return;
    const auto found = session->activeStreamsBySlotID.find(slotID);
    if (found == session->activeStreamsBySlotID.end())
        co_return;
    // Collected first, because removing entries while iterating over the map would invalidate the
    // loop.
    std::vector<std::string> keys;
    for (const auto& [key, viewer] : found->second.connectionMap) {
        if (viewer.connectionID == connectionID)
            keys.push_back(key);
    }
    if (keys.empty())
        co_return;
    // Out of the map first, so that the ended peers tell nobody.
    session->removeStreamConnections(keys, slotID);
    const auto stream = found->second.session;
    for (const std::string& key : keys)
        stream->removeConnection(key);
    if (stream->peerCount() == 0)
        stopSlotStream(*session, slotID);
}

void SimulatorSessions::handleSimulatorStreamInput(
    const HIDEvent& event, PixelSize displaySize, const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    const auto session = simulatorSession(projectID);
    if (!session)
        return;
    // Looked up per event: input goes to the slot's stream of the moment.
    if (const auto sink = session->inputSink(slotID))
        deliverSimulatorInput(*sink, event, displaySize);
}

// Gives the stream the surface the device shows now, without waiting for the next framebuffer
// callback. Session and stream are held by shared pointers while the surface is fetched.
Task<> SimulatorSessions::pushCurrentFrame(
    std::shared_ptr<Session> session, PreviewSlotID slotID, std::shared_ptr<WebRTCStreamSession> stream, std::stop_token stop)
{
    const auto device = session->device(slotID);
    if (!device)
        co_return;
    // A failed lookup and a missing surface both become null and end the push without an error.
    const IOSurfaceRef surface = (co_await ignoringFailure(embeddedDevicePool().currentSurface(*device, stop))).value_or(nullptr);
    if (!surface)
        co_return;
    stream->pushFrame(surface);
    // Reached only after a frame was really pushed.
    session->markFirstFrameIfNeeded(slotID);
}

} // namespace vorlix
