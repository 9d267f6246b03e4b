#include "BuildPipeline/Preview/PreviewSlotEvent.h"

#include "BuildPipeline/Preview/TypedCaseDecoding.h"

#include <algorithm>
#include <array>

namespace vorlix {

namespace {

using SlotEvent = PreviewSlotEvent;

// In the order of the cases of PreviewSlotEvent::Value.
constexpr std::array<std::string_view, std::variant_size_v<SlotEvent::Value>> slotEventTypeNames = {
    "statusChanged",
    "deviceAcquired",
    "deviceReleased",
    "logsAppended",
    "logsCleared",
    "waitingForBootChanged",
    "bootDelayChanged",
    "orientationChanged",
    "contentSizeCategoryChanged",
    "renderedFirstFrame",
};

} // namespace

std::string_view PreviewSlotEvent::typeName() const
{
    return slotEventTypeNames[value.index()];
}

JSON JSONCodec<PreviewSlotEvent>::encode(const PreviewSlotEvent& event, const Encoding& e)
{
    JSON object = JSON::object();
    object["type"] = std::string(event.typeName());
    std::visit(
        [&]<class Case>(const Case& payload) {
            if constexpr (std::is_same_v<Case, SlotEvent::StatusChanged>) {
                object["status"] = e.encode(payload.status);
            } else if constexpr (std::is_same_v<Case, SlotEvent::DeviceAcquired>) {
                object["descriptor"] = e.encode(payload.descriptor);
                object["isNew"] = payload.isNew;
            } else if constexpr (std::is_same_v<Case, SlotEvent::LogsAppended>) {
                object["lines"] = e.encode(payload.lines);
            } else if constexpr (std::is_same_v<Case,
                                     SlotEvent::WaitingForBootChanged> || std::is_same_v<Case, SlotEvent::BootDelayChanged>) {
                object["value"] = payload.value;
            } else if constexpr (std::is_same_v<Case, SlotEvent::OrientationChanged>) {
                object["orientation"] = e.encode(payload.orientation);
            } else if constexpr (std::is_same_v<Case, SlotEvent::ContentSizeCategoryChanged>) {
                object["category"] = e.encode(payload.category);
            }
        },
        event.value);
    return object;
}

PreviewSlotEvent JSONCodec<PreviewSlotEvent>::decode(const Decoding& d)
{
    return { decodeTypedCase<SlotEvent::Value>(d, slotEventTypeNames, "PreviewSlotEvent", [&]<class Case>() -> Case {
        if constexpr (std::is_same_v<Case, SlotEvent::StatusChanged>)
            return { d.decode<RunStatus>("status") };
        else if constexpr (std::is_same_v<Case, SlotEvent::DeviceAcquired>) {
            DeviceDescriptor descriptor = d.decode<DeviceDescriptor>("descriptor");
            return { std::move(descriptor), d.decode<bool>("isNew") };
        } else if constexpr (std::is_same_v<Case, SlotEvent::LogsAppended>)
            return { d.decode<std::vector<std::string>>("lines") };
        else if constexpr (std::is_same_v<Case, SlotEvent::WaitingForBootChanged> || std::is_same_v<Case, SlotEvent::BootDelayChanged>)
            return { d.decode<bool>("value") };
        else if constexpr (std::is_same_v<Case, SlotEvent::OrientationChanged>)
            return { d.decode<DeviceOrientation>("orientation") };
        else if constexpr (std::is_same_v<Case, SlotEvent::ContentSizeCategoryChanged>)
            return { d.decode<ContentSizeCategory>("category") };
        else
            return {};
    }) };
}

} // namespace vorlix
