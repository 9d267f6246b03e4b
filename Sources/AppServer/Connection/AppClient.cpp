/*
 * Default answer for clients that have no simulator device to describe: a cancelled caller fails,
 * any other gets nothing.
 */
#include "AppServer/Connection/AppClient.h"

#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "Base/Async/Sleep.h"

namespace vorlix {

Task<std::optional<AppServerSimulatorDeviceInfo>> AppClient::simulatorDeviceInfo(
    AgentProject::ID, PreviewSlotID, std::stop_token stop) const
{
    checkCancellation(stop);
    co_return std::nullopt;
}

} // namespace vorlix
