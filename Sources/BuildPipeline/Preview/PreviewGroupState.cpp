/*
 * Keeps a preview group's state, one holder per field, and changes it by single events or by a
 * whole snapshot. Events that concern one slot find its index by id and edit it in place through
 * changeSlot; an event for an unknown slot is ignored. New build output and log lines raise the
 * unread flag depending on the last run trigger, so RunTriggered has to be applied before the
 * output of that run. The unread flag belongs to this copy alone: snapshots do not carry it, and
 * applying one clears it.
 */
#include "BuildPipeline/Preview/PreviewGroupState.h"

#include <algorithm>

namespace vorlix {

namespace {

using G = PreviewGroupEvent;
using S = PreviewSlotEvent;

} // namespace

PreviewGroupState::PreviewGroupState(PreviewGroupSnapshot snapshot)
{
    apply(snapshot);
}

void PreviewGroupState::apply(const PreviewGroupEvent& event)
{
    std::visit(
        [&]<class Case>(const Case& payload) {
            if constexpr (std::is_same_v<Case, G::StatusChanged>) {
                m_status.set(payload.status);
                // A lone slot's status is the group's.
                if (m_slots.value().size() == 1)
                    changeSlot(0, [&](PreviewSlotSnapshot& slot) { slot.status = payload.status; });
            } else if constexpr (std::is_same_v<Case, G::SlotAdded>) {
                addSlot(payload);
            } else if constexpr (std::is_same_v<Case, G::SlotRemoved>) {
                // An unknown id removes nothing. Companion pairs and runnable ids that mention the
                // slot stay until their own events replace them.
                m_slots.mutate([&](std::vector<PreviewSlotSnapshot>& list) {
                    std::erase_if(list, [&](const PreviewSlotSnapshot& slot) { return slot.id == payload.slotID; });
                });
            } else if constexpr (std::is_same_v<Case, G::SlotLabelChanged>) {
                if (const auto index = indexOfSlot(payload.slotID))
                    changeSlot(*index, [&](PreviewSlotSnapshot& slot) { slot.label = payload.label; });
            } else if constexpr (std::is_same_v<Case, G::SlotEvent>) {
                if (const auto index = indexOfSlot(payload.slotID))
                    applySlotEvent(payload.event, *index);
            } else if constexpr (std::is_same_v<Case, G::BuildOutputChanged>) {
                m_buildOutput.set(payload.text);
                flagUnreadUnlessAgentRun();
            } else if constexpr (std::is_same_v<Case, G::BuildOutputCleared>) {
                // Empties the build output only; the slots' logs and the unread flag stay, unlike
                // in clearConsole().
                m_buildOutput.set({});
            } else if constexpr (std::is_same_v<Case, G::RunTriggered>) {
                m_lastRunTrigger.set(payload.trigger);
            } else if constexpr (std::is_same_v<Case, G::CompanionSlotPairsChanged>) {
                m_companionSlotPairs.set(payload.companionSlotPairs);
            } else if constexpr (std::is_same_v<Case, G::RunnableSlotIDsChanged>) {
                m_runnableSlotIDs.set(payload.runnableSlotIDs);
            } else if constexpr (std::is_same_v<Case, G::PreviewLimitReachedChanged>) {
                m_isPreviewLimitReached.set(payload.isPreviewLimitReached);
            }
        },
        event.value);
}

void PreviewGroupState::addSlot(const PreviewGroupEvent::SlotAdded& added)
{
    // The index comes from a peer: it only ever picks a place inside the list.
    const auto clamped = [&](std::size_t count) -> std::optional<std::size_t> {
        if (!added.insertionIndex)
            return std::nullopt;
        // Must be tested before the cast below: a negative index turned into size_t would become
        // huge and be clamped to the end instead of the front. In a list of three, -5 gives 0, 1
        // gives 1 and 9 gives 3.
        if (*added.insertionIndex <= 0)
            return 0;
        return std::min(static_cast<std::size_t>(*added.insertionIndex), count);
    };
    const auto existing = indexOfSlot(added.slot.id);
    if (!existing) {
        m_slots.mutate([&](std::vector<PreviewSlotSnapshot>& list) {
            // The result is at most the list's size, so the iterator below is at worst end(),
            // where insert is still valid.
            const std::size_t at = clamped(list.size()).value_or(list.size());
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), added.slot);
        });
        return;
    }
    // A slot the group has already moves, keeping all it has; the event's copy is not used.
    PreviewSlotSnapshot moved;
    m_slots.mutate([&](std::vector<PreviewSlotSnapshot>& list) {
        moved = std::move(list[*existing]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*existing));
    });
    m_slots.mutate([&](std::vector<PreviewSlotSnapshot>& list) {
        // The index counts in the list without the moved slot: moving A to 2 in A, B, C clamps
        // against B, C and gives B, C, A. Without an index the slot returns to its old position,
        // which is still in range after the removal.
        const std::size_t at = clamped(list.size()).value_or(*existing);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
    });
}

