#pragma once

#include "Base/Logging/Logger.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "BuildPipeline/Run/RunStatus.h"
#include "Simulator/Display/Appearance.h"
#include "Simulator/Display/ContentSizeCategory.h"
#include "Simulator/Display/DeviceOrientation.h"

#include <exception>
#include <string>
#include <string_view>

namespace vorlix {

// What the preview slot controller needs that is no template: its log, the crash report of a
// simulator failure that became a slot's status, and the line printed for a failed device action.
namespace preview_slot {

const Logger& logger();

// Any failure of a run step as the destination's error; a stop of any kind is `cancelled`.
RunDestinationError asRunDestinationError(const std::exception_ptr& failure);

// Reports the simulator failure a slot's status now shows, unless the status showed that very
// failure already or the failure is an expected interruption.
void captureHostErrorOfStatus(const RunStatus& previous, const RunStatus& current);

// The case name, with its payload in parentheses where it has one: deviceLocked,
// installFailed("…").
std::string printedForm(const RunDestinationError& error);
std::string_view caseName(DeviceOrientation orientation);
std::string_view caseName(ContentSizeCategory category);
std::string_view caseName(Appearance appearance);

// "Unexpected error during <operation>: <error>" on standard output; nothing for a stop.
void reportActionFailure(std::string_view operation, const std::exception_ptr& failure);

} // namespace preview_slot

} // namespace vorlix
