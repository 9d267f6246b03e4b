/*
 * Derives what the rest of the program reads about a project from its live subscriptions and the
 * states saved from earlier ones. Content, transcript and simulator share one rule: a saved state
 * stands in until the live subscription has its snapshot, and without a subscription there is no
 * state at all. The preview queries build on the simulator state through readyGroupState, which
 * gives out the shared group only after a snapshot and a completed setup. Methods that change the
 * preview group reach it the same way, through the shared pointer inside a copied state.
 */
#include "ProjectClient/Controller/AgentProjectState.h"

#include "BuildPipeline/Preview/BezelPathText.h"

namespace vorlix {

namespace {

// The live state once it has its snapshot; before that the saved one, else the live one.
template<class R, class State>
const State* effectiveStateInPlace(const std::shared_ptr<Subscription<R>>& live, const std::optional<State>& saved)
{
    // A saved state alone is not shown; it only bridges the time until a live subscription has its
    // snapshot.
    if (!live)
        return nullptr;
    if (live->state().hasReceivedSnapshot || !saved)
        return &live->state();
    // The pointer leads into the saved field itself, so it holds only until that field is changed.
    return &*saved;
}

// Same choice as above, but copied, so the result outlives later changes of the subscription.
template<class R, class State>
std::optional<State> effectiveState(const std::shared_ptr<Subscription<R>>& live, const std::optional<State>& saved)
{
    if (const auto* state = effectiveStateInPlace(live, saved))
        return *state;
    return std::nullopt;
}

template<class Map>
void insertKeys(std::set<PreviewSlotID>& into, const Map& map)
{
    for (const auto& entry : map)
        into.insert(entry.first);
}

} // namespace

std::optional<AgentProjectState::ContentState> AgentProjectState::projectContentState() const
{
    return effectiveState(projectContentSubscription.value(), previousProjectContentState.value());
}

// Avoids copying the whole content. The pointer is borrowed from the subscription or the saved
// state, so it should not be kept across a suspension or a change of either.
const AgentProjectState::ContentState* AgentProjectState::projectContentStateInPlace() const
{
    return effectiveStateInPlace(projectContentSubscription.value(), previousProjectContentState.value());
}

// The project's content decides first, then the value from the project list. With neither, the
// default has only the first of the four flags set.
SupportedPlatforms AgentProjectState::supportedPlatforms() const
{
    if (const auto content = projectContentState(); content && content->supportedPlatforms)
        return *content->supportedPlatforms;
    if (const auto& listed = listSupportedPlatforms.value())
        return *listed;
    return SupportedPlatforms(true, false, false, false);
}

std::optional<std::int64_t> AgentProjectState::buildConfigurationRevision() const
{
    const auto content = projectContentState();
    return content ? std::optional(content->buildConfigurationRevision) : std::nullopt;
}

// Without a content state nothing counts as being sent.
bool AgentProjectState::isSendInProgress() const
{
    const auto content = projectContentState();
    return content && content->sendState != AppServerSendState::idle;
}

std::optional<bool> AgentProjectState::hasProjectFile() const
{
    const auto content = projectContentState();
    // Unknown is kept apart from no: until a snapshot has come the answer is nullopt, not false.
    if (!content || !content->hasReceivedSnapshot)
        return std::nullopt;
    for (const auto& entry : content->fileEntries) {
        // Only entries at the top level count, so "Demo.xcodeproj" is found but
        // "App/Demo.xcodeproj" is not.
        if (entry.path.parent())
            continue;
        // The two Xcode bundles are directories, so a plain file with such an extension does not
        // match. "Project.json" must in turn be a file with exactly this name.
        if (entry.isDirectory) {
            const auto extension = entry.path.extension();
            if (extension == "xcodeproj" || extension == "xcworkspace")
                return true;
        } else if (entry.path.rawValue() == "Project.json") {
            return true;
        }
    }
    return false;
}

std::optional<AgentProjectState::TranscriptState> AgentProjectState::transcriptState() const
{
    const auto& live = transcriptSubscription.value();
    if (!live)
        return std::nullopt;
    const auto& saved = previousTranscriptState.value();
    if (live->state().hasReceivedSnapshot || !saved)
        return live->state();
    // The saved transcript is shown, but the two pending conversation fields come from the live
    // state, so a change to them is visible before the snapshot arrives.
    auto shown = *saved;
    shown.pendingActiveConversationID = live->state().pendingActiveConversationID;
    shown.hasPendingActiveConversationIDClear = live->state().hasPendingActiveConversationIDClear;
    return shown;
}

bool AgentProjectState::hasMoreTranscriptHistory() const
{
    const auto& live = transcriptSubscription.value();
    if (!live)
        return false;
    const auto& saved = previousTranscriptState.value();
    // Makes the same choice as transcriptState without copying a transcript for one flag.
    return live->state().hasReceivedSnapshot || !saved ? live->state().hasMoreHistory : saved->hasMoreHistory;
}

// An agent error from the live transcript goes before the transport error. The saved transcript is
// not asked, so an error from an earlier subscription does not return.
std::optional<std::string> AgentProjectState::currentError() const
{
    if (const auto& live = transcriptSubscription.value(); live && live->state().agentError)
        return live->state().agentError;
    return transportError.value();
}

bool AgentProjectState::insufficientCredits() const
{
    const auto& live = transcriptSubscription.value();
    return live && live->state().insufficientCredits;
}

// Read from the live state only, so a request saved from an earlier subscription is not offered
// again.
std::optional<ToolPermissionRequest> AgentProjectState::pendingPermissionRequest() const
{
    const auto& live = transcriptSubscription.value();
    return live ? live->state().pendingPermissionRequest : std::nullopt;
}

std::optional<std::string> AgentProjectState::pendingASCSetupRequestID() const
{
    const auto& live = transcriptSubscription.value();
    return live ? live->state().pendingASCSetupRequestID : std::nullopt;
}

std::optional<AgentProjectState::SimulatorState> AgentProjectState::simulatorState() const
{
    return effectiveState(simulatorSubscription.value(), previousSimulatorState.value());
}

bool AgentProjectState::isSimulatorSetupIncomplete() const
{
    const auto simulator = simulatorState();
    return simulator && simulator->isSetupIncomplete;
}

// Returns a snapshot by value, which does not follow later events; readyGroupState gives the group
// itself under the same conditions.
std::optional<PreviewGroupSnapshot> AgentProjectState::readyPreviewGroup() const
{
    const auto simulator = simulatorState();
    if (!simulator || !simulator->hasReceivedSnapshot || simulator->isSetupIncomplete)
        return std::nullopt;
    return simulator->previewGroup->snapshot();
}

// The simulator state is a copy, but its group is a shared pointer, so callers read and change the
// same group that the state holds.
std::shared_ptr<PreviewGroupState> AgentProjectState::readyGroupState() const
{
    const auto simulator = simulatorState();
    if (!simulator || !simulator->hasReceivedSnapshot || simulator->isSetupIncomplete)
        return nullptr;
    return simulator->previewGroup;
}

// An absent identifier and a group that is not ready both give nullopt, so the slot queries below
// need only one check.
std::optional<PreviewSlotSnapshot> AgentProjectState::slotSnapshot(const std::optional<PreviewSlotID>& slotID) const
{
    const auto group = readyGroupState();
    if (!group || !slotID)
        return std::nullopt;
    return group->slot(*slotID);
}

bool AgentProjectState::isSlotLimited(const PreviewSlotID& slotID) const
{
    const auto group = readyGroupState();
    return group && group->isSlotLimited(slotID);
}

std::optional<std::string> AgentProjectState::slotErrorMessage(const std::optional<PreviewSlotID>& slotID) const
{
    const auto slot = slotSnapshot(slotID);
    return slot ? slot->status.errorMessage() : std::nullopt;
}

DeviceOrientation AgentProjectState::deviceOrientation(const std::optional<PreviewSlotID>& slotID) const
{
    const auto slot = slotSnapshot(slotID);
    return slot ? slot->deviceOrientation : DeviceOrientation::portrait;
}

// Three things may be missing, the slot, its device descriptor and the radius itself, and each of
// them gives nullopt.
std::optional<double> AgentProjectState::screenCornerRadius(const std::optional<PreviewSlotID>& slotID) const
{
    const auto slot = slotSnapshot(slotID);
    return slot && slot->deviceDescriptor ? slot->deviceDescriptor->screenCornerRadius : std::nullopt;
}

std::optional<double> AgentProjectState::screenAspectRatio(const std::optional<PreviewSlotID>& slotID) const
{
    const auto slot = slotSnapshot(slotID);
    return slot && slot->deviceDescriptor ? slot->deviceDescriptor->screenAspectRatio : std::nullopt;
}

// The path is parsed from its text on each call and is not kept here.
std::optional<QPainterPath> AgentProjectState::screenBezelPath(const std::optional<PreviewSlotID>& slotID) const
{
    const auto slot = slotSnapshot(slotID);
    if (!slot || !slot->deviceDescriptor || !slot->deviceDescriptor->screenBezelPath)
        return std::nullopt;
    return bezelPathFromText(*slot->deviceDescriptor->screenBezelPath);
}

// The slot's own loading information comes first. Without it, a slot with known device info and no
// rendered frame yet is reported as starting, which covers the gap until the first picture.
std::optional<SimulatorLoadingInfo> AgentProjectState::loadingInfo(const std::optional<PreviewSlotID>& slotID) const
{
    if (!slotID)
        return std::nullopt;
    if (const auto slot = slotSnapshot(slotID); slot && slot->loadingInfo())
        return slot->loadingInfo();
    if (!simulatorDeviceInfoBySlotID.value().contains(*slotID))
        return std::nullopt;
    const auto& flags = hasRenderedFirstFrameBySlotID.value();
    const auto found = flags.find(*slotID);
    // A missing flag counts like false: the first frame has not been rendered.
    if (found != flags.end() && found->second)
        return std::nullopt;
    return SimulatorLoadingInfo { "Starting\u2026", std::nullopt, std::nullopt };
}

// A running status is not enough. If device info is known but no frame has been rendered,
// loadingInfo still reports starting and the answer is false.
bool AgentProjectState::isSlotPresentingApp(const std::optional<PreviewSlotID>& slotID) const
{
    const auto slot = slotSnapshot(slotID);
    return slot && slot->status.isRunning() && !loadingInfo(slotID);
}

void AgentProjectState::applyLocalHostError(const PreviewSlotID& slotID, const SimulatorHostError& error)
{
    // A cancelled operation is not a failure to show, so the slot keeps its status.
    if (error.cause() == SimulatorHostError::Cause::cancelled)
        return;
    const auto simulator = simulatorState();
    // The group is changed only when it is ready and knows the slot, so an error that arrives late
    // does not reach a slot that is gone.
    if (!simulator || !simulator->hasReceivedSnapshot || simulator->isSetupIncomplete || !simulator->previewGroup->slot(slotID))
        return;
    auto status = RunStatus::error(error.displayDescription(), RunStatus::ErrorKind::runtime, error);
    // The error enters as a status event, so the group handles it as a change of status, and it is
    // seen wherever the group is shared.
    simulator->previewGroup->apply(PreviewGroupEvent { PreviewGroupEvent::SlotEvent { slotID, PreviewSlotEvent { PreviewSlotEvent::StatusChanged { std::move(status) } } } });
}

bool AgentProjectState::hasConsoleContent() const
{
    const auto group = readyGroupState();
    return group && group->hasConsoleContent();
}

bool AgentProjectState::hasUnreadConsoleContent() const
{
    const auto group = readyGroupState();
    return group && group->hasUnreadConsoleContent().value();
}

void AgentProjectState::setHasUnreadConsoleContent(bool unread)
{
    // The ready group is shared with the subscription, which keeps applying the server's
    // messages to it: the flag is the group's own, not a copy of this state's.
    if (const auto group = readyGroupState())
        group->setHasUnreadConsoleContent(unread);
}

// Without a ready group there is no known run, and the answer is false.
bool AgentProjectState::isLastRunAutomatic() const
{
    const auto group = readyGroupState();
    return group && group->lastRunTrigger().value() == RunTrigger::autoRun;
}

std::set<PreviewSlotID> AgentProjectState::trackedSlotIDs() const
{
    // Starts from a copy of the pending requests and adds the keys of the maps, so a slot found in
    // several of them appears once.
    std::set<PreviewSlotID> tracked = pendingRemoteStreamRequestsBySlotID.value();
    insertKeys(tracked, simulatorDeviceInfoBySlotID.value());
    insertKeys(tracked, remoteStreamsBySlotID.value());
    insertKeys(tracked, streamReconnectTasksBySlotID.value());
    insertKeys(tracked, didDisconnectRemoteStreamAfterConnectionBySlotID.value());
    insertKeys(tracked, deviceInfoTasksBySlotID.value());
    // Only the key matters: a slot whose flag is false is tracked as well.
    insertKeys(tracked, hasRenderedFirstFrameBySlotID.value());
    return tracked;
}

} // namespace vorlix
