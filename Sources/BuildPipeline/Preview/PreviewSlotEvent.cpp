#include "BuildPipeline/Preview/PreviewSlotEvent.h"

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

template<std::size_t Index = 0>
E::Value decodeCase(std::size_t index, const Decoding& d)
{
    if constexpr (Index == std::variant_size_v<E::Value>) {
        return E::DeviceReleased {};
    } else {
        if (index != Index)
            return decodeCase<Index + 1>(index, d);
        using Case = std::variant_alternative_t<Index, E::Value>;
        if constexpr (std::is_same_v<Case, E::StatusChanged>)
            return Case { d.decode<RunStatus>("status") };
        else if constexpr (std::is_same_v<Case, E::DeviceAcquired>)
            return Case { d.decode<DeviceDescriptor>("descriptor"), d.decode<bool>("isNew") };
        else if constexpr (std::is_same_v<Case, E::LogsAppended>)
            return Case { d.decode<std::vector<std::string>>("lines") };
        else if constexpr (std::is_same_v<Case, E::WaitingForBootChanged> || std::is_same_v<Case, E::BootDelayChanged>)
            return Case { d.decode<bool>("value") };
        else if constexpr (std::is_same_v<Case, E::OrientationChanged>)
            return Case { d.decode<DeviceOrientation>("orientation") };
        else if constexpr (std::is_same_v<Case, E::ContentSizeCategoryChanged>)
            return Case { d.decode<ContentSizeCategory>("category") };
        else
            return Case {};
    }
}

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
    const std::string type = d.decode<std::string>("type");
    const auto found = std::ranges::find(typeNames, type);
    if (found == typeNames.end())
        d.nested("type").throwDataCorrupted("Cannot initialize PreviewSlotEvent from invalid String value " + type);
    return { decodeCase(static_cast<std::size_t>(found - typeNames.begin()), d) };
}

} // namespace vorlix