// The index must be valid on entry. It stays so throughout, because the edits change fields of the
// slot and never the list's length.
void PreviewGroupState::applySlotEvent(const PreviewSlotEvent& event, std::size_t index)
{
    const auto change = [&](auto&& edit) { changeSlot(index, edit); };
    std::visit(
        [&]<class Case>(const Case& payload) {
            if constexpr (std::is_same_v<Case, S::StatusChanged>) {
                change([&](PreviewSlotSnapshot& slot) { slot.status = payload.status; });
            } else if constexpr (std::is_same_v<Case, S::DeviceAcquired>) {
                change([&](PreviewSlotSnapshot& slot) { slot.deviceDescriptor = payload.descriptor; });
                // Taken from the new descriptor, so an orientation set on an earlier device does
                // not carry over.
                change([&](PreviewSlotSnapshot& slot) { slot.deviceOrientation = defaultOrientation(payload.descriptor); });
                change([&](PreviewSlotSnapshot& slot) { slot.isNewDevice = payload.isNew; });
                // Boot flags, first frame and content size describe a particular device, so they
                // start afresh with the new one. The slot's status and logs are left alone.
                change([](PreviewSlotSnapshot& slot) { slot.isWaitingForBoot = false; });
                change([](PreviewSlotSnapshot& slot) { slot.isBootDelayed = false; });
                change([](PreviewSlotSnapshot& slot) { slot.hasRenderedFrame = false; });
                change([](PreviewSlotSnapshot& slot) { slot.contentSizeCategory = std::nullopt; });
            } else if constexpr (std::is_same_v<Case, S::DeviceReleased>) {
                // The orientation goes back to that of the device that was held.
                change([](PreviewSlotSnapshot& slot) { slot.deviceOrientation = defaultOrientation(slot.deviceDescriptor); });
                // Only after the orientation has been worked out, since that step reads the
                // descriptor being dropped here.
                change([](PreviewSlotSnapshot& slot) { slot.deviceDescriptor = std::nullopt; });
                change([](PreviewSlotSnapshot& slot) { slot.isNewDevice = false; });
                change([](PreviewSlotSnapshot& slot) { slot.isWaitingForBoot = false; });
                change([](PreviewSlotSnapshot& slot) { slot.isBootDelayed = false; });
                change([](PreviewSlotSnapshot& slot) { slot.hasRenderedFrame = false; });
                change([](PreviewSlotSnapshot& slot) { slot.contentSizeCategory = std::nullopt; });
            } else if constexpr (std::is_same_v<Case, S::LogsAppended>) {
                appendLogs(payload.lines, index);
            } else if constexpr (std::is_same_v<Case, S::LogsCleared>) {
                change([](PreviewSlotSnapshot& slot) { slot.deviceLogs.clear(); });
            } else if constexpr (std::is_same_v<Case, S::WaitingForBootChanged>) {
                change([&](PreviewSlotSnapshot& slot) { slot.isWaitingForBoot = payload.value; });
            } else if constexpr (std::is_same_v<Case, S::BootDelayChanged>) {
                change([&](PreviewSlotSnapshot& slot) { slot.isBootDelayed = payload.value; });
            } else if constexpr (std::is_same_v<Case, S::OrientationChanged>) {
                change([&](PreviewSlotSnapshot& slot) { slot.deviceOrientation = payload.orientation; });
            } else if constexpr (std::is_same_v<Case, S::ContentSizeCategoryChanged>) {
                change([&](PreviewSlotSnapshot& slot) { slot.contentSizeCategory = payload.category; });
            } else if constexpr (std::is_same_v<Case, S::RenderedFirstFrame>) {
                // Once a frame has been rendered there is no boot left to wait for, so both flags
                // change on the one event.
                change([](PreviewSlotSnapshot& slot) { slot.hasRenderedFrame = true; });
                change([](PreviewSlotSnapshot& slot) { slot.isWaitingForBoot = false; });
            }
        },
        event.value);
}

// Adds the lines at the end and then trims from the front, so that the newest maxLogEntries lines
// remain. A log three lines over the limit loses its three oldest.
void PreviewGroupState::appendLogs(const std::vector<std::string>& lines, std::size_t index)
{
    // Returning here also keeps an empty batch from marking the console unread.
    if (lines.empty())
        return;
    changeSlot(index, [&](PreviewSlotSnapshot& slot) { slot.deviceLogs.insert(slot.deviceLogs.end(), lines.begin(), lines.end()); });
    // The erase depends on this check: with fewer entries than the limit, end() minus the limit
    // would lie before begin().
    if (m_slots.value()[index].deviceLogs.size() > maxLogEntries) {
        changeSlot(index, [](PreviewSlotSnapshot& slot) {
            slot.deviceLogs.erase(slot.deviceLogs.begin(), slot.deviceLogs.end() - static_cast<std::ptrdiff_t>(maxLogEntries));
        });
    }
    flagUnreadUnlessAgentRun();
}

