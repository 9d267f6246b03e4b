#include "ProjectProtocol/Protocol/AppServerEvent.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(AppServerEvent::Value);

} // namespace vorlix
