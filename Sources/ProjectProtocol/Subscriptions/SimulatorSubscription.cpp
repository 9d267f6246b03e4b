/*
 * Instantiates the JSON union for the simulator's server messages.
 */
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(SimulatorServerMessages::Value);

} // namespace vorlix
