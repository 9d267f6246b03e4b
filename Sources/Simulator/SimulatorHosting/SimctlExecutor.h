#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Simulator/Models/SimulatorHostError.h"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// Runs Xcode's simulator tool ("xcrun simctl") against one device set, with the active
// developer directory, and turns its failures into SimulatorHostErrors. A small value: every
// call starts a fresh child.
struct SimctlExecutor {
    // Absent: simctl's own default set, Xcode's.
    std::optional<std::string> deviceSetPath;

    // Standard output discarded.
    Task<> run(std::vector<std::string> arguments, SimulatorHostError::Cause cause, std::stop_token stop = {}) const;
    // Standard output as text (up to 4096 bytes).
    Task<std::string> output(std::vector<std::string> arguments, SimulatorHostError::Cause cause, std::stop_token stop = {}) const;
    // Standard output as bytes (up to 1,000,000).
    Task<Data> data(std::vector<std::string> arguments, SimulatorHostError::Cause cause, std::stop_token stop = {}) const;
    // Every failure dropped, the environment's included.
    Task<> runIgnoringFailure(std::vector<std::string> arguments, std::stop_token stop = {}) const;

    static constexpr std::size_t textLimit = 4096;
    static constexpr std::size_t dataLimit = 1'000'000;
};

} // namespace vorlix
