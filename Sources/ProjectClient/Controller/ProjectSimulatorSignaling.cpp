// The client side of a project's previews: each slot with a device is either shown directly,
// from the device information only a client in the server's process has, or watched as a
// WebRTC stream that this client asks the server for, answers and asks for again once it ends.
#include "ProjectClient/Controller/ProjectSimulatorSignaling.h"

#include "ProjectClient/Controller/AgentProjectController.h"

#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/PostTo.h"
#include "Base/Async/Resumption.h"
#include "Base/Async/Sleep.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"

#include <QString>

#include <algorithm>
#include <chrono>

namespace vorlix {

namespace {

using namespace std::chrono_literals;

// A slot's stream is asked for again this long after it ended.
constexpr auto streamReconnectDelay = 1s;

// Tells the field's readers only when the slot had an entry.
template<class Map, FieldWrites writes>
void eraseEntry(ObservedField<Map, writes>& field, const PreviewSlotID& slotID)
{
    if (field.value().contains(slotID))
        field.mutate([&](Map& entries) { entries.erase(slotID); });
}

// Removes the slot's task and cancels it.
void cancelSlotTask(ObservedField<std::map<PreviewSlotID, AgentProjectState::SlotTask>>& tasks, const PreviewSlotID& slotID)
{
    const auto found = tasks.value().find(slotID);
    if (found == tasks.value().end())
        return;
    // The handle is copied out because erasing the entry invalidates the iterator. The entry goes
    // before the cancel, so anything that reacts to the cancellation already finds the slot
    // without a task.
    const auto task = found->second;
    tasks.mutate([&](auto& entries) { entries.erase(slotID); });
    if (task)
        task->cancel();
}

// Goes on from the event loop: a task's body must not run before its starter has stored the
// task's handle, which the body itself removes.
Task<> nextTurn(std::stop_token stop)
{
    Resumption later;
    postTo(currentThreadContext(), [later] { later.fire(); });
    co_await later;
    // The starter may have cancelled the task while it waited for its turn. Checking here ends it
    // before it does any work.
    checkCancellation(stop);
}

// Both arguments are taken by value because the coroutine runs detached: it must own the text and
// keep the renderer alive after its starter has returned.
Task<> handOffer(std::shared_ptr<RemoteSimulatorRenderer> renderer, std::string sdp)
{
    SessionDescription offer { std::move(sdp), SessionDescription::SDPType::offer };
    co_await renderer->handleOffer(std::move(offer));
}

// Owns its arguments for the same reason as handOffer, so a stream replaced meanwhile doesn't
// destroy the renderer under a running call.
Task<> addCandidate(std::shared_ptr<RemoteSimulatorRenderer> renderer, ICECandidate candidate)
{
    co_await renderer->addRemoteCandidate(std::move(candidate));
}

// The slot-less and slot commands: one message each, named like the operation.
template<class Message>
AppServerClientMessage slotMessage(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    // Fills in just the two IDs, so it suits only commands without a further value. Rotation and
    // content size build their messages themselves.
    Message message;
    message.projectID = projectID;
    message.slotID = slotID;
    return AppServerClientMessage { std::move(message) };
}

} // namespace

// MARK: Subscription

ProjectSimulatorSignaling::ProjectSimulatorSignaling(AgentProjectController& controller) : m_controller(controller)
{ }

Task<> ProjectSimulatorSignaling::subscribeSimulator(AgentProject::ID projectID, std::stop_token stop)
{
    // Keeps the controller alive while the subscription is awaited. The state is held too, so the
    // result has a place to go even if the project leaves the list meanwhile.
    auto self = m_controller.shared_from_this();
    auto projectState = m_controller.projectList().state(projectID);
    auto current = m_controller.connection.value();
    if (!projectState || !current)
        co_return;
    SimulatorSubscription resource { projectID };
    auto handler = simulatorEventHandler(projectID);
    // Whatever the call yields replaces the previous subscription, including none.
    projectState->simulatorSubscription.set(
        co_await AgentProjectController::subscribeOrNone(current, std::move(resource), std::move(handler), stop));
}

SubscriptionEventHandler<SimulatorSubscription> ProjectSimulatorSignaling::simulatorEventHandler(AgentProject::ID projectID)
{
    // The handler belongs to a subscription that the controller's own state holds. A strong
    // pointer here could close a cycle and keep the controller alive for good.
    std::weak_ptr<AgentProjectController> weak = m_controller.weak_from_this();
    return [weak, projectID](const SubscriptionTraits<SimulatorSubscription>::Event& event) {
        if (auto alive = weak.lock())
            alive->simulatorSignaling().handleSimulatorEvent(event, projectID);
    };
}

void ProjectSimulatorSignaling::handleSimulatorEvent(
    SubscriptionTraits<SimulatorSubscription>::Event event, const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    using Messages = SimulatorServerMessages;
    if (const auto* snapshot = std::get_if<SimulatorSnapshotState>(&event.value)) {
        // While setup is incomplete there is no slot to show, so everything kept per slot is
        // dropped, running tasks and streams included.
        if (std::holds_alternative<SimulatorSnapshotState::SetupIncomplete>(snapshot->value)) {
            clearAllSlotStates(projectID);
            return;
        }
        std::vector<PreviewSlotSnapshot> groupSlots;
        // The slots are read from the subscription's state, not from the event. If that state
        // isn't ready the list stays empty, and all tracked slots are reset below.
        const auto simulator = projectState->simulatorState();
        if (simulator && simulator->hasReceivedSnapshot && !simulator->isSetupIncomplete)
            groupSlots = simulator->previewGroup->previewSlots().value();
        // Drops what is kept for slots that the group no longer has. With A and B tracked and a
        // group of B and C, A is reset, while B and C go on to the reload below if they have a
        // device.
        for (const PreviewSlotID& tracked : projectState->trackedSlotIDs()) {
            if (std::none_of(groupSlots.begin(), groupSlots.end(), [&](const PreviewSlotSnapshot& slot) { return slot.id == tracked; }))
                resetSlot(projectID, tracked);
        }
        // Every ready snapshot reloads the information of every slot with a device.
        for (const PreviewSlotSnapshot& slot : groupSlots) {
            if (slot.hasDevice())
                startDeviceInfoTask(*projectState, projectID, slot.id);
        }
    } else if (const auto* groupEvent = std::get_if<PreviewGroupEvent>(&event.value)) {
        handlePreviewGroupEvent(*groupEvent, projectID);
    } else if (const auto* offer = std::get_if<Messages::StreamOffer>(&event.value)) {
        // Read before the erase, which removes the only sign that this client asked. Erasing uses
        // up the request, so a second offer for it is ignored.
        const bool wasPending = projectState->pendingRemoteStreamRequestsBySlotID.value().contains(offer->slotID);
        projectState->pendingRemoteStreamRequestsBySlotID.mutate([&](auto& pending) { pending.erase(offer->slotID); });
        // An offer this client did not ask for is not answered.
        if (!wasPending)
            return;
        AgentProjectController::logger().info("Received WebRTC stream offer for project {}", projectID.rawValue());
        handleStreamOffer(offer->sdp, projectID, offer->slotID);
    } else if (const auto* candidate = std::get_if<Messages::StreamICECandidate>(&event.value)) {
        // The renderer exists only once handleStreamOffer has stored it. A candidate that arrives
        // before that, or after the stream was stopped, is logged and dropped.
        const auto& streams = projectState->remoteStreamsBySlotID.value();
        const auto found = streams.find(candidate->slotID);
        if (found == streams.end() || !found->second.renderer) {
            AgentProjectController::logger().error("Received ICE candidate but no renderer for project {}", projectID.rawValue());
            return;
        }
        detach(addCandidate(found->second.renderer, ICECandidate { candidate->candidate, candidate->sdpMLineIndex, candidate->sdpMid }),
            AgentProjectController::logger());
    } else if (const auto* ended = std::get_if<Messages::StreamEnded>(&event.value)) {
        AgentProjectController::logger().info("WebRTC stream ended for project {}", projectID.rawValue());
        // Must be read before the stop below, which erases the stream's entry.
        const bool hadStream = projectState->remoteStreamsBySlotID.value().contains(ended->slotID);
        // The only stop in this code that marks the slot as disconnected. The other callers pass
        // false, because they end the stream on purpose.
        stopRemoteStream(projectID, ended->slotID, true);
        const bool hasDeviceInfo = projectState->simulatorDeviceInfoBySlotID.value().contains(ended->slotID);
        // Asks again only for a stream this client really had, while the simulator subscription is
        // still held. A slot with device information is shown directly and needs no stream.
        if (hadStream && projectState->simulatorSubscription.value() && !hasDeviceInfo)
            scheduleStreamReconnect(*projectState, projectID, ended->slotID);
    }
}

// MARK: Slot bookkeeping

bool ProjectSimulatorSignaling::isSlotReady(const AgentProjectState& state, const PreviewSlotID& slotID)
{
    // Ready means a received snapshot, finished setup and a slot that has a device. Callers rely
    // on the first two before they reach into the preview group.
    const auto simulator = state.simulatorState();
    if (!simulator || !simulator->hasReceivedSnapshot || simulator->isSetupIncomplete)
        return false;
    const auto slot = simulator->previewGroup->slot(slotID);
    return slot && slot->hasDevice();
}

void ProjectSimulatorSignaling::resetSlot(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    eraseEntry(projectState->hasRenderedFirstFrameBySlotID, slotID);
    // The task is cancelled before its result is erased. An answer still under way then finds its
    // stop requested and doesn't put the information back.
    cancelSlotTask(projectState->deviceInfoTasksBySlotID, slotID);
    eraseEntry(projectState->simulatorDeviceInfoBySlotID, slotID);
    stopRemoteStream(projectID, slotID, false);
    // Has to follow stopRemoteStream, which writes an entry into this map even when it marks
    // nothing. Erased any earlier, the flag would come back and outlive the reset.
    eraseEntry(projectState->didDisconnectRemoteStreamAfterConnectionBySlotID, slotID);
}

void ProjectSimulatorSignaling::clearAllSlotStates(const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    for (const PreviewSlotID& slotID : projectState->trackedSlotIDs())
        resetSlot(projectID, slotID);
}

void ProjectSimulatorSignaling::startDeviceInfoTask(
    AgentProjectState& state, const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    // Leaves one task per slot: a newer request makes the older answer stale, and fetchDeviceInfo
    // discards that by its stop token.
    cancelSlotTask(state.deviceInfoTasksBySlotID, slotID);
    // The task holds the controller strongly, so the controller stays alive until the fetch ends.
    auto self = m_controller.shared_from_this();
    auto task = std::make_shared<TaskHandle>(
        [self, projectID, slotID](std::stop_token stop) { return fetchDeviceInfo(self, projectID, slotID, stop); });
    // While this entry exists, startRemoteStreamIfNeeded asks for no stream, since the answer may
    // show that the slot can be displayed directly.
    state.deviceInfoTasksBySlotID.mutate([&](auto& tasks) { tasks.insert_or_assign(slotID, std::move(task)); });
}

Task<> ProjectSimulatorSignaling::fetchDeviceInfo(
    std::shared_ptr<AgentProjectController> self, AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    auto client = self->m_client;
    // Lets startDeviceInfoTask store the handle first. Without this turn the body could erase its
    // entry before it was inserted, and the finished task would then block streams for the slot.
    co_await nextTurn(stop);
    auto info = co_await client->simulatorDeviceInfo(projectID, slotID, stop);
    // A replaced or reset task's answer is stale.
    if (stop.stop_requested())
        co_return;
    // Looked up again after the wait, because the project may have left the list or the slot may
    // have lost its device in the meantime.
    const auto projectState = self->projectList().state(projectID);
    if (!projectState || !isSlotReady(*projectState, slotID))
        co_return;
    // No answer also removes older information, so the slot changes from direct display to a
    // stream.
    if (info)
        projectState->simulatorDeviceInfoBySlotID.mutate([&](auto& infos) { infos.insert_or_assign(slotID, std::move(*info)); });
    else
        eraseEntry(projectState->simulatorDeviceInfoBySlotID, slotID);
    const bool hasInfo = projectState->simulatorDeviceInfoBySlotID.value().contains(slotID);
    // Must go before the stream is started below, because startRemoteStreamIfNeeded turns away a
    // slot whose information is still being fetched.
    eraseEntry(projectState->deviceInfoTasksBySlotID, slotID);
    // Stops the stream in both cases. With information the direct display takes over. Without it
    // the old entry has to go, or the start below would see a stream and do nothing.
    self->simulatorSignaling().stopRemoteStream(projectID, slotID, false);
    if (!hasInfo)
        self->simulatorSignaling().startRemoteStreamIfNeeded(projectID, slotID);
}

// MARK: Streams

void ProjectSimulatorSignaling::stopRemoteStream(const AgentProject::ID& projectID, const PreviewSlotID& slotID, bool markDisconnected)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    const auto& streams = projectState->remoteStreamsBySlotID.value();
    const auto found = streams.find(slotID);
    // Copied out of the map, so the renderer and its task stay usable after the entry is erased.
    std::optional<AgentProjectState::RemoteStreamState> stream;
    if (found != streams.end())
        stream = found->second;
    // Asked before the renderer is disconnected and its entry dropped.
    const bool hadConnected = stream && stream->renderer && stream->renderer->hasEverConnected().value();
    // With the request forgotten, an offer that arrives after this stop counts as not asked for
    // and goes unanswered.
    eraseEntry(projectState->pendingRemoteStreamRequestsBySlotID, slotID);
    // Cancelled before the disconnect, so output the disconnect may still produce is not forwarded
    // to the server.
    if (stream && stream->signalingTask)
        stream->signalingTask->cancel();
    if (stream && stream->renderer)
        stream->renderer->disconnect();
    eraseEntry(projectState->remoteStreamsBySlotID, slotID);
    // A reconnect still waiting out its delay is called off, so it can't bring back a stream that
    // was just stopped.
    cancelSlotTask(projectState->streamReconnectTasksBySlotID, slotID);
    const auto& flags = projectState->didDisconnectRemoteStreamAfterConnectionBySlotID.value();
    const auto previous = flags.find(slotID);
    // True when a marked end hits a stream that had connected, or a slot already flagged as lost.
    // If a connected stream ends and the next attempt ends before any offer arrives, the flag
    // stays true. An unmarked stop gives false whatever came before.
    const bool lost = markDisconnected && (hadConnected || (previous != flags.end() && previous->second));
    projectState->didDisconnectRemoteStreamAfterConnectionBySlotID.mutate([&](auto& entries) { entries.insert_or_assign(slotID, lost); });
}