// Only ever raises the flag; an agent's run does not lower one that an earlier run left set.
void PreviewGroupState::flagUnreadUnlessAgentRun()
{
    // What a run the agent started prints is the agent's to read, not the user's.
    if (m_lastRunTrigger.value() != RunTrigger::agent)
        m_hasUnreadConsoleContent.set(true);
}

// Replaces every field without going through the event path, so logs and output arriving this way
// do not count as unread.
void PreviewGroupState::apply(const PreviewGroupSnapshot& snapshot)
{
    m_status.set(snapshot.status);
    m_buildOutput.set(snapshot.buildOutput);
    m_lastRunTrigger.set(snapshot.lastRunTrigger);
    m_slots.set(snapshot.previewSlots);
    m_companionSlotPairs.set(snapshot.companionSlotPairs);
    m_runnableSlotIDs.set(snapshot.runnableSlotIDs);
    m_isPreviewLimitReached.set(snapshot.isPreviewLimitReached);
    m_hasUnreadConsoleContent.set(false);
}

void PreviewGroupState::reset()
{
    // A default snapshot means idle status, a manual trigger, no slots and empty output.
    apply(PreviewGroupSnapshot {});
}

void PreviewGroupState::clearConsole()
{
    m_buildOutput.set({});
    // Clearing logs leaves the number of slots unchanged, so the index stays valid through the
    // loop.
    for (std::size_t index = 0; index < m_slots.value().size(); ++index)
        changeSlot(index, [](PreviewSlotSnapshot& slot) { slot.deviceLogs.clear(); });
    m_hasUnreadConsoleContent.set(false);
}

void PreviewGroupState::markConsoleRead()
{
    setHasUnreadConsoleContent(false);
}

void PreviewGroupState::setHasUnreadConsoleContent(bool unread)
{
    m_hasUnreadConsoleContent.set(unread);
}

PreviewGroupSnapshot PreviewGroupState::snapshot() const
{
    // Filled by position, so the order here must follow the member order of PreviewGroupSnapshot.
    return { m_status.value(), m_buildOutput.value(), m_lastRunTrigger.value(), m_slots.value(), m_companionSlotPairs.value(),
        m_runnableSlotIDs.value(), m_isPreviewLimitReached.value() };
}

// The result is a position, not a handle: it holds only until slots are added, removed or moved.
std::optional<std::size_t> PreviewGroupState::indexOfSlot(const PreviewSlotID& id) const
{
    const auto& list = m_slots.value();
    const auto found = std::ranges::find(list, id, &PreviewSlotSnapshot::id);
    if (found == list.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - list.begin());
}

// Returns a copy, so later changes to the group do not show in it.
std::optional<PreviewSlotSnapshot> PreviewGroupState::slot(const PreviewSlotID& id) const
{
    if (const auto index = indexOfSlot(id))
        return m_slots.value()[*index];
    return std::nullopt;
}

std::vector<PreviewSlotID> PreviewGroupState::slotIDs() const
{
    std::vector<PreviewSlotID> ids;
    for (const PreviewSlotSnapshot& slot : m_slots.value())
        ids.push_back(slot.id);
    return ids;
}

// Works in both directions: with the pair A to B, asking for A gives B and asking for B gives A.
// The lookup by primary comes first and wins if an id appears in both roles; the companion side
// needs a scan because the map is keyed by primary.
std::optional<PreviewSlotID> PreviewGroupState::companionSlotID(const PreviewSlotID& id) const
{
    const CompanionSlotPairs& pairs = m_companionSlotPairs.value();
    if (const auto found = pairs.find(id); found != pairs.end())
        return found->second;
    for (const auto& [primary, companion] : pairs)
        if (companion == id)
            return primary;
    return std::nullopt;
}

// The order of the checks decides. A slot's own limitedByBudget status wins even if the slot is
// runnable, and being runnable wins over the group's flag. With the limit reached and only A
// runnable, A is not limited but B is; an unknown slot never is.
bool PreviewGroupState::isSlotLimited(const PreviewSlotID& id) const
{
    const auto index = indexOfSlot(id);
    if (!index)
        return false;
    if (m_slots.value()[*index].status.statusCase() == RunStatus::Case::limitedByBudget)
        return true;
    if (std::ranges::find(m_runnableSlotIDs.value(), id) != m_runnableSlotIDs.value().end())
        return false;
    return m_isPreviewLimitReached.value();
}

// Asks whether there is anything to show, read or not, so it can be true while the unread flag is
// down.
bool PreviewGroupState::hasConsoleContent() const
{
    return !m_buildOutput.value().empty()
        || std::ranges::any_of(m_slots.value(), [](const PreviewSlotSnapshot& slot) { return !slot.deviceLogs.empty(); });
}

bool PreviewGroupState::hasAnyDevice() const
{
    return std::ranges::any_of(m_slots.value(), &PreviewSlotSnapshot::hasDevice);
}

} // namespace vorlix
