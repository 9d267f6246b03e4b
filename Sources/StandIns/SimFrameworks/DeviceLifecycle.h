#pragma once

#include "Platform/ObjectRuntime/RtValue.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"

#include <functional>
#include <optional>
#include <string>

namespace vorlix::standin {

constexpr std::string_view simErrorDomain = "com.apple.CoreSimulator.SimError";

// Booting and shutting down a device of a set: its state on disk and its simulated-device
// process. Shared by the in-process framework and the simulator tool; both block, so the
// framework runs them on workers. `changed` is told of every change of state. Answers the
// framework's error, if any (405 for a device in the wrong state).
std::optional<RtError> bootDevice(const DeviceSetStore& store, const UUID& udid, const JSON& options, const std::function<void()>& changed);
std::optional<RtError> shutdownDevice(const DeviceSetStore& store, const UUID& udid, const std::function<void()>& changed);
bool isBooted(const DeviceSetStore& store, const UUID& udid);
// "Shutdown", "Booted" and the rest, as the framework's messages name states.
std::string stateName(std::int64_t state);

} // namespace vorlix::standin
