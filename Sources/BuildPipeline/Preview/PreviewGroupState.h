#pragma once

#include "Base/Observation/Observable.h"
#include "BuildPipeline/Preview/PreviewGroupEvent.h"
#include "BuildPipeline/Preview/PreviewGroupSnapshot.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The observable picture of one preview group, changed only by applying its events one at a
// time or by taking a whole snapshot (and by the two console operations views call). The group
// controller applies every event it emits; a remote viewer applies the same events to its own
// copy, so both tell the same story. Each field is observed on its own; a whole-field write
// that changes nothing tells nobody, while every change inside a slot tells the slots'
// observers. Main thread only.
class PreviewGroupState {
public:
    // Most device log lines a slot keeps; the oldest go first.
    static constexpr std::size_t maxLogEntries = 2000;

    using CompanionSlotPairs = std::map<PreviewSlotID, PreviewSlotID>;

    PreviewGroupState() = default;
    explicit PreviewGroupState(PreviewGroupSnapshot snapshot);
    PreviewGroupState(const PreviewGroupState&) = delete;
    PreviewGroupState& operator=(const PreviewGroupState&) = delete;

    const Observable<RunStatus>& status() const { return m_status; }
    const Observable<std::string>& buildOutput() const { return m_buildOutput; }
    const Observable<RunTrigger>& lastRunTrigger() const { return m_lastRunTrigger; }
    // "slots" is a Qt keyword.
    const Observable<std::vector<PreviewSlotSnapshot>>& previewSlots() const { return m_slots; }
    const Observable<CompanionSlotPairs>& companionSlotPairs() const { return m_companionSlotPairs; }
    const Observable<std::vector<PreviewSlotID>>& runnableSlotIDs() const { return m_runnableSlotIDs; }
    const Observable<bool>& isPreviewLimitReached() const { return m_isPreviewLimitReached; }
    const Observable<bool>& hasUnreadConsoleContent() const { return m_hasUnreadConsoleContent; }

    // Never fails: an event naming a slot the group lacks changes nothing, and an insertion
    // index outside the list is clamped to it.
    void apply(const PreviewGroupEvent& event);
    // Takes every field of the snapshot and clears the unread flag.
    void apply(const PreviewGroupSnapshot& snapshot);
    // Back to the values of a fresh state.
    void reset();
    // Empties the build output and every slot's log, and clears the unread flag.
    void clearConsole();
    void markConsoleRead();
    // For the group's owner, who may also flag what it shows as unread.
    void setHasUnreadConsoleContent(bool unread);

    PreviewGroupSnapshot snapshot() const;
    std::optional<PreviewSlotSnapshot> slot(const PreviewSlotID& id) const;
    std::vector<PreviewSlotID> slotIDs() const;
    // The slot paired with this one, found from either side of the pair.
    std::optional<PreviewSlotID> companionSlotID(const PreviewSlotID& id) const;
    // Whether the preview limit holds this slot back.
    bool isSlotLimited(const PreviewSlotID& id) const;
    bool hasConsoleContent() const;
    bool hasAnyDevice() const;

private:
    std::optional<std::size_t> indexOfSlot(const PreviewSlotID& id) const;
    void addSlot(const PreviewGroupEvent::SlotAdded& added);
    void applySlotEvent(const PreviewSlotEvent& event, std::size_t index);
    void appendLogs(const std::vector<std::string>& lines, std::size_t index);
    // One change of the slot at index; always tells the slots' observers.
    template<class Change>
    void changeSlot(std::size_t index, Change&& change)
    {
        m_slots.mutate([&](std::vector<PreviewSlotSnapshot>& list) { change(list[index]); });
    }
    void flagUnreadUnlessAgentRun();

    Observable<RunStatus> m_status { RunStatus::idle() };
    Observable<std::string> m_buildOutput;
    Observable<RunTrigger> m_lastRunTrigger { RunTrigger::manual };
    Observable<std::vector<PreviewSlotSnapshot>> m_slots;
    Observable<CompanionSlotPairs> m_companionSlotPairs;
    Observable<std::vector<PreviewSlotID>> m_runnableSlotIDs;
    Observable<bool> m_isPreviewLimitReached { false };
    Observable<bool> m_hasUnreadConsoleContent { false };
};

} // namespace vorlix
