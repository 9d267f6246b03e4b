/*
 * Instantiates the JSON union coding that the header declares extern.
 */
#include "ProjectProtocol/Protocol/SimulatorSnapshotState.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(SimulatorSnapshotState::Value);

} // namespace vorlix
