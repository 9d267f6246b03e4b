#pragma once

#include "BuildPipeline/Run/RunTargetOption.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Simulator/Models/Device.h"
#include "Simulator/Models/DeviceModel.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The target the user chose to run on each destination outside the window: the Simulator app,
// this machine, and a connected device per family. Absent means the default target.
struct ExternalRunTargetSelection {
    std::optional<std::string> xcodeSimulatorTargetID;
    std::optional<std::string> macTargetID;
    std::map<Device::Family, std::string> physicalTargetIDByFamily;

    // The family the Simulator app runs: the chosen model's, else the project's first of iPhone,
    // iPad and watch, else any.
    static Device::Family simulatorFamily(const std::optional<DeviceModel>& model, const SupportedPlatforms& platforms);

    // The user's choices; choosing none for a device family forgets that family's choice.
    void setXcodeSimulatorTarget(std::optional<std::string> id) { xcodeSimulatorTargetID = std::move(id); }
    void setMacTarget(std::optional<std::string> id) { macTargetID = std::move(id); }
    void setPhysicalTarget(Device::Family family, std::optional<std::string> id);

    // Forgets what the targets can no longer present: an identifier stays while its lookup still
    // yields a target (the default one included), so a target that comes back is chosen again.
    // `family` is the Simulator app's.
    void prune(const std::vector<RunTargetOption>& targets, Device::Family family);
    // The same for the Simulator app alone, once the user has picked a model of `family`.
    void pruneSimulatorApp(const std::vector<RunTargetOption>& targets, Device::Family family);

    bool operator==(const ExternalRunTargetSelection&) const = default;
};

namespace run_targets {

// The options a device of the family can run, in their order.
std::vector<RunTargetOption> options(const std::vector<RunTargetOption>& targets, Device::Family family);
// The options that run on this machine, in their order.
std::vector<RunTargetOption> macOptions(const std::vector<RunTargetOption>& targets);
// The option with the identifier; without one, or when none has it, the default target.
std::optional<RunTargetOption> option(const std::vector<RunTargetOption>& options, const std::optional<std::string>& id);

} // namespace run_targets

} // namespace vorlix