Task<> ProjectSimulatorSignaling::stopRemoteStream(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    // The send below can outlast the caller's interest, and the local stop afterwards still needs
    // the controller.
    auto self = m_controller.shared_from_this();
    if (auto current = m_controller.connection.value()) {
        AppServerClientMessage request = AppServerClientMessage::StopSimulatorStream { projectID, slotID };
        // A failed send is logged and goes no further, so the local stream is stopped even if the
        // server never heard of it.
        co_await loggingFailure(
            current->send(std::move(request), stop), AgentProjectController::logger(), "Failed to stop simulator stream: {}");
    }
    self->simulatorSignaling().stopRemoteStream(projectID, slotID, false);
}

void ProjectSimulatorSignaling::startRemoteStreamIfNeeded(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    // The subscription is required because offers arrive through it. Readiness is checked here
    // too, since the next line uses the simulator state without testing it for null.
    if (!projectState || !projectState->simulatorSubscription.value() || !isSlotReady(*projectState, slotID))
        return;
    if (projectState->simulatorState()->previewGroup->isSlotLimited(slotID))
        return;
    // Three reasons not to ask: the device information is still being fetched, it is already here
    // and the slot is shown directly, or a stream exists. This lets callers run the check on any
    // event without starting a second stream.
    if (projectState->deviceInfoTasksBySlotID.value().contains(slotID) || projectState->simulatorDeviceInfoBySlotID.value().contains(slotID)
        || projectState->remoteStreamsBySlotID.value().contains(slotID))
        return;
    requestRemoteStream(projectID, slotID);
}

