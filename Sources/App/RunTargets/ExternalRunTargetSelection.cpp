/*
 * Narrows run targets to those usable for a device family or for macOS, and resolves remembered
 * identifiers among them. The selection stores identifiers, not targets, so each use needs a
 * lookup in a current list. Pruning goes through the same filters and lookup.
 */
#include "App/RunTargets/ExternalRunTargetSelection.h"

#include <algorithm>

namespace vorlix {

namespace run_targets {

std::vector<RunTargetOption> options(const std::vector<RunTargetOption>& targets, Device::Family family)
{
    std::vector<RunTargetOption> usable;
    std::ranges::copy_if(targets, std::back_inserter(usable), [family](const RunTargetOption& target) { return target.supports(family); });
    return usable;
}

std::vector<RunTargetOption> macOptions(const std::vector<RunTargetOption>& targets)
{
    std::vector<RunTargetOption> usable;
    std::ranges::copy_if(
        targets, std::back_inserter(usable), [](const RunTargetOption& target) { return target.supportedPlatforms.macOS; });
    return usable;
}

std::optional<RunTargetOption> option(const std::vector<RunTargetOption>& options, const std::optional<std::string>& id)
{
    if (id) {
        const auto found = std::ranges::find(options, *id, &RunTargetOption::id);
        if (found != options.end())
            return *found;
    }
    // Also reached when the identifier is not among the options, so a result does not prove that
    // the identifier was found.
    return RunTargetOption::defaultApplicationTarget(options);
}

} // namespace run_targets

Device::Family ExternalRunTargetSelection::simulatorFamily(const std::optional<DeviceModel>& model, const SupportedPlatforms& platforms)
{
    return model ? model->family : primaryDeviceFamily(platforms);
}

void ExternalRunTargetSelection::setPhysicalTarget(Device::Family family, std::optional<std::string> id)
{
    if (id)
        physicalTargetIDByFamily.insert_or_assign(family, std::move(*id));
    else
        physicalTargetIDByFamily.erase(family);
}

void ExternalRunTargetSelection::pruneSimulatorApp(const std::vector<RunTargetOption>& targets, Device::Family family)
{
    // Dropped only when the lookup gives nothing, default included. If "A" is gone but the default
    // lookup still yields "B", "A" stays stored.
    if (!run_targets::option(run_targets::options(targets, family), xcodeSimulatorTargetID))
        xcodeSimulatorTargetID.reset();
}

void ExternalRunTargetSelection::prune(const std::vector<RunTargetOption>& targets, Device::Family family)
{
    pruneSimulatorApp(targets, family);
    if (!run_targets::option(run_targets::macOptions(targets), macTargetID))
        macTargetID.reset();
    // Each entry is judged by its own family, the map's key; the `family` argument matters just
    // for the Simulator app.
    std::erase_if(physicalTargetIDByFamily,
        [&](const auto& entry) { return !run_targets::option(run_targets::options(targets, entry.first), entry.second); });
}

} // namespace vorlix
