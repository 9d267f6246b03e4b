#include "BuildPipeline/Preview/PreviewSlotSnapshot.h"

#include "Base/Core/RecordHashing.h"

namespace vorlix {

Device::Family PreviewSlotSnapshot::family() const
{
    if (deviceDescriptor)
        return deviceDescriptor->deviceFamily();
    return targetFamily.value_or(Device::Family::unknown);
}

std::optional<SimulatorLoadingInfo> PreviewSlotSnapshot::loadingInfo() const
{
    using C = RunStatus::Case;
    switch (status.statusCase()) {
    case C::error: return std::nullopt;
    case C::preparingDevice: return SimulatorLoadingInfo { "Preparing\u2026", std::nullopt, std::nullopt };
    case C::building: return SimulatorLoadingInfo { "Building\u2026", "green", std::nullopt };
    case C::idle:
    case C::limitedByBudget:
    case C::running: break;
    }
    if (!deviceDescriptor)
        return std::nullopt;
    SimulatorLoadingInfo starting { "Starting\u2026", std::nullopt, std::nullopt };
    if (!isWaitingForBoot)
        return hasRenderedFrame ? std::nullopt : std::optional(starting);
    if (isBootDelayed)
        starting.description = isNewDevice ? "This takes longer for new simulators." : "This may take a few minutes.";
    return starting;
}

DeviceOrientation defaultOrientation(const std::optional<DeviceDescriptor>& descriptor)
{
    return descriptor && descriptor->deviceFamily() == Device::Family::ipad ? DeviceOrientation::landscapeLeft
                                                                            : DeviceOrientation::portrait;
}

} // namespace vorlix

std::size_t std::hash<vorlix::DeviceDescriptor>::operator()(const vorlix::DeviceDescriptor& d) const noexcept
{
    return vorlix::hashFields(d.id, d.name, d.runtimeName, d.family, d.screenCornerRadius, d.screenAspectRatio, d.screenBezelPath);
}

std::size_t std::hash<vorlix::PreviewSlotSnapshot>::operator()(const vorlix::PreviewSlotSnapshot& s) const noexcept
{
    using vorlix::hashCombine;
    std::size_t logs = s.deviceLogs.size();
    for (const std::string& line : s.deviceLogs)
        logs = hashCombine(logs, std::hash<std::string>()(line));
    const auto category = s.contentSizeCategory ? std::optional(static_cast<std::int64_t>(*s.contentSizeCategory)) : std::nullopt;
    const auto family = s.targetFamily ? std::optional(static_cast<int>(*s.targetFamily)) : std::nullopt;
    return vorlix::hashFields(s.id, s.label, s.status, s.deviceDescriptor, logs, s.isWaitingForBoot, s.isBootDelayed, s.isNewDevice,
        s.hasRenderedFrame, static_cast<std::int64_t>(s.deviceOrientation), category, family);
}
