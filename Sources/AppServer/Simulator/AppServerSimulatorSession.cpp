/*
 * Runs the app preview of one project while somebody watches it and turns controller events and
 * stream signaling into messages for the subscribers. ensureController makes the controller, keeps
 * its event stream and wires auto-run; startEventPipe then forwards the events, and
 * ensureSignalingTask does the same for a slot's stream. When the subscriber count falls to zero,
 * a delayed task asks SimulatorSessions to release the previews. The tasks hold this object by
 * shared pointer, so it must be owned by one, and they are cancelled through the handles in its
 * fields.
 */
#include "AppServer/Simulator/AppServerSimulatorSession.h"

#include "AppServer/Ports/SimulatorProjects.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "BuildPipeline/Run/RunTargetOption.h"
#include "Simulator/Models/SimulatorHostEvent.h"
#include "Streaming/Host/WebRTCStreamSession.h"

#include <algorithm>
#include <utility>

namespace vorlix {

AppServerSimulatorSession::AppServerSimulatorSession(AgentProject::ID projectID, std::filesystem::path projectURL)
    : projectID(std::move(projectID))
    , projectURL(std::move(projectURL))
{ }

AppServerSimulatorSession::~AppServerSimulatorSession()
{
    // After the teardown in AppServerProjectSession's destructor this finds everything already
    // empty. That earlier call matters: a running task holds a shared pointer to this object, so
    // this destructor cannot run while such a task lives.
    tearDown();
}

const Logger& AppServerSimulatorSession::logger()
{
    static const Logger logger("VorlixAppServer", "SimulatorEngine");
    return logger;
}

PreviewGroupSnapshot AppServerSimulatorSession::previewGroupSnapshot() const
{
    if (!previewController)
        return PreviewGroupState().snapshot();
    return previewController->state().snapshot();
}

std::vector<Device> AppServerSimulatorSession::slotDevices() const
{
    std::vector<Device> devices;
    if (!previewController)
        return devices;
    // The result can be shorter than the slot list, so its indexes are not slot positions: with
    // devices in the first and third of three slots it has two entries.
    for (const PreviewSlotID& id : previewController->slotIDs()) {
        if (auto slotDevice = previewController->device(id))
            devices.push_back(std::move(*slotDevice));
    }
    return devices;
}

std::vector<Device> AppServerSimulatorSession::addSubscriber()
{
    ++subscriberCount;
    if (releaseGracePeriodTask) {
        releaseGracePeriodTask->cancel();
        releaseGracePeriodTask.reset();
    }
    return slotDevices();
}

std::vector<Device> AppServerSimulatorSession::removeSubscriber(QPointer<SimulatorSessions> sessions)
{
    // With 3 subscribers the count drops to 2 and nothing else happens. With 1 or 0 the code below
    // runs, so an extra removal cannot make the count negative but does start the wait again.
    if (subscriberCount > 1) {
        --subscriberCount;
        return {};
    }
    subscriberCount = 0;
    std::vector<Device> devices = slotDevices();
    if (releaseGracePeriodTask)
        releaseGracePeriodTask->cancel();
    // The task keeps this session alive during the wait but holds the sessions only weakly. The
    // old task was cancelled above, so at most one release is pending.
    releaseGracePeriodTask = std::make_shared<TaskHandle>(
        [sessions, self = shared_from_this()](std::stop_token stop) { return releaseAfterGracePeriod(sessions, self, stop); });
    return devices;
}

Task<> AppServerSimulatorSession::releaseAfterGracePeriod(
    QPointer<SimulatorSessions> sessions, std::shared_ptr<AppServerSimulatorSession> self, std::stop_token stop)
{
    try {
        co_await sleep(releaseGracePeriod, stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            co_return;
        throw;
    }
    if (stop.stop_requested() || !sessions)
        co_return;
    // Kept until the release has run: dropping the handle would stop this very task.
    const std::shared_ptr<TaskHandle> running = std::move(self->releaseGracePeriodTask);
    // With the field empty, detachPreviewController no longer sees a grace period and can give out
    // the controller, provided there is still no subscriber.
    self->releaseGracePeriodTask.reset();
    const AgentProject::ID projectID = self->projectID;
    co_await sessions->releaseSimulatorSession(projectID, stop);
    if (!sessions)
        co_return;
    co_await sessions->operations().resumeBudgetLimitedSlots(stop);
    if (!sessions)
        co_return;
    co_await sessions->projects().releaseProjectSessionIfUnused(projectID, stop);
}

std::shared_ptr<AppServerSimulatorSession::Controller> AppServerSimulatorSession::detachPreviewController()
{
    // The checked way to take the controller. A subscriber who joins while a release is already
    // under way makes the count 1, and the controller stays.
    if (subscriberCount != 0 || releaseGracePeriodTask)
        return nullptr;
    return takePreviewController();
}

std::shared_ptr<AppServerSimulatorSession::Controller> AppServerSimulatorSession::takePreviewController()
{
    // The pipe and the resume task work on the controller, so they are cancelled before it leaves.
    // The slots' streams are not touched here, unlike in tearDown.
    if (eventPipeTask)
        eventPipeTask->cancel();
    eventPipeTask.reset();
    if (resumeAllSlotsTask)
        resumeAllSlotsTask->cancel();
    resumeAllSlotsTask.reset();
    auto controller = std::move(previewController);
    previewController.reset();
    previewEventStream.reset();
    if (autoRunContinuation) {
        autoRunContinuation->finish();
        autoRunContinuation.reset();
    }
    return controller;
}

void AppServerSimulatorSession::tearDown()
{
    // Dropping the handles as well as cancelling them breaks the cycle in which the session owns a
    // handle whose task holds the session.
    for (auto* task : { &releaseGracePeriodTask, &eventPipeTask, &resumeAllSlotsTask }) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    for (auto& [slotID, stream] : activeStreamsBySlotID) {
        stream.frameConsumer.cancel();
        // The signaling pump reads from the stream session, so it is cancelled before that session
        // is shut down.
        if (stream.signalingTask)
            stream.signalingTask->cancel();
        stream.session->shutdown();
    }
    activeStreamsBySlotID.clear();
    if (autoRunContinuation)
        autoRunContinuation->finish();
    autoRunContinuation.reset();
    previewEventStream.reset();
    previewController.reset();
}

// MARK: The controller and its auto-run

std::shared_ptr<AppServerSimulatorSession::Controller> AppServerSimulatorSession::makeController(
    const BuildSettings::Source& source, EmbeddedDevicePool& pool)
{
    Device::Family family = Device::Family::iphone;
    if (const auto* imported = std::get_if<BuildSettings::Source::Imported>(&source.value))
        family = primaryDeviceFamily(supportedPlatforms(imported->project));
    // The slots follow the preview targets once the auto-run source names the folder.
    return std::make_shared<Controller>(nullptr, EmbeddedRunDestination(pool, EmbeddedDevicePool::deviceSetPath(), family));
}

std::shared_ptr<AppServerSimulatorSession::Controller> AppServerSimulatorSession::ensureController(
    std::optional<BuildProject> buildProject, const BuildSettings::Source& source, EmbeddedDevicePool& pool)
{
    // An existing controller is kept even when the source differs from the one it was made for.
    // Source and build project then matter only if auto-run must be wired again.
    if (previewController) {
        if (!autoRunContinuation)
            wireAutoRun(*previewController, source, std::move(buildProject));
        return previewController;
    }
    previewController = makeController(source, pool);
    previewEventStream = std::make_shared<AsyncStream<PreviewGroupEvent>>(std::move(previewController->events()));
    wireAutoRun(*previewController, source, std::move(buildProject));
    return previewController;
}

void AppServerSimulatorSession::wireAutoRun(
    Controller& controller, const BuildSettings::Source& source, std::optional<BuildProject> buildProject)
{
    // The old source is taken away first, so the controller has given it up before its stream is
    // finished below.
    controller.setAutoRunSource(std::nullopt, std::nullopt);
    auto [changes, continuation] = AsyncStream<AutoRunChange>::makeStream();
    if (autoRunContinuation)
        autoRunContinuation->finish();
    autoRunContinuation = continuation;
    // The controller asks for its changes once per installed source.
    auto stream = std::make_shared<std::optional<AsyncStream<AutoRunChange>>>(std::move(changes));
    std::filesystem::path folder = projectURL;
    // The first lambda resolves the build source anew from the folder at each call; the second
    // hands out the stream of changes. The optional sits behind a shared pointer, so copies of the
    // lambda share one stream and cannot hand it out twice.
    LocalProjectAutoRunSource local(
        LocalProjectAutoRunSource::ID::of(&controller), folder, source,
        [folder]() { return SimulatorSessions::resolveBuildSource(folder); },
        [stream]() {
            // A later call gets a stream whose continuation is dropped at once, because the real
            // one was moved out by the first call.
            if (!*stream)
                return AsyncStream<AutoRunChange>::makeStream().first;
            auto taken = std::move(**stream);
            stream->reset();
            return taken;
        });
    controller.setAutoRunSource(AutoRunSource(std::move(local)), std::move(buildProject));
}

void AppServerSimulatorSession::refreshCachedPlatforms(const std::optional<SupportedPlatforms>& detected)
{
    if (detected && detected->hasAnyPlatform())
        cachedPlatforms = *detected;
}

// MARK: The event pipe

std::shared_ptr<AsyncStream<PreviewGroupEvent>> AppServerSimulatorSession::previewEvents() const
{
    return previewController ? previewEventStream : nullptr;
}

void AppServerSimulatorSession::startEventPipe(QPointer<SimulatorSessions> sessions)
{
    auto events = previewEvents();
    if (!events)
        return;
    if (eventPipeTask)
        eventPipeTask->cancel();
    eventPipeTask = std::make_shared<TaskHandle>(
        [sessions, self = shared_from_this(), events](std::stop_token stop) { return forwardEvents(sessions, self, events, stop); });
}

namespace {

// The slot whose stream a slot event ends before it is forwarded: the slot lost its device,
// got another, or waits for the budget.
std::optional<PreviewSlotID> slotLosingItsStream(const PreviewGroupEvent& event)
{
    const auto* slotEvent = event.as<PreviewGroupEvent::SlotEvent>();
    if (!slotEvent)
        return std::nullopt;
    if (slotEvent->event.as<PreviewSlotEvent::DeviceAcquired>() || slotEvent->event.as<PreviewSlotEvent::DeviceReleased>())
        return slotEvent->slotID;
    if (const auto* changed = slotEvent->event.as<PreviewSlotEvent::StatusChanged>();
        changed && changed->status.statusCase() == RunStatus::Case::limitedByBudget)
        return slotEvent->slotID;
    return std::nullopt;
}

} // namespace

// Reads events until the stream ends or a stop is requested, and handles them one at a time. If
// the sessions go, events are still read but have no effect.
Task<> AppServerSimulatorSession::forwardEvents(QPointer<SimulatorSessions> sessions, std::shared_ptr<AppServerSimulatorSession> self,
    std::shared_ptr<AsyncStream<PreviewGroupEvent>> events, std::stop_token stop)
{
    while (auto event = co_await events->next(stop)) {
        if (stop.stop_requested())
            co_return;
        if (const auto slotID = slotLosingItsStream(*event); slotID && sessions)
            sessions->stopSlotStream(*self, *slotID);
        if (sessions)
            sessions->operations().broadcastSimulator(SimulatorServerMessages::Value(*event), self->projectID);
        // A newly acquired device may change what the budget allows, so the waiting slots are
        // tried again. Later events are held back until that is done.
        if (const auto* slotEvent = event->as<PreviewGroupEvent::SlotEvent>();
            slotEvent && slotEvent->event.as<PreviewSlotEvent::DeviceAcquired>() && sessions)
            co_await sessions->operations().resumeBudgetLimitedSlots(stop);
        // The sessions are tested again because of the await above. A removal is broadcast first
        // and its stream stopped afterwards, the reverse of a lost device.
        if (const auto* removed = event->as<PreviewGroupEvent::SlotRemoved>(); removed && sessions)
            sessions->stopSlotStream(*self, removed->slotID);
    }
}

// MARK: Slots

std::optional<Device> AppServerSimulatorSession::device(const PreviewSlotID& slotID) const
{
    return previewController ? previewController->device(slotID) : std::nullopt;
}

std::optional<AppServerSimulatorDeviceInfo> AppServerSimulatorSession::deviceInfo(const PreviewSlotID& slotID) const
{
    // A device is found only when there is a controller, so the return below can use
    // previewController without its own test.
    auto slotDevice = device(slotID);
    if (!slotDevice)
        return std::nullopt;
    return DeviceInfo { std::move(*slotDevice), previewController->bezelImage(slotID), previewController->bezelPath(slotID) };
}

std::optional<Device> AppServerSimulatorSession::runningPreviewDevice() const
{
    // With a watch in the first slot and an iPhone in the second, the iPhone is the answer; with
    // watches alone there is none.
    for (const Device& slotDevice : slotDevices()) {
        if (slotDevice.family != Device::Family::watch)
            return slotDevice;
    }
    return std::nullopt;
}

std::optional<NavigateHomeAction> AppServerSimulatorSession::homeButtonAction(const PreviewSlotID& slotID) const
{
    const auto slotDevice = device(slotID);
    if (!slotDevice || !slotDevice->isEmbedded)
        return std::nullopt;
    return navigateHomeAction(*slotDevice);
}

// MARK: Streams

std::optional<AppServerSimulatorSession::ActiveStreamState> AppServerSimulatorSession::takeStream(const PreviewSlotID& slotID)
{
    const auto found = activeStreamsBySlotID.find(slotID);
    if (found == activeStreamsBySlotID.end())
        return std::nullopt;
    // Moved out before the erase destroys the entry. Nothing is cancelled here; ending the stream
    // is left to whoever takes it.
    ActiveStreamState stream = std::move(found->second);
    activeStreamsBySlotID.erase(found);
    return stream;
}

std::shared_ptr<SimulatorInputSink> AppServerSimulatorSession::inputSink(const PreviewSlotID& slotID) const
{
    const auto found = activeStreamsBySlotID.find(slotID);
    return found == activeStreamsBySlotID.end() ? nullptr : found->second.inputSink;
}

void AppServerSimulatorSession::removeStreamConnection(const PreviewSlotID& slotID, const std::string& key)
{
    // Forgets the viewer, not the stream: an entry whose last viewer left stays with an empty map.
    // An unknown slot or key changes nothing.
    if (const auto found = activeStreamsBySlotID.find(slotID); found != activeStreamsBySlotID.end())
        found->second.connectionMap.erase(key);
}

void AppServerSimulatorSession::removeStreamConnections(const std::vector<std::string>& keys, const PreviewSlotID& slotID)
{
    for (const std::string& key : keys)
        removeStreamConnection(slotID, key);
}

std::vector<PreviewSlotID> AppServerSimulatorSession::activeStreamSlotIDs() const
{
    std::vector<PreviewSlotID> slotIDs;
    for (const auto& [slotID, stream] : activeStreamsBySlotID)
        slotIDs.push_back(slotID);
    std::ranges::sort(slotIDs, [](const PreviewSlotID& a, const PreviewSlotID& b) { return a.rawValue < b.rawValue; });
    return slotIDs;
}

void AppServerSimulatorSession::ensureSignalingTask(const PreviewSlotID& slotID, QPointer<SimulatorSessions> sessions)
{
    const auto found = activeStreamsBySlotID.find(slotID);
    if (found == activeStreamsBySlotID.end() || found->second.signalingTask)
        return;
    // The stream session is captured on its own, so the pump can still read it after the slot's
    // entry has been taken out.
    found->second.signalingTask
        = std::make_shared<TaskHandle>([sessions, self = shared_from_this(), session = found->second.session, slotID](
                                           std::stop_token stop) { return pumpSignaling(sessions, self, session, slotID, stop); });
}

void AppServerSimulatorSession::markFirstFrameIfNeeded(const PreviewSlotID& slotID)
{
    if (!previewController)
        return;
    const auto slot = previewController->slot(slotID);
    // The event is sent only once the boot wait is over, and no longer once the slot has a
    // rendered frame recorded.
    if (slot && !slot->isWaitingForBoot && !slot->hasRenderedFrame)
        previewController->handle(SimulatorHostEvent { SimulatorHostEvent::Kind::firstFrame }, slotID);
}

Task<> AppServerSimulatorSession::pumpSignaling(QPointer<SimulatorSessions> sessions, std::shared_ptr<AppServerSimulatorSession> self,
    std::shared_ptr<WebRTCStreamSession> session, PreviewSlotID slotID, std::stop_token stop)
{
    while (auto output = co_await session->signalingEvents().next(stop)) {
        // One test per output is enough: nothing suspends before pushCurrentFrame, and after that
        // await the sessions are not used until the next pass tests them.
        if (stop.stop_requested() || !sessions)
            co_return;
        const auto stream = self->activeStreamsBySlotID.find(slotID);
        if (stream == self->activeStreamsBySlotID.end())
            continue;
        const auto viewer = stream->second.connectionMap.find(output->connectionID);
        if (viewer == stream->second.connectionMap.end())
            continue;
        // Copied because removeStreamConnection below erases the map entry while the StreamEnded
        // message still needs both identifiers.
        const StreamViewer to = viewer->second;
        const std::string key = output->connectionID;
        if (const auto* offer = std::get_if<StreamSignalingOutput::Offer>(&output->event.value)) {
            sessions->sendSimulatorMessage(to.connectionID, to.subscriptionID, SimulatorServerMessages::StreamOffer { slotID, offer->sdp });
        } else if (const auto* candidate = std::get_if<StreamSignalingOutput::IceCandidate>(&output->event.value)) {
            sessions->sendSimulatorMessage(to.connectionID, to.subscriptionID,
                SimulatorServerMessages::StreamICECandidate { slotID, candidate->candidate, candidate->sdpMLineIndex, candidate->sdpMid });
        } else if (std::holds_alternative<StreamSignalingOutput::PeerConnected>(output->event.value)) {
            co_await sessions->pushCurrentFrame(self, slotID, session, stop);
        } else {
            // Any other kind of output counts as the end of this peer. Its viewer is forgotten and
            // told first; the stream itself stops only when the session reports no peers.
            self->removeStreamConnection(slotID, key);
            sessions->sendSimulatorMessage(to.connectionID, to.subscriptionID, SimulatorServerMessages::StreamEnded { slotID });
            if (session->peerCount() == 0)
                sessions->stopSlotStream(*self, slotID);
        }
    }
}

} // namespace vorlix
