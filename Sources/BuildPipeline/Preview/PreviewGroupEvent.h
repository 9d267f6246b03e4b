#pragma once

#include "BuildPipeline/Preview/PreviewSlotEvent.h"
#include "BuildPipeline/Preview/PreviewSlotSnapshot.h"
#include "BuildPipeline/Run/RunStatus.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// The one unit of change of a preview group: applied to the group's state and handed, as it is,
// to remote viewers, who apply it to their copy. JSON: {"type": case name, payload keys…}; a
// type outside the eleven fails, keys of other cases are not looked at.
struct PreviewGroupEvent {
    struct StatusChanged {
        RunStatus status;
    };
    struct SlotAdded {
        PreviewSlotSnapshot slot;
        // Clamped into the slot list when applied; none appends (or keeps a known slot's place).
        std::optional<std::int64_t> insertionIndex;
    };
    struct SlotRemoved {
        PreviewSlotID slotID;
    };
    struct SlotLabelChanged {
        PreviewSlotID slotID;
        std::string label;
    };
    struct SlotEvent {
        PreviewSlotID slotID;
        PreviewSlotEvent event;
    };
    // The whole build output so far, not a fragment.
    struct BuildOutputChanged {
        std::string text;
    };
    struct BuildOutputCleared { };
    struct RunTriggered {
        RunTrigger trigger;
    };
    // The complete new set of pairs, primary to companion.
    struct CompanionSlotPairsChanged {
        std::map<PreviewSlotID, PreviewSlotID> companionSlotPairs;
    };
    struct RunnableSlotIDsChanged {
        std::vector<PreviewSlotID> runnableSlotIDs;
    };
    struct PreviewLimitReachedChanged {
        bool isPreviewLimitReached = false;
    };

    using Value = std::variant<StatusChanged, SlotAdded, SlotRemoved, SlotLabelChanged, SlotEvent, BuildOutputChanged, BuildOutputCleared,
        RunTriggered, CompanionSlotPairsChanged, RunnableSlotIDsChanged, PreviewLimitReachedChanged>;
    Value value;

    template<class Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }
    // The "type" text of the case.
    std::string_view typeName() const;
};

template<>
struct JSONCodec<PreviewGroupEvent> {
    static constexpr std::string_view typeName = "PreviewGroupEvent";
    static JSON encode(const PreviewGroupEvent& event, const Encoding& e);
    static PreviewGroupEvent decode(const Decoding& d);
};

} // namespace vorlix
