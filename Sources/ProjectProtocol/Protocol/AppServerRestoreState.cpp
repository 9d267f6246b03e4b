#include "ProjectProtocol/Protocol/AppServerRestoreState.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(AppServerRestoreState::Value);

} // namespace vorlix