void ProjectSimulatorSignaling::requestRemoteStream(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState || projectState->remoteStreamsBySlotID.value().contains(slotID))
        return;
    // A request on its way holds off further ones until an offer arrives, the send fails or the
    // slot is stopped.
    if (projectState->pendingRemoteStreamRequestsBySlotID.value().contains(slotID))
        return;
    // Noted before the request is sent, because handleSimulatorEvent answers an offer only if it
    // finds this mark.
    projectState->pendingRemoteStreamRequestsBySlotID.mutate([&](auto& pending) { pending.insert(slotID); });
    AgentProjectController::logger().info("Requesting WebRTC simulator stream for project {}", projectID.rawValue());
    // The connection is the one of this moment and travels with the coroutine, while the
    // controller is held weakly and may end before the send does.
    detach(sendStreamRequest(m_controller.weak_from_this(), m_controller.connection.value(), projectID, slotID),
        AgentProjectController::logger());
}

Task<> ProjectSimulatorSignaling::sendStreamRequest(std::weak_ptr<AgentProjectController> controller,
    std::shared_ptr<AppServerConnection> connection, AgentProject::ID projectID, PreviewSlotID slotID)
{
    // Without a connection the slot stays pending until it is stopped or reset.
    if (!connection)
        co_return;
    AppServerClientMessage request = AppServerClientMessage::RequestSimulatorStream { projectID, slotID };
    // The result tells whether the message went out. A failure is logged and then undone below,
    // since a pending mark left behind would block later requests for the slot.
    const bool sent = co_await loggingFailure(
        connection->send(std::move(request)), AgentProjectController::logger(), "Failed to request simulator stream: {}");
    if (sent)
        co_return;
    // A later check may ask again.
    if (auto alive = controller.lock()) {
        // The state is looked up only now, as the project may have left the list during the send.
        if (auto projectState = alive->projectList().state(projectID))
            eraseEntry(projectState->pendingRemoteStreamRequestsBySlotID, slotID);
    }
}

