/*
 * Turns a group event into a flat JSON object and back. Encoding writes the case's name under
 * "type" and visits the variant to put the payload's keys beside it; decoding hands the name table
 * to decodeTypedCase, with decodePayload as the callback that builds one case from those keys.
 * Both directions lean on the name table being parallel to the variant, so a new case means a
 * change to the variant, the table, the encoder and the decoder together.
 */
#include "BuildPipeline/Preview/PreviewGroupEvent.h"

#include "Base/JSON/JSONRecord.h"
#include "BuildPipeline/Preview/TypedCaseDecoding.h"

#include <array>

namespace vorlix {

namespace {

using GroupEvent = PreviewGroupEvent;
using Pairs = std::map<PreviewSlotID, PreviewSlotID>;

// In the order of the cases of PreviewGroupEvent::Value.
constexpr std::array<std::string_view, std::variant_size_v<GroupEvent::Value>> groupEventTypeNames = {
    "statusChanged",
    "slotAdded",
    "slotRemoved",
    "slotLabelChanged",
    "slotEvent",
    "buildOutputChanged",
    "buildOutputCleared",
    "runTriggered",
    "companionSlotPairsChanged",
    "runnableSlotIDsChanged",
    "previewLimitReachedChanged",
};

// The branch is chosen at compile time from Case. The final else serves BuildOutputCleared, which
// has no keys; a new case whose fields can be value-initialised would also compile there and come
// out with defaults, so give it a branch of its own.
template<class Case>
Case decodePayload(const Decoding& d)
{
    if constexpr (std::is_same_v<Case, GroupEvent::StatusChanged>)
        return { d.decode<RunStatus>("status") };
    else if constexpr (std::is_same_v<Case, GroupEvent::SlotAdded>)
        return { d.decode<PreviewSlotSnapshot>("slot"), d.decodeIfPresent<std::int64_t>("insertionIndex") };
    else if constexpr (std::is_same_v<Case, GroupEvent::SlotRemoved>)
        return { d.decode<PreviewSlotID>("slotID") };
    else if constexpr (std::is_same_v<Case, GroupEvent::SlotLabelChanged>) {
        PreviewSlotID slotID = d.decode<PreviewSlotID>("slotID");
        return { std::move(slotID), d.decode<std::string>("label") };
    } else if constexpr (std::is_same_v<Case, GroupEvent::SlotEvent>) {
        PreviewSlotID slotID = d.decode<PreviewSlotID>("slotID");
        return { std::move(slotID), d.decode<PreviewSlotEvent>("event") };
    } else if constexpr (std::is_same_v<Case, GroupEvent::BuildOutputChanged>)
        return { d.decode<std::string>("text") };
    else if constexpr (std::is_same_v<Case, GroupEvent::RunTriggered>)
        return { d.decode<RunTrigger>("trigger") };
    else if constexpr (std::is_same_v<Case, GroupEvent::CompanionSlotPairsChanged>)
        return { d.decode<Pairs>("companionSlotPairs") };
    else if constexpr (std::is_same_v<Case, GroupEvent::RunnableSlotIDsChanged>)
        return { d.decode<std::vector<PreviewSlotID>>("runnableSlotIDs") };
    else if constexpr (std::is_same_v<Case, GroupEvent::PreviewLimitReachedChanged>)
        return { d.decode<bool>("isPreviewLimitReached") };
    else
        return {};
}

} // namespace

std::string_view PreviewGroupEvent::typeName() const
{
    // The variant's index picks the name: SlotEvent is alternative 4, and entry 4 of the table is
    // "slotEvent".
    return groupEventTypeNames[value.index()];
}

JSON JSONCodec<PreviewGroupEvent>::encode(const PreviewGroupEvent& event, const Encoding& e)
{
    JSON object = JSON::object();
    object["type"] = std::string(event.typeName());
    // There is no closing else: BuildOutputCleared adds nothing, and its object is just {"type":
    // "buildOutputCleared"}.
    std::visit(
        [&]<class Case>(const Case& payload) {
            if constexpr (std::is_same_v<Case, GroupEvent::StatusChanged>) {
                object["status"] = e.encode(payload.status);
            } else if constexpr (std::is_same_v<Case, GroupEvent::SlotAdded>) {
                object["slot"] = e.encode(payload.slot);
                // Tests whether an index is present, not its value, so 0 is still written. With
                // none the key is left out, which decodeIfPresent on the reading side allows for.
                if (payload.insertionIndex)
                    object["insertionIndex"] = *payload.insertionIndex;
            } else if constexpr (std::is_same_v<Case, GroupEvent::SlotRemoved>) {
                object["slotID"] = e.encode(payload.slotID);
            } else if constexpr (std::is_same_v<Case, GroupEvent::SlotLabelChanged>) {
                object["slotID"] = e.encode(payload.slotID);
                object["label"] = payload.label;
            } else if constexpr (std::is_same_v<Case, GroupEvent::SlotEvent>) {
                object["slotID"] = e.encode(payload.slotID);
                // The slot's event is nested under its own key, which keeps its keys apart from
                // those of the group event.
                object["event"] = e.encode(payload.event);
            } else if constexpr (std::is_same_v<Case, GroupEvent::BuildOutputChanged>) {
                object["text"] = payload.text;
            } else if constexpr (std::is_same_v<Case, GroupEvent::RunTriggered>) {
                object["trigger"] = e.encode(payload.trigger);
            } else if constexpr (std::is_same_v<Case, GroupEvent::CompanionSlotPairsChanged>) {
                object["companionSlotPairs"] = e.encode(payload.companionSlotPairs);
            } else if constexpr (std::is_same_v<Case, GroupEvent::RunnableSlotIDsChanged>) {
                object["runnableSlotIDs"] = e.encode(payload.runnableSlotIDs);
            } else if constexpr (std::is_same_v<Case, GroupEvent::PreviewLimitReachedChanged>) {
                object["isPreviewLimitReached"] = payload.isPreviewLimitReached;
            }
        },
        event.value);
    return object;
}

PreviewGroupEvent JSONCodec<PreviewGroupEvent>::decode(const Decoding& d)
{
    // The lambda gets its case only as a template argument, since no payload exists yet from which
    // it could be deduced.
    return { decodeTypedCase<GroupEvent::Value>(
        d, groupEventTypeNames, "TypeIdentifier", [&]<class Case>() { return decodePayload<Case>(d); }) };
}

} // namespace vorlix
