#include "BuildPipeline/Preview/PreviewGroupEvent.h"

#include "Base/JSON/JSONRecord.h"
#include "BuildPipeline/Preview/TypedCaseDecoding.h"

#include <array>

namespace vorlix {

namespace {

using E = PreviewGroupEvent;
using Pairs = std::map<PreviewSlotID, PreviewSlotID>;

// In the order of the cases of PreviewGroupEvent::Value.
constexpr std::array<std::string_view, std::variant_size_v<E::Value>> typeNames = {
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

template<class Case>
Case decodePayload(const Decoding& d)
{
    if constexpr (std::is_same_v<Case, E::StatusChanged>)
        return { d.decode<RunStatus>("status") };
    else if constexpr (std::is_same_v<Case, E::SlotAdded>)
        return { d.decode<PreviewSlotSnapshot>("slot"), d.decodeIfPresent<std::int64_t>("insertionIndex") };
    else if constexpr (std::is_same_v<Case, E::SlotRemoved>)
        return { d.decode<PreviewSlotID>("slotID") };
    else if constexpr (std::is_same_v<Case, E::SlotLabelChanged>) {
        PreviewSlotID slotID = d.decode<PreviewSlotID>("slotID");
        return { std::move(slotID), d.decode<std::string>("label") };
    } else if constexpr (std::is_same_v<Case, E::SlotEvent>) {
        PreviewSlotID slotID = d.decode<PreviewSlotID>("slotID");
        return { std::move(slotID), d.decode<PreviewSlotEvent>("event") };
    } else if constexpr (std::is_same_v<Case, E::BuildOutputChanged>)
        return { d.decode<std::string>("text") };
    else if constexpr (std::is_same_v<Case, E::RunTriggered>)
        return { d.decode<RunTrigger>("trigger") };
    else if constexpr (std::is_same_v<Case, E::CompanionSlotPairsChanged>)
        return { d.decode<Pairs>("companionSlotPairs") };
    else if constexpr (std::is_same_v<Case, E::RunnableSlotIDsChanged>)
        return { d.decode<std::vector<PreviewSlotID>>("runnableSlotIDs") };
    else if constexpr (std::is_same_v<Case, E::PreviewLimitReachedChanged>)
        return { d.decode<bool>("isPreviewLimitReached") };
    else
        return {};
}

} // namespace

std::string_view PreviewGroupEvent::typeName() const
{
    return typeNames[value.index()];
}

JSON JSONCodec<PreviewGroupEvent>::encode(const PreviewGroupEvent& event, const Encoding& e)
{
    JSON object = JSON::object();
    object["type"] = std::string(event.typeName());
    std::visit(
        [&]<class Case>(const Case& payload) {
            if constexpr (std::is_same_v<Case, E::StatusChanged>) {
                object["status"] = e.encode(payload.status);
            } else if constexpr (std::is_same_v<Case, E::SlotAdded>) {
                object["slot"] = e.encode(payload.slot);
                if (payload.insertionIndex)
                    object["insertionIndex"] = *payload.insertionIndex;
            } else if constexpr (std::is_same_v<Case, E::SlotRemoved>) {
                object["slotID"] = e.encode(payload.slotID);
            } else if constexpr (std::is_same_v<Case, E::SlotLabelChanged>) {
                object["slotID"] = e.encode(payload.slotID);
                object["label"] = payload.label;
            } else if constexpr (std::is_same_v<Case, E::SlotEvent>) {
                object["slotID"] = e.encode(payload.slotID);
                object["event"] = e.encode(payload.event);
            } else if constexpr (std::is_same_v<Case, E::BuildOutputChanged>) {
                object["text"] = payload.text;
            } else if constexpr (std::is_same_v<Case, E::RunTriggered>) {
                object["trigger"] = e.encode(payload.trigger);
            } else if constexpr (std::is_same_v<Case, E::CompanionSlotPairsChanged>) {
                object["companionSlotPairs"] = e.encode(payload.companionSlotPairs);
            } else if constexpr (std::is_same_v<Case, E::RunnableSlotIDsChanged>) {
                object["runnableSlotIDs"] = e.encode(payload.runnableSlotIDs);
            } else if constexpr (std::is_same_v<Case, E::PreviewLimitReachedChanged>) {
                object["isPreviewLimitReached"] = payload.isPreviewLimitReached;
            }
        },
        event.value);
    return object;
}

PreviewGroupEvent JSONCodec<PreviewGroupEvent>::decode(const Decoding& d)
{
    return { decodeTypedCase<E::Value>(d, typeNames, "TypeIdentifier", [&]<class Case>() { return decodePayload<Case>(d); }) };
}

} // namespace vorlix
