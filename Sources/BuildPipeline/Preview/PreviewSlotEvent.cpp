#include "BuildPipeline/Preview/PreviewSlotEvent.h"

#include "BuildPipeline/Preview/TypedCaseDecoding.h"

#include <algorithm>
#include <array>

namespace vorlix {

namespace {

using E = PreviewSlotEvent;

// In the order of the cases of PreviewSlotEvent::Value.
constexpr std::array<std::string_view, std::variant_size_v<E::Value>> typeNames = {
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
    return typeNames[value.index()];
}

JSON JSONCodec<PreviewSlotEvent>::encode(const PreviewSlotEvent& event, const Encoding& e)
{
    JSON object = JSON::object();
    object["type"] = std::string(event.typeName());
    std::visit(
        [&]<class Case>(const Case& payload) {
            if constexpr (std::is_same_v<Case, E::StatusChanged>) {
                object["status"] = e.encode(payload.status);
            } else if constexpr (std::is_same_v<Case, E::DeviceAcquired>) {
                object["descriptor"] = e.encode(payload.descriptor);
                object["isNew"] = payload.isNew;
            } else if constexpr (std::is_same_v<Case, E::LogsAppended>) {
                object["lines"] = e.encode(payload.lines);
            } else if constexpr (std::is_same_v<Case, E::WaitingForBootChanged> || std::is_same_v<Case, E::BootDelayChanged>) {
                object["value"] = payload.value;
            } else if constexpr (std::is_same_v<Case, E::OrientationChanged>) {
                object["orientation"] = e.encode(payload.orientation);
            } else if constexpr (std::is_same_v<Case, E::ContentSizeCategoryChanged>) {
                object["category"] = e.encode(payload.category);
            }
        },
        event.value);
    return object;
}

PreviewSlotEvent JSONCodec<PreviewSlotEvent>::decode(const Decoding& d)
{
    return { decodeTypedCase<E::Value>(d, typeNames, "PreviewSlotEvent", [&]<class Case>() -> Case {
        if constexpr (std::is_same_v<Case, E::StatusChanged>)
            return { d.decode<RunStatus>("status") };
        else if constexpr (std::is_same_v<Case, E::DeviceAcquired>) {
            DeviceDescriptor descriptor = d.decode<DeviceDescriptor>("descriptor");
            return { std::move(descriptor), d.decode<bool>("isNew") };
        } else if constexpr (std::is_same_v<Case, E::LogsAppended>)
            return { d.decode<std::vector<std::string>>("lines") };
        else if constexpr (std::is_same_v<Case, E::WaitingForBootChanged> || std::is_same_v<Case, E::BootDelayChanged>)
            return { d.decode<bool>("value") };
        else if constexpr (std::is_same_v<Case, E::OrientationChanged>)
            return { d.decode<DeviceOrientation>("orientation") };
        else if constexpr (std::is_same_v<Case, E::ContentSizeCategoryChanged>)
            return { d.decode<ContentSizeCategory>("category") };
        else
            return {};
    }) };
}

} // namespace vorlix