void ProjectSimulatorSignaling::handleStreamOffer(std::string sdp, const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    // A new offer clears the mark of an earlier lost connection.
    projectState->didDisconnectRemoteStreamAfterConnectionBySlotID.mutate([&](auto& entries) { entries.insert_or_assign(slotID, false); });
    // A factory set on this object takes precedence; without one the default renderer is made.
    auto renderer = makeRemoteRenderer ? makeRemoteRenderer() : RemoteSimulatorRenderer::make();
    // A stream replaced by a new offer stops carrying its signalling.
    if (const auto found = projectState->remoteStreamsBySlotID.value().find(slotID);
        found != projectState->remoteStreamsBySlotID.value().end() && found->second.signalingTask)
        found->second.signalingTask->cancel();
    // Stored first without a signalling task. The entry must exist before the task is added to it
    // below, because at() throws for a missing slot.
    projectState->remoteStreamsBySlotID.mutate([&](auto& streams) {
        streams.insert_or_assign(slotID, AgentProjectState::RemoteStreamState { renderer, nullptr });
    });
    // The events are taken, and their forwarder is started, before the offer is handed over. The
    // answer that the offer brings about then already has a reader.
    auto events = std::make_shared<AsyncStream<ClientSignalingOutput>>(renderer->takeSignalingEvents());
    // The forwarder keeps the connection of this moment. Its answer and candidates go to the
    // server that sent the offer, even if the controller connects anew later.
    auto signaling
        = std::make_shared<TaskHandle>([events, current = m_controller.connection.value(), projectID, slotID](
                                           std::stop_token stop) { return forwardSignaling(events, current, projectID, slotID, stop); });
    projectState->remoteStreamsBySlotID.mutate([&](auto& streams) { streams.at(slotID).signalingTask = signaling; });
    // Handed over last and detached, once the slot's entry is complete, so candidates that follow
    // the offer find the renderer.
    detach(handOffer(renderer, std::move(sdp)), AgentProjectController::logger());
}

