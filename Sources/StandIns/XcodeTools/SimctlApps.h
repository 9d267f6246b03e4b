#pragma once

#include "Platform/ObjectRuntime/RtValue.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// `simctl install UDID APP`, `launch [--console-pty] UDID BUNDLE [ARGS…]` and
// `terminate UDID BUNDLE`: nothing when the command is none of these; else the exit status, or
// the error simctl reports in its usual form.
std::optional<std::variant<int, RtError>> simctlAppCommand(
    const standin::DeviceSetStore& store, const std::string& command, const std::vector<std::string>& arguments);

} // namespace vorlix
