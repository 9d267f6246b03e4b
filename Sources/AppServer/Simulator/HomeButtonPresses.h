#pragma once

#include "Base/Async/Task.h"
#include "BuildPipeline/Run/DevicePreparation.h"

#include <stop_token>
#include <string_view>

namespace vorlix {

// One press of Home; a failure other than a stop is logged after `failureText`. False when the
// press failed, stopped or not.
Task<bool> pressHomeButton(NavigateHomeAction home, std::string_view failureText, std::stop_token stop = {});
// The App Switcher: Home twice with no pause, the second press only after the first worked.
Task<> pressHomeButtonTwice(NavigateHomeAction home, std::stop_token stop = {});

} // namespace vorlix
