/*
 * Keeps a project's server subscriptions open while at least one editor observes it, by a count
 * held in the project's state. The first beginEditorObservation opens the content, transcript and
 * simulator subscriptions. endEditorObservation only starts a detached release, and the release
 * that brings the count to zero records a task in teardownTasks that gives everything back and
 * resets the state. A new begin first waits for a teardown recorded for the same project, so old
 * slots are emptied before new subscriptions are stored in them.
 */
#include "ProjectClient/Controller/AgentProjectController.h"

#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Service/Session/Session.h"

namespace vorlix {

namespace {

// The task holds the controller weakly until it runs. Once locked, the strong pointer lives
// through the await, so the controller cannot go away halfway through the teardown.
Task<> tearDown(std::weak_ptr<AgentProjectController> controller, AgentProject::ID projectID, std::shared_ptr<AgentProjectState> state, std::stop_token stop)
{
    if (auto alive = controller.lock())
        co_await alive->tearDownProjectObservation(std::move(projectID), std::move(state), stop);
}

// If the controller is already gone, the release ends quietly, because the count went with it.
Task<> release(std::weak_ptr<AgentProjectController> controller, AgentProject::ID projectID)
{
    if (auto alive = controller.lock())
        co_await alive->releaseEditorObservation(std::move(projectID));
}

// Gives a subscription back on the connection of the moment; a failure is no reason to stop.
template<class R>
Task<> giveBack(std::shared_ptr<AgentProjectController> controller, std::shared_ptr<Subscription<R>> subscription, std::stop_token stop)
{
    auto current = controller->connection.value();
    // Slots may hold null when a subscription was never made, so callers can pass them unchecked.
    // Without a connection there is nobody to give the subscription back to.
    if (!subscription || !current)
        co_return;
    co_await ignoringFailure(current->unsubscribe(std::move(subscription), stop));
}

} // namespace

// With two editors the count goes to 1 and then 2. The second call returns right after counting
// and does not wait for the subscriptions the first may still be making.
Task<> AgentProjectController::beginEditorObservation(AgentProject::ID projectID, std::stop_token stop)
{
    auto self = shared_from_this();
    if (const auto found = teardownTasks.value().find(projectID); found != teardownTasks.value().end()) {
        // The handle is copied out of the map, since the entry may be erased while this call is
        // suspended.
        auto teardown = found->second.task;
        try {
            co_await teardown->result(stop);
        } catch (...) {
            // A cancellation is passed on only when the teardown itself was not cancelled, which
            // means this caller was stopped. Other teardown failures do not keep the observation
            // from starting.
            if (isCancellation(std::current_exception()) && !teardown->isCancelled())
                throw;
        }
    }
    // The state is looked up only after the wait, because it may have changed during the
    // suspension.
    auto projectState = self->projectList().state(projectID);
    if (!projectState) {
        projectState = std::make_shared<AgentProjectState>();
        self->statesByID.mutate([&](StatesByID& states) { states.emplace(projectID, projectState); });
    }
    // The count rises before the first subscription is awaited, so a caller arriving in the
    // meantime reads 2 and does not subscribe again.
    projectState->editorObservationCount.set(projectState->editorObservationCount.value() + 1);
    if (projectState->editorObservationCount.value() != 1)
        co_return;

    // A subscription that cannot be made stays absent; the next one is still tried.
    std::shared_ptr<Subscription<ProjectContentSubscription>> content;
    if (auto current = self->connection.value()) {
        ProjectContentSubscription resource { projectID };
        auto handler = self->fileEditing().projectContentEventHandler(projectID);
        content = co_await subscribeOrNone(current, std::move(resource), std::move(handler), stop);
    }
    projectState->projectContentSubscription.set(content);
    std::shared_ptr<Subscription<TranscriptSubscription>> transcript;
    // The connection is read anew, as it may have been lost or replaced during the previous await.
    if (auto current = self->connection.value()) {
        TranscriptSubscription resource { projectID };
        auto handler = self->m_conversation.transcriptEventHandler(projectID);
        transcript = co_await subscribeOrNone(current, std::move(resource), std::move(handler), stop);
    }
    projectState->transcriptSubscription.set(transcript);
    co_await self->simulatorSignaling().subscribeSimulator(projectID, stop);
}

void AgentProjectController::endEditorObservation(const AgentProject::ID& projectID)
{
    detach(release(weak_from_this(), projectID), logger());
}

Task<> AgentProjectController::releaseEditorObservation(AgentProject::ID projectID, std::stop_token stop)
{
    auto self = shared_from_this();
    auto projectState = projectList().state(projectID);
    // A surplus release finds zero and returns, so the count never turns negative and no second
    // teardown starts from it.
    if (!projectState || projectState->editorObservationCount.value() <= 0)
        co_return;
    projectState->editorObservationCount.set(projectState->editorObservationCount.value() - 1);
    if (projectState->editorObservationCount.value() > 0)
        co_return;
    // The token marks this call's own entry. If a later release stores token B over token A, the
    // first one finds B at the end and leaves that entry alone.
    const UUID token = UUID::random();
    // The task is stored in the controller's own map, so a strong capture would make the
    // controller keep itself alive.
    std::weak_ptr<AgentProjectController> weak = self;
    auto task = std::make_shared<TaskHandle>([weak, projectID, projectState](std::stop_token teardownStop) { return tearDown(weak, projectID, projectState, teardownStop); });
    teardownTasks.mutate([&](auto& tasks) { tasks.insert_or_assign(projectID, TeardownTask { token, task }); });
    try {
        co_await task->result(stop);
    } catch (...) {
        if (isCancellation(std::current_exception()) && !task->isCancelled())
            throw;
    }
    const auto& tasks = self->teardownTasks.value();
    if (const auto found = tasks.find(projectID); found != tasks.end() && found->second.id == token)
        self->teardownTasks.mutate([&](auto& entries) { entries.erase(projectID); });
}

// The state comes in as a shared pointer, so the teardown can finish even when the project has
// already left statesByID. Subscriptions are given back first, and their slots are emptied
// afterwards because the calls read them.
Task<> AgentProjectController::tearDownProjectObservation(AgentProject::ID projectID, std::shared_ptr<AgentProjectState> state, std::stop_token stop)
{
    auto self = shared_from_this();
    // The streams go first, in the order of their slots' identifiers as texts.
    std::vector<PreviewSlotID> streamed;
    // The identifiers are copied out first, so no loop runs over the map while a stream is being
    // stopped.
    for (const auto& [slotID, stream] : state->remoteStreamsBySlotID.value())
        streamed.push_back(slotID);
    for (const PreviewSlotID& slotID : ProjectSimulatorSignaling::orderedSlotIDs(std::move(streamed)))
        co_await self->simulatorSignaling().stopRemoteStream(projectID, slotID, stop);
    co_await giveBack(self, state->projectContentSubscription.value(), stop);
    if (const auto& file = state->fileContent.value())
        co_await giveBack(self, file->subscription.value(), stop);
    co_await giveBack(self, state->transcriptSubscription.value(), stop);
    co_await giveBack(self, state->restoreTimelineSubscription.value(), stop);
    co_await giveBack(self, state->simulatorSubscription.value(), stop);
    // An unsaved edit is written before its file is closed.
    if (const auto& file = state->fileContent.value(); file && file->localText.value())
        self->writeScheduler.flush(FileIdentifier { projectID, file->path.value() }, *file->localText.value());
    if (const auto& tasks = self->openFileTasks.value(); tasks.contains(projectID)) {
        tasks.at(projectID)->cancel();
        self->openFileTasks.mutate([&](auto& entries) { entries.erase(projectID); });
    }
    // Coming from a release the count is already zero. If editors are still counted, zero makes
    // their later releases return early.
    if (state->editorObservationCount.value() != 0)
        state->editorObservationCount.set(0);
    state->projectContentSubscription.set(nullptr);
    state->previousProjectContentState.set(std::nullopt);
    state->fileContent.set(nullptr);
    state->selectedPaths.set({});
    state->expandedPaths.set({});
    state->transcriptSubscription.set(nullptr);
    // Unlike the content and simulator states, which become nullopt, the saved transcript gets the
    // initial state. A new subscription still waiting for its snapshot then shows that instead of
    // the old conversation.
    state->previousTranscriptState.set(SubscriptionTraits<TranscriptSubscription>::initialState());
    state->pendingUserMessageText.set(std::nullopt);
    state->shouldShowDistributeForASCSetup.set(false);
    state->restoreTimelineSubscription.set(nullptr);
    state->versionHistorySelectedCommitID.set(std::nullopt);
    state->simulatorSubscription.set(nullptr);
    state->previousSimulatorState.set(std::nullopt);
    // The per-slot bookkeeping goes with the previews it kept.
    self->simulatorSignaling().clearAllSlotStates(projectID);
}

} // namespace vorlix
