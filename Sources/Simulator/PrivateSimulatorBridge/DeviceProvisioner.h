#pragma once

#include "Simulator/Models/DeviceModel.h"
#include "Simulator/Models/DeviceModelCandidate.h"
#include "Simulator/Models/DeviceRequest.h"
#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/PrivateSimulatorBridge/CoreServiceContext.h"

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <vector>

namespace vorlix {

// Turns a request into a simulator of a set: the models a set offers, the existing device that
// can serve a request, and the type and runtime a new one gets. Keeps nothing: every answer is
// read afresh from the frameworks, on the CoreSimulatorActor's thread.
namespace DeviceProvisioner {

struct TypeAndRuntime {
    Device::Family family;
    CoreDeviceRuntime runtime;
    CoreDeviceType deviceType;
};

// One model per model identifier, best ranked first. With a set folder, devices whose folder
// lost its record or data are left out.
std::vector<DeviceModel> deviceModels(const CoreDeviceSet& set, const std::set<Device::Family>& families,
    const std::optional<std::filesystem::path>& setURL);

// The existing device that serves the request best, never one of `excluding`.
std::optional<CoreDevice> reusableDevice(const CoreDeviceSet& set, const CoreServiceContext& context, const DeviceRequest& request,
    const std::set<Device::ID>& excluding, const std::optional<std::filesystem::path>& setURL);

// Throws noMatchingRuntime or noDeviceTypesAvailable.
TypeAndRuntime deviceTypeAndRuntime(const DeviceRequest& request, const CoreServiceContext& context);

// The type a runtime gets among the given ones: the best ranked it supports.
std::optional<CoreDeviceType> deviceType(const CoreDeviceRuntime& runtime, std::span<const CoreDeviceType> types);

// A booted candidate before a shut-down one, then the ranking; narrowed to the given runtime
// and model when both are given and any candidate has them.
std::optional<DeviceModelCandidate> preferredCandidate(std::span<const DeviceModelCandidate> candidates,
    const std::optional<std::string>& runtimeIdentifier, const std::optional<std::string>& modelIdentifier);

// A new device named after its type; not booted. Two creations for one request may both create.
Task<CoreDevice> createDevice(CoreDeviceSet set, std::shared_ptr<CoreServiceContext> context, DeviceRequest request,
    std::stop_token stop = {});

} // namespace DeviceProvisioner

} // namespace vorlix
