/*
 * Coroutines that get devices for slots and then build for the slots that have one, with every run
 * ending in buildAndRun. The static ones take the controller as a raw pointer together with a
 * weak_ptr to m_alive, and after a co_await they check that pointer before touching self again.
 * Slots are brought up one at a time and looked up by id at their turn, because the group can
 * change while a coroutine is suspended. What to build comes from the auto-run monitor: runSlots
 * reads its current request, while autoRunLoop follows its stream and lets a newer request replace
 * the running one.
 */
#pragma once

// Bringing a preview group's slots up, running them, and the automatic runs of its source:
// the members of PreviewGroupController that start or await runs. Included by its header.

#include "BuildPipeline/Preview/PreviewGroupController.h"

namespace vorlix {

// Ids without a slot record are dropped first, and only ids that were not runnable before are
// brought up. With A runnable and A, B, X coming in, X having no record, the list becomes A, B and
// only B is new.
template<RunDestination Destination>
void PreviewGroupController<Destination>::applyRunnableSlotIDs(std::vector<PreviewSlotID> slotIDs)
{
    {
        const SlotRecords& records = m_slotRecordsByID.value();
        std::erase_if(slotIDs, [&](const PreviewSlotID& id) { return !records.contains(id); });
    }
    const std::vector<PreviewSlotID>& before = m_state.runnableSlotIDs().value();
    std::vector<PreviewSlotID> newlyRunnable;
    // Has to be collected before the event goes out: slotIDs is moved into the event, and before
    // refers to the state's own list, which the event replaces.
    for (const PreviewSlotID& id : slotIDs) {
        if (std::ranges::find(before, id) == before.end())
            newlyRunnable.push_back(id);
    }
    // The comparison is ordered, so the same ids in another order are published too, though none
    // of them is newly runnable.
    if (slotIDs != before)
        emitEvent({ PreviewGroupEvent::RunnableSlotIDsChanged { std::move(slotIDs) } });
    if (!m_isAppeared.value())
        return;
    std::set<PreviewSlotID> holding;
    std::vector<PreviewSlotID> needing;
    // A slot that has its device can run at once, one that needs a device must acquire it first. A
    // slot that is gone or already preparing a device lands in neither set.
    for (const PreviewSlotID& id : newlyRunnable) {
        const auto controller = slotController(id);
        if (controller && controller->activeDevice())
            holding.insert(id);
        else if (needsDevice(id))
            needing.push_back(id);
    }
    if (holding.empty() && needing.empty())
        return;
    detach(bringUpRunnable(this, m_alive, std::move(holding), std::move(needing)), preview_group::logger());
}

template<RunDestination Destination>
bool PreviewGroupController<Destination>::needsDevice(const PreviewSlotID& id) const
{
    const auto controller = slotController(id);
    // A slot already preparing a device does not count as needing one, which keeps a second
    // acquisition from starting on top of the first.
    return controller && !controller->activeDevice() && controller->status().value().statusCase() != RunStatus::Case::preparingDevice;
}

template<RunDestination Destination>
Task<> PreviewGroupController<Destination>::bringUpRunnable(
    PreviewGroupController* self, std::weak_ptr<int> alive, std::set<PreviewSlotID> holding, std::vector<PreviewSlotID> needing)
{
    co_await preview_group::nextTurn();
    if (alive.expired())
        co_return;
    // Slots that already hold a device wait for the others, so that one run covers them all. With
    // A holding and B and C needing, and C getting none, the run is for A and B.
    std::set<PreviewSlotID> toRun = std::move(holding);
    // One after another, each slot looked at again: it may have gone, or got a device, meanwhile.
    for (const PreviewSlotID& id : needing) {
        const auto controller = self->slotController(id);
        if (!controller || !self->needsDevice(id))
            continue;
        const bool acquired = co_await controller->acquireDevice(false);
        if (alive.expired())
            co_return;
        if (acquired)
            toRun.insert(id);
    }
    if (!toRun.empty())
        co_await self->runSlots(std::move(toRun));
}

template<RunDestination Destination>
void PreviewGroupController<Destination>::appear(bool requestRun)
{
    // Set before the bring-up starts, because applyRunnableSlotIDs and reevaluate acquire no
    // devices for a group that has not appeared.
    m_isAppeared.set(true);
    detach(bringUpOnAppear(this, m_alive, requestRun), preview_group::logger());
}

template<RunDestination Destination>
Task<> PreviewGroupController<Destination>::bringUpOnAppear(PreviewGroupController* self, std::weak_ptr<int> alive, bool requestRun)
{
    co_await preview_group::nextTurn();
    if (alive.expired())
        co_return;
    bool first = true;
    bool anyAcquired = false;
    // Iterates over a copy, since the slot order may change while acquireDevice is suspended.
    for (const PreviewSlotID& id : std::vector(self->m_slotOrder.value())) {
        const auto controller = self->slotController(id);
        // Skipped slots do not use up the priority below: if A cannot run, B is the one acquired
        // with priority and C is not.
        if (!controller || !self->canRunSlot(id))
            continue;
        // The first slot the group shows goes ahead of other groups' waiting slots.
        const bool prioritize = std::exchange(first, false);
        const bool acquired = co_await controller->acquireDevice(prioritize);
        if (alive.expired())
            co_return;
        anyAcquired = anyAcquired || acquired;
    }
    if (anyAcquired && requestRun)
        co_await self->requestRun();
}

// Only nudges the monitor, and does nothing without one. The returned task is not the run, so
// awaiting it does not wait for a build.
template<RunDestination Destination>
Task<> PreviewGroupController<Destination>::requestRun(std::stop_token)
{
    if (const auto& monitor = m_autoRunMonitor.value())
        monitor->requestImmediateRun();
    return nothingToPair();
}

template<RunDestination Destination>
Task<> PreviewGroupController<Destination>::runSlot(const PreviewSlotID& id, std::stop_token stop)
{
    // runOneSlot takes the id by value, so the coroutine keeps its own copy once the caller's
    // reference is gone.
    return runOneSlot(this, m_alive, id, std::move(stop));
}

template<RunDestination Destination>
Task<> PreviewGroupController<Destination>::runOneSlot(
    PreviewGroupController* self, std::weak_ptr<int> alive, PreviewSlotID id, std::stop_token stop)
{
    const auto controller = self->slotController(id);
    if (!controller)
        co_return;
    // A slot without a device asks for one with priority and gives up quietly if it gets none; a
    // slot that has one only needs it resumed.
    if (!controller->activeDevice()) {
        const bool acquired = co_await controller->acquireDevice(true, stop);
        if (!acquired || alive.expired())
            co_return;
    } else {
        co_await controller->resumeDevice(stop);
        if (alive.expired())
            co_return;
    }
    // Comes after the slot has its device, so the other slots are judged with that device already
    // taken. It may run slots of its own before this one is run.
    co_await reevaluate(self, alive, stop);
    if (alive.expired())
        co_return;
    std::set<PreviewSlotID> only { id };
    co_await self->runSlots(std::move(only), stop);
}

template<RunDestination Destination>
Task<> PreviewGroupController<Destination>::runSlots(std::set<PreviewSlotID> slotIDs, std::stop_token stop)
{
    // The slots are built from the request the monitor currently holds and keep its trigger.
    // Without a monitor or a request nothing is built.
    const auto& monitor = m_autoRunMonitor.value();
    std::optional<AutoRunMonitor::RunRequest> request = monitor ? monitor->currentRunRequest() : std::nullopt;
    if (!request)
        return nothingToPair();
    return buildAndRun(
        std::move(request->source), std::move(request->project), std::nullopt, request->trigger, std::move(slotIDs), std::move(stop));
}

template<RunDestination Destination>
Task<> PreviewGroupController<Destination>::reevaluateBudget(std::stop_token stop)
{
    return reevaluate(this, m_alive, std::move(stop));
}

template<RunDestination Destination>
Task<> PreviewGroupController<Destination>::reevaluate(PreviewGroupController* self, std::weak_ptr<int> alive, std::stop_token stop)
{
    std::set<PreviewSlotID> resumed;
    for (const PreviewSlotID& id : std::vector(self->m_slotOrder.value())) {
        const auto controller = self->slotController(id);
        if (!controller)
            continue;
        // Must come before the status check below, which decides on the slot's status as it stands
        // after the refresh.
        co_await controller->refreshAvailability(stop);
        if (alive.expired())
            co_return;
        // A hidden group may pause slots but brings none back.
        if (!self->m_isAppeared.value() || controller->status().value().statusCase() != RunStatus::Case::limitedByBudget
            || controller->activeDevice())
            continue;
        const bool acquired = co_await controller->acquireDevice(false, stop);
        if (alive.expired())
            co_return;
        if (acquired)
            resumed.insert(id);
    }
    // Done once after the loop rather than per slot, and before the resumed slots are run
    // together.
    self->refreshSlotAvailability();
    if (!resumed.empty())
        co_await self->runSlots(std::move(resumed), stop);
}

// Publishes the preparing status at once instead of waiting for the slot's stream. Nothing is
// published if the slot is gone or markPreparingDevice returns false.
template<RunDestination Destination>
void PreviewGroupController<Destination>::markSlotPreparing(const PreviewSlotID& id)
{
    const auto controller = slotController(id);
    if (!controller || !controller->markPreparingDevice())
        return;
    // The slot's own report of it follows through its stream and is published again.
    handleSlotEvent(PreviewSlotEvent { PreviewSlotEvent::StatusChanged { RunStatus::preparingDevice() } }, id);
}

// Gives a source only for directories and local projects. Code sources yield nothing here;
// setAutoRunSource fills in their initial source itself.
template<RunDestination Destination>
std::optional<BuildSettings::Source> PreviewGroupController<Destination>::buildSource(const AutoRunSource& source)
{
    if (const auto* directory = source.as<DirectoryAutoRunSource>())
        return BuildSettings::Source::directory(directory->url);
    if (const auto* local = source.as<LocalProjectAutoRunSource>())
        return local->initialBuildSource;
    return std::nullopt;
}

template<RunDestination Destination>
void PreviewGroupController<Destination>::refreshPreviewTargetsOfSource(const AutoRunSource& source)
{
    if (const std::optional<BuildSettings::Source> known = buildSource(source))
        refreshPreviewTargets(*known);
    else if (source.as<CodeAutoRunSource>())
        refreshSlotAvailability();
}

// No source stops the automatic runs, a source with the current id updates the monitor in place
// and keeps its loop, and a different id replaces both monitor and loop.
template<RunDestination Destination>
void PreviewGroupController<Destination>::setAutoRunSource(std::optional<AutoRunSource> source, std::optional<BuildProject> project)
{
    if (!source) {
        if (const auto& task = m_autoRunTask.value())
            task->cancel();
        m_autoRunTask.set(nullptr);
        m_autoRunMonitor.set(nullptr);
        return;
    }
    if (const auto& monitor = m_autoRunMonitor.value(); monitor && monitor->sourceID() == source->id()) {
        monitor->update(*source, std::move(project));
        refreshPreviewTargetsOfSource(*source);
        return;
    }
    std::optional<BuildSettings::Source> initial = buildSource(*source);
    // Code counts as an initial source only once content has been received; until then the monitor
    // starts without one.
    if (const auto* code = source->as<CodeAutoRunSource>(); code && code->hasReceivedInitialContent && code->currentCode)
        initial = BuildSettings::Source::code(code->currentCode());
    if (const auto& task = m_autoRunTask.value())
        task->cancel();
    m_autoRunMonitor.set(AutoRunMonitor::make(*source, std::move(initial), std::move(project)));
    refreshPreviewTargetsOfSource(*source);
    // The loop shares ownership of the stream and does not refer to the monitor, so replacing
    // m_autoRunMonitor leaves a loop that is still winding down with a valid stream.
    auto runs = std::make_shared<AsyncStream<AutoRunMonitor::RunRequest>>(std::move(m_autoRunMonitor.value()->runs()));
    m_autoRunTask.set(std::make_shared<TaskHandle>(
        [this, alive = std::weak_ptr<int>(m_alive), runs](std::stop_token stop) { return autoRunLoop(this, alive, runs, stop); }));
}

template<RunDestination Destination>
Task<> PreviewGroupController<Destination>::autoRunLoop(PreviewGroupController* self, std::weak_ptr<int> alive,
    std::shared_ptr<AsyncStream<AutoRunMonitor::RunRequest>> runs, std::stop_token stop)
{
    if (alive.expired())
        co_return;
    // The run of the newest request; assigning over it cancels the one before, finished or not.
    TaskHandle current;
    try {
        while (std::optional<AutoRunMonitor::RunRequest> request = co_await runs->next(stop)) {
            if (stop.stop_requested() || alive.expired())
                break;
            // runRequest takes everything by value, so its coroutine does not depend on the
            // lambda's captures after the call returns.
            current = TaskHandle([self, alive, request = std::move(*request)](
                                     std::stop_token runStop) { return runRequest(self, alive, request, runStop); });
        }
    } catch (const CancelledError&) {
        // The source was replaced or cleared: its last run goes with the loop.
    }
    // Reached when the stream ends, on a stop and after a cancellation alike, so the last run does
    // not go on without its loop.
    current.cancel();
}

template<RunDestination Destination>
Task<> PreviewGroupController<Destination>::runRequest(
    PreviewGroupController* self, std::weak_ptr<int> alive, AutoRunMonitor::RunRequest request, std::stop_token stop)
{
    if (alive.expired())
        co_return;
    // Passes no slot set, where runSlots names the slots it was given.
    co_await self->buildAndRun(std::move(request.source), std::move(request.project), std::nullopt, request.trigger, std::nullopt, stop);
}

} // namespace vorlix