Task<> ProjectSimulatorSignaling::forwardSignaling(std::shared_ptr<AsyncStream<ClientSignalingOutput>> events,
    std::shared_ptr<AppServerConnection> connection, AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    while (auto output = co_await events->next(stop)) {
        // An output may already have been waiting when the stop came. It is dropped here instead
        // of being sent for a stream that has ended.
        if (stop.stop_requested())
            co_return;
        // Without a connection the events are still read to their end, but nothing is sent.
        if (!connection)
            continue;
        // One failed send does not end the stream's signalling.
        if (const auto* answer = std::get_if<ClientSignalingOutput::Answer>(&output->value)) {
            AppServerClientMessage message = AppServerClientMessage::SimulatorStreamAnswer { projectID, slotID, answer->description.sdp };
            co_await loggingFailure(
                connection->send(std::move(message), stop), AgentProjectController::logger(), "Failed to send stream answer: {}");
        } else if (const auto* ice = std::get_if<ClientSignalingOutput::IceCandidate>(&output->value)) {
            AppServerClientMessage message = AppServerClientMessage::SimulatorStreamICECandidate { projectID, slotID,
                ice->candidate.candidate, ice->candidate.sdpMLineIndex, ice->candidate.sdpMid };
            co_await loggingFailure(
                connection->send(std::move(message), stop), AgentProjectController::logger(), "Failed to send ICE candidate: {}");
        }
    }
}

