#include "Service/Records/ServerIdentity.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(ServerIdentity::Value);

} // namespace vorlix
