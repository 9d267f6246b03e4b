#include "ProjectProtocol/Protocol/AppServerFileTreeDelta.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(AppServerFileTreeDelta::Value);

} // namespace vorlix