void ProjectSimulatorSignaling::scheduleStreamReconnect(
    AgentProjectState& state, const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    AgentProjectController::logger().info("Re-requesting WebRTC stream after disconnect");
    // A newer end of the stream restarts the delay, so at most one reconnect waits per slot.
    cancelSlotTask(state.streamReconnectTasksBySlotID, slotID);
    // Held weakly, so the delay doesn't keep the controller alive. The clock is passed as a plain
    // pointer, since the wait itself must not reach into the controller, and it has to outlive the
    // wait.
    std::weak_ptr<AgentProjectController> weak = m_controller.weak_from_this();
    auto task = std::make_shared<TaskHandle>([weak, clock = m_controller.m_clock, projectID, slotID](
                                                 std::stop_token stop) { return reconnectStream(weak, clock, projectID, slotID, stop); });
    state.streamReconnectTasksBySlotID.mutate([&](auto& tasks) { tasks.insert_or_assign(slotID, std::move(task)); });
}

Task<> ProjectSimulatorSignaling::reconnectStream(
    std::weak_ptr<AgentProjectController> controller, Clock* clock, AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    co_await sleep(streamReconnectDelay, stop, *clock);
    // A reconnect cancelled during the delay must not ask for a stream. The start below then
    // checks everything again, because the slot may have changed within that second.
    if (stop.stop_requested())
        co_return;
    // The entry stays: the next stop of the stream or a newer reconnect replaces it.
    if (auto alive = controller.lock())
        alive->simulatorSignaling().startRemoteStreamIfNeeded(projectID, slotID);
}

// MARK: Preview-group events

void ProjectSimulatorSignaling::handlePreviewGroupEvent(const PreviewGroupEvent& event, const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    if (const auto* removed = std::get_if<PreviewGroupEvent::SlotRemoved>(&event.value)) {
        resetSlot(projectID, removed->slotID);
    } else if (const auto* runnable = std::get_if<PreviewGroupEvent::RunnableSlotIDsChanged>(&event.value)) {
        // Only the listed slots are looked at, each getting the full check of
        // startRemoteStreamIfNeeded. A slot missing from the list is not stopped here.
        for (const PreviewSlotID& slotID : runnable->runnableSlotIDs)
            startRemoteStreamIfNeeded(projectID, slotID);
    } else if (const auto* slotEvent = std::get_if<PreviewGroupEvent::SlotEvent>(&event.value)) {
        const PreviewSlotID& slotID = slotEvent->slotID;
        if (const auto* status = std::get_if<PreviewSlotEvent::StatusChanged>(&slotEvent->event.value)) {
            // A slot limited by the budget loses its stream without being marked as disconnected,
            // so no reconnect is scheduled. Any other status is taken as a chance to start one,
            // and the start decides whether the slot is ready.
            if (status->status.statusCase() == RunStatus::Case::limitedByBudget)
                stopRemoteStream(projectID, slotID, false);
            else
                startRemoteStreamIfNeeded(projectID, slotID);
        } else if (std::holds_alternative<PreviewSlotEvent::DeviceAcquired>(slotEvent->event.value)) {
            // A new device has not drawn anything yet, so a true left by the slot's previous
            // device must not carry over.
            projectState->hasRenderedFirstFrameBySlotID.mutate([&](auto& flags) { flags.insert_or_assign(slotID, false); });
            // The information comes first. The stream is considered only when fetchDeviceInfo ends
            // without any.
            startDeviceInfoTask(*projectState, projectID, slotID);
        } else if (std::holds_alternative<PreviewSlotEvent::DeviceReleased>(slotEvent->event.value)) {
            resetSlot(projectID, slotID);
        }
    }
}

void ProjectSimulatorSignaling::noteFirstFrameRendered(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    // The local flag is set at once and doesn't wait for the server. The message goes out with
    // each call, whether or not the flag was already true.
    projectState->hasRenderedFirstFrameBySlotID.mutate([&](auto& flags) { flags.insert_or_assign(slotID, true); });
    m_controller.startFireAndForgetRequest(slotMessage<AppServerClientMessage::SimulatorHandleFirstFrame>(projectID, slotID));
}

