/*
 * Instantiates the message union's JSON code, which the header declares extern.
 */
#include "AppServer/Client/ClientSimulatorSubscription.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(ClientSimulatorMessages::Value);

} // namespace vorlix
