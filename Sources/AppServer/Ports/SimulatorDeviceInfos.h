#pragma once

#include "ProjectProtocol/Connection/AppServerSimulatorDeviceInfo.h"
#include "Service/Records/AgentProject.h"
#include "Simulator/Preview/PreviewSlotID.h"
#include "Base/Async/Task.h"

#include <optional>
#include <stop_token>

namespace vorlix {

// What the in-process client asks about a preview slot's simulator device: the device with
// its bezel, read where the previews run; none when the slot has no device.
class SimulatorDeviceInfos {
public:
    virtual ~SimulatorDeviceInfos() = default;

    virtual Task<std::optional<AppServerSimulatorDeviceInfo>> simulatorDeviceInfo(
        AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
