/*
 * Gives the hello records and the connection source's union their JSON instantiations.
 */
#include "AppServer/Protocol/AppServerHello.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(AppServerConnectionSource::Value);
VORLIX_JSON_RECORD_INSTANTIATE(AppServerHello);
VORLIX_JSON_RECORD_INSTANTIATE(AppServerHelloResponse);

} // namespace vorlix
