#pragma once

#include "Base/JSON/JSONRecord.h"
#include "BuildPipeline/Preview/PreviewSlotSnapshot.h"
#include "BuildPipeline/Run/RunStatus.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <map>
#include <string>
#include <vector>

namespace vorlix {

// A preview group's state as the project server hands it to a viewer that starts watching;
// every key is written and every key is required.
struct PreviewGroupSnapshot {
    RunStatus status = RunStatus::idle();
    std::string buildOutput;
    RunTrigger lastRunTrigger = RunTrigger::manual;
    std::vector<PreviewSlotSnapshot> previewSlots; // "slots" is a Qt keyword
    // Primary slot to companion slot; coded as a flat array alternating the two.
    std::map<PreviewSlotID, PreviewSlotID> companionSlotPairs;
    std::vector<PreviewSlotID> runnableSlotIDs;
    bool isPreviewLimitReached = false;

    bool operator==(const PreviewGroupSnapshot&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("status", &PreviewGroupSnapshot::status),
            jsonField("buildOutput", &PreviewGroupSnapshot::buildOutput),
            jsonField("lastRunTrigger", &PreviewGroupSnapshot::lastRunTrigger),
            jsonField("slots", &PreviewGroupSnapshot::previewSlots),
            jsonField("companionSlotPairs", &PreviewGroupSnapshot::companionSlotPairs),
            jsonField("runnableSlotIDs", &PreviewGroupSnapshot::runnableSlotIDs),
            jsonField("isPreviewLimitReached", &PreviewGroupSnapshot::isPreviewLimitReached),
        };
    }
};

} // namespace vorlix
