#pragma once

#include "Simulator/Models/SimulatorHostError.h"

#include <optional>

namespace vorlix {

// What a hosted simulator's display tells its owner: the same cases as the display's own events.
struct SimulatorHostEvent {
    enum class Kind { error, connected, disconnected, firstFrame };
    Kind kind;
    std::optional<SimulatorHostError> error {};

    bool operator==(const SimulatorHostEvent&) const = default;
};

} // namespace vorlix
