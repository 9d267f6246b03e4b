#pragma once

#include "App/SimulatorSetup/SetupWorkspace.h"

namespace vorlix {

class Analytics;
class SimulatorSetupManager;

// What every view of the setup wizard reads: the application's setup manager (and through it
// the simulator runtimes), the service client's analytics and where links go.
struct SimulatorSetupEnvironment {
    SimulatorSetupManager* manager = nullptr;
    Analytics* analytics = nullptr;
    SetupWorkspace workspace {};
};

} // namespace vorlix
