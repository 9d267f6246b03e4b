#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Client/Records/Identifiers.h"

namespace vorlix {

// The preview simulators of one project. Only the parameters live here: what the server sends
// comes with the simulator sessions.
struct SimulatorSubscription {
    AgentProjectID projectID;

    bool operator==(const SimulatorSubscription&) const = default;
    static constexpr auto codingFields() { return std::tuple { jsonField("projectID", &SimulatorSubscription::projectID) }; }
};

} // namespace vorlix