// MARK: Slot commands

void ProjectSimulatorSignaling::simulatorRun(const AgentProject::ID& projectID)
{
    // Carries only the project, so unlike the commands below it picks no slot.
    m_controller.startReportedRequest(AppServerClientMessage::SimulatorRun { projectID });
}

void ProjectSimulatorSignaling::simulatorToggleAppearance(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    // The message names no target appearance, so the outcome depends on what the slot shows when
    // the command arrives. The keyboard and contrast toggles work alike.
    m_controller.startReportedRequest(slotMessage<AppServerClientMessage::SimulatorToggleAppearance>(projectID, slotID));
}

void ProjectSimulatorSignaling::simulatorRotate(const AgentProject::ID& projectID, const PreviewSlotID& slotID, RotationDirection direction)
{
    // Built by hand because slotMessage has no room for the direction.
    m_controller.startReportedRequest(AppServerClientMessage::SimulatorRotate { projectID, slotID, direction });
}

void ProjectSimulatorSignaling::simulatorToggleKeyboard(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_controller.startReportedRequest(slotMessage<AppServerClientMessage::SimulatorToggleKeyboard>(projectID, slotID));
}

void ProjectSimulatorSignaling::simulatorSetContentSizeCategory(
    const AgentProject::ID& projectID, const PreviewSlotID& slotID, ContentSizeCategory category)
{
    // Sets a given size and doesn't step from the current one, so sending the same category twice
    // asks for the same result.
    m_controller.startReportedRequest(AppServerClientMessage::SimulatorSetContentSizeCategory { projectID, slotID, category });
}

void ProjectSimulatorSignaling::simulatorToggleIncreaseContrast(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_controller.startReportedRequest(slotMessage<AppServerClientMessage::SimulatorToggleIncreaseContrast>(projectID, slotID));
}

void ProjectSimulatorSignaling::simulatorGoHome(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_controller.startReportedRequest(slotMessage<AppServerClientMessage::SimulatorGoHome>(projectID, slotID));
}

void ProjectSimulatorSignaling::simulatorLock(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_controller.startReportedRequest(slotMessage<AppServerClientMessage::SimulatorLock>(projectID, slotID));
}

void ProjectSimulatorSignaling::simulatorActivateSiri(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_controller.startReportedRequest(slotMessage<AppServerClientMessage::SimulatorActivateSiri>(projectID, slotID));
}

void ProjectSimulatorSignaling::simulatorPressSideButton(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_controller.startReportedRequest(slotMessage<AppServerClientMessage::SimulatorPressSideButton>(projectID, slotID));
}

void ProjectSimulatorSignaling::simulatorPressActionButton(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_controller.startReportedRequest(slotMessage<AppServerClientMessage::SimulatorPressActionButton>(projectID, slotID));
}

void ProjectSimulatorSignaling::simulatorOpenAppSwitcher(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_controller.startReportedRequest(slotMessage<AppServerClientMessage::SimulatorOpenAppSwitcher>(projectID, slotID));
}

// The send itself never blocks the main thread, so it goes out from there like the others.
void ProjectSimulatorSignaling::simulatorActivateSlot(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_controller.startReportedRequest(slotMessage<AppServerClientMessage::SimulatorActivateSlot>(projectID, slotID));
}

// MARK: Orderings

std::vector<PreviewSlotID> ProjectSimulatorSignaling::orderedSlotIDs(std::vector<PreviewSlotID> slotIDs)
{
    // Normalizing makes equal text compare equal however it is encoded: é as one character or as e
    // with a combining accent gives the same key. UCS-4 orders by code point, so U+FF5E comes
    // before U+1F600, whereas in UTF-16 the latter's surrogate 0xD83D would sort first.
    const auto key
        = [](const PreviewSlotID& id) { return QString::fromStdString(id.rawValue).normalized(QString::NormalizationForm_C).toUcs4(); };
    // Compares character by character, not by number, so slot10 comes before slot2. IDs with the
    // same key keep their given order because the sort is stable.
    std::stable_sort(slotIDs.begin(), slotIDs.end(), [&](const PreviewSlotID& a, const PreviewSlotID& b) { return key(a) < key(b); });
    return slotIDs;
}

} // namespace vorlix
